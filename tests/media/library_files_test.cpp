// Media library files by kind, their removal and media.json, on temp library
// and app-data folders.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "platform/picked_paths.hpp"
#include "library/library_app.hpp"
#include "media/new_file.hpp"

using namespace kivo;
using kivo::test::LibraryApp;
using kivo::test::read_file;
using kivo::test::tree;
using kivo::test::write_file;
namespace fs = std::filesystem;

namespace {

// Covers the media commands from saving a file to removing it, and the backup list in media.json.
// A save picks a folder by kind, reduces the given name to its last part, numbers it if it is
// taken, and fills the file from a chosen source or from bytes. A removal first decodes the
// location it is given and then acts only inside certain folders. The tests check the reply and
// the disk together, often by comparing `tree` before and after, so that a refusal which still
// wrote something would show. Each test has a LibraryApp of its own, but cases within a test run
// in order and build on the files left by earlier ones.
Result<json> save(LibraryApp& t, json payload) { return t.invoke("media_save_file", {{"payload", std::move(payload)}}); }

}  // namespace

TEST(MediaNames, PartsKeptByTheNumbering) {
  struct Case {
    const char* name;
    const char* first_numbered;
  };
  // The number goes before the last dot, so "a.tar.gz" splits into "a.tar" and ".gz". A dot at the
  // very start does not begin an extension: ".hidden" is all name, while ".a.b" splits at its
  // second dot. A dot at the end is kept as an extension of its own.
  const Case cases[] = {{"song.mp3", "song_1.mp3"}, {"clip", "clip_1"},      {"a.tar.gz", "a.tar_1.gz"},
                        {".hidden", ".hidden_1"},   {"name.", "name_1."}, {".a.b", ".a_1.b"}};
  for (const auto& c : cases) EXPECT_EQ(media::numbered_name(media::split_name(c.name), 1), c.first_numbered);
}

TEST(MediaSave, KindFoldersAndFreeNames) {
  LibraryApp t;
  struct Kind {
    std::optional<json> type;  // none: no fileType key
    const char* folder;
  };
  // The words are matched exactly. "image" and "video" also work in the plural, but "audios" does
  // not, nor does "IMAGE". Anything else, a null and an absent key all lead to the "media" folder.
  const Kind kinds[] = {{std::nullopt, "media"},   {"image", "images"}, {"images", "images"}, {"video", "videos"},
                        {"videos", "videos"},      {"audio", "audio"},  {"IMAGE", "media"},   {"audios", "media"},
                        {"presentation", "media"}, {nullptr, "media"}};
  for (const auto& k : kinds) {
    json payload = {{"filename", "k.bin"}, {"buffer", json::binary({1})}};
    if (k.type) payload["fileType"] = *k.type;
    auto r = save(t, payload);
    ASSERT_TRUE(r) << r.error();
    // Only the folder is compared, because the same name is saved again and again: "image" stores
    // k.bin, and "images" then finds it taken and stores k_1.bin.
    EXPECT_EQ(fs::path(r->get<std::string>()).parent_path(), t.paths.media / k.folder) << payload.dump();
  }
  // The kind may also be sent as `file_type`; sending both spellings at once is refused further
  // down.
  auto snake = save(t, {{"filename", "s.bin"}, {"file_type", "audio"}, {"buffer", json::binary({1})}});
  EXPECT_EQ(*snake, (t.paths.media / "audio" / "s.bin").string());

  fs::create_directories(t.paths.media / "images" / "b.png");  // a folder takes the name too
  struct Name {
    const char* given;
    const char* stored;
  };
  // Both kinds of slash separate folders, whatever the platform, and what follows the last one is
  // the name. The three spellings of x.png therefore end up as x.png, x_1.png and x_2.png, all in
  // the images folder. The order of the rows matters, since each save takes a name from the next.
  const Name names[] = {{"a.png", "a.png"},      {"a.png", "a_1.png"},    {"a.png", "a_2.png"},
                        {"b.png", "b_1.png"},    {"..\\x.png", "x.png"},  {"C:\\x.png", "x_1.png"},
                        {"dir/../x.png", "x_2.png"}, {"a.tar.gz", "a.tar.gz"}, {"a.tar.gz", "a.tar_1.gz"}};
  for (const auto& n : names) {
    auto r = save(t, {{"filename", n.given}, {"fileType", "image"}, {"buffer", json::binary({2})}});
    ASSERT_TRUE(r) << n.given << ": " << r.error();
    EXPECT_EQ(*r, (t.paths.media / "images" / n.stored).string()) << n.given;
  }
  auto before = tree(t.paths.media);
  // After the folders are dropped, each of these leaves an empty name, "." or "..": "dir/" leaves
  // nothing and "a\.." leaves "..".
  for (const char* bad : {"", "dir/", "..", "a\\..", "."}) {
    auto r = save(t, {{"filename", bad}, {"fileType", "image"}, {"buffer", json::binary({3})}});
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("Invalid file name")) << r.error();
  }
  EXPECT_EQ(tree(t.paths.media), before);
}

TEST(MediaSave, SourcesAndRefusals) {
  LibraryApp t;
  fs::path picked = t.app().paths().home / "pick" / "clip.mp4";
  write_file(picked, "video bytes");
  fs::path other = t.app().paths().home / "other.mp4";
  write_file(other, "not chosen");
  picked_paths(t.app()).add(picked);

  // With both a source and a buffer, the source wins: the file holds "video bytes", not the two
  // bytes sent along.
  auto copied = save(t, {{"filename", "clip.mp4"}, {"fileType", "video"}, {"sourcePath", picked.string()},
                         {"buffer", json::binary({1, 2})}});
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(read_file(copied->get<std::string>()), "video bytes");
  // The payload may also be an array, read by position: source path, buffer, file name, kind. The
  // null in first place means there is no source.
  auto array_form = save(t, json::array({nullptr, json::binary({5, 6}), "arr.bin", "audio"}));
  ASSERT_TRUE(array_form) << array_form.error();
  EXPECT_EQ(read_file(t.paths.media / "audio" / "arr.bin"), "\x05\x06");
  // An empty buffer still counts as one and makes a file of zero bytes. Only when neither source
  // nor buffer is given is the save refused.
  auto empty = save(t, {{"filename", "empty.bin"}, {"buffer", json::binary({})}});
  ASSERT_TRUE(empty);
  EXPECT_EQ(read_file(t.paths.media / "media" / "empty.bin"), "");

  // A file the operator chose that has gone since; a path never chosen is refused alike whether or not it exists.
  const fs::path gone = t.app().paths().home / "pick" / "gone.mp4";
  // The path is on the chosen list but the file is never made, so the request passes the
  // permission check and fails on the missing file.
  picked_paths(t.app()).add(gone);
  auto before = tree(t.paths.media);
  struct Bad {
    json payload;
    std::string error;
  };
  // Two spellings of one field count as a duplicate even when their values agree. A text in
  // `buffer` is refused, not decoded into bytes.
  const Bad bad[] = {
      {{{"filename", "x.mp4"}, {"sourcePath", gone.string()}}, "Source file not found: " + gone.string()},
      {{{"filename", "x.mp4"}, {"sourcePath", "/no/such/x.mp4"}},
       "Source not allowed: /no/such/x.mp4 was not chosen in a file dialog"},
      {{{"filename", "x.mp4"}, {"sourcePath", other.string()}},
       "Source not allowed: " + other.string() + " was not chosen in a file dialog"},
      {{{"filename", "x.mp4"}}, "Either sourcePath or buffer must be provided"},
      {{{"filename", "x.mp4"}, {"sourcePath", picked.string()}, {"source_path", picked.string()}},
       "invalid args `payload` for command `media_save_file`: duplicate field `sourcePath`"},
      {{{"filename", "x.mp4"}, {"fileType", "video"}, {"file_type", "video"}, {"buffer", json::binary({1})}},
       "invalid args `payload` for command `media_save_file`: duplicate field `fileType`"},
      {{{"buffer", json::binary({1})}}, "invalid args `payload` for command `media_save_file`: missing field `filename`"},
      {{{"filename", 3}, {"buffer", json::binary({1})}},
       "invalid args `payload` for command `media_save_file`: invalid type: integer `3`, expected a string"},
      {{{"filename", "x.mp4"}, {"buffer", "AAEC"}},
       "invalid args `payload` for command `media_save_file`: invalid type: string \"AAEC\", expected bytes"},
  };
  for (const auto& b : bad) {
    auto r = save(t, b.payload);
    ASSERT_FALSE(r) << b.payload.dump();
    EXPECT_EQ(r.error(), b.error);
  }
  EXPECT_EQ(tree(t.paths.media), before);  // nothing written, no temporary file left
}

// Saves of one name at the same moment each get a name of their own, and no
// file is written over.
TEST(MediaSave, ConcurrentSavesNeverShareAName) {
  // `t` is declared before the futures, so it outlives them. If an assertion ends the test early,
  // the destructors of futures from `std::async` wait for the saves still running while `t` is
  // alive.
  LibraryApp t;
  constexpr int kSaves = 24;
  std::vector<std::future<Result<json>>> pending;
  for (int i = 0; i < kSaves; ++i) {
    // `i` is captured by value because the loop goes on changing it while the saves run. It
    // becomes the file's only byte, which marks whose save it was.
    pending.push_back(std::async(std::launch::async, [&t, i] {
      return save(t, {{"filename", "same.jpg"}, {"fileType", "image"}, {"buffer", json::binary({static_cast<std::uint8_t>(i)})}});
    }));
  }
  std::set<std::string> paths;
  for (int i = 0; i < kSaves; ++i) {
    auto r = pending[i].get();
    ASSERT_TRUE(r) << r.error();
    auto p = r->get<std::string>();
    paths.insert(p);
    // Distinct paths alone would not show that a save had written into another's file; the byte
    // does.
    EXPECT_EQ(read_file(p), std::string(1, static_cast<char>(i))) << p;
  }
  EXPECT_EQ(paths.size(), static_cast<std::size_t>(kSaves));
  // The folder holds exactly one entry for each save, so no temporary file is left behind either.
  EXPECT_EQ(tree(t.paths.media / "images").size(), static_cast<std::size_t>(kSaves));
}

TEST(MediaRemove, LocationDecoding) {
  LibraryApp t;
  fs::path images = t.paths.media / "images";
  for (const char* name : {"plain.png", "a b.png", "100%.png", "x%FFy.png", "a%2", "twice.png"})
    write_file(images / name, "x");
  fs::path outside = t.app().paths().home / "private.txt";
  write_file(outside, "secret");
  std::string encoded_outside;
  // Each slash is written as %2F, so the path has no visible folders until it is decoded. The
  // check for allowed folders must therefore apply to the decoded path.
  for (char c : outside.string()) encoded_outside += c == '/' ? std::string("%2F") : std::string(1, c);

  struct Case {
    std::string given;
    bool removed;
    const char* gone;  // the file that is gone afterwards
  };
  const std::string dir = images.string() + "/";
  // An escape that is cut short, as in "a%2", is kept as written. twice.png appears four times:
  // two malformed prefixes leave it in place, the plain path removes it, and the repeat finds
  // nothing.
  const Case cases[] = {
      {"file://" + dir + "plain.png", true, "plain.png"},
      {dir + "a%20b.png", true, "a b.png"},
      {"file://" + dir + "100%.png", true, "100%.png"},  // "%.p" is no escape
      {dir + "x%FFy.png", true, "x%FFy.png"},            // decodes to no UTF-8: taken as written
      {dir + "a%2", true, "a%2"},
      {"FILE://" + dir + "twice.png", false, nullptr},  // the prefix is lower case only
      {"file://file://" + dir + "twice.png", false, nullptr},  // and dropped once
      {"file:///C:/x.png", false, nullptr},
      {encoded_outside, false, nullptr},
      {dir + "twice.png", true, "twice.png"},
      {dir + "twice.png", false, nullptr},
  };
  test::LogLines logs("[Library]");
  for (const auto& c : cases) {
    auto r = t.invoke("media_remove_file", {{"filePath", c.given}});
    // A file that is not there, or may not be removed, is a successful reply of false and not an
    // error.
    ASSERT_TRUE(r) << c.given << ": " << r.error();
    EXPECT_EQ(*r, c.removed) << c.given;
    if (c.gone) {
      EXPECT_FALSE(fs::exists(images / c.gone)) << c.gone;
    }
  }
  EXPECT_EQ(read_file(outside), "secret");
  auto lines = logs.take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[Library] Successfully deleted media file: " + dir + "a b.png"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[Library] Media file not found for deletion: /C:/x.png"),
            lines.end());
}

TEST(MediaRemove, OnlyInsideTheMediaAndNoteFolders) {
  LibraryApp t;
  const auto& ap = t.app().paths();
  fs::path outside = ap.home / "private.txt";
  write_file(outside, "secret");
  write_file(t.paths.notes / "n.txt", "note");
  write_file(ap.app_data / "MediaPlayer" / "m.mp4", "m");
  write_file(t.paths.library / "MediaPlayer" / "old.mp4", "o");
  write_file(t.paths.songs / "s.txt", "song");
  write_file(t.paths.media / "images" / "real.png", "real");
  // Three links inside the media folder: to a file outside it, to a file within it, and to a
  // folder outside it. Where a link leads decides whether it may be removed, but what is removed
  // is the link itself.
  fs::create_symlink(outside, t.paths.media / "out.png");
  fs::create_symlink(t.paths.media / "images" / "real.png", t.paths.media / "alias.png");
  fs::create_directory_symlink(ap.home, t.paths.media / "home");

  struct Case {
    fs::path path;
    bool removed;
  };
  // The last two paths begin with the media folder as text and still lead out of it, one through a
  // linked folder and one through "..", so comparing the start of the path as given would not be
  // enough.
  const Case cases[] = {
      {t.paths.notes / "n.txt", true},
      {ap.app_data / "MediaPlayer" / "m.mp4", true},
      {t.paths.library / "MediaPlayer" / "old.mp4", true},
      {t.paths.media / "alias.png", true},  // the link goes, the file it names stays
      {t.paths.songs / "s.txt", false},
      {t.paths.library / "bookmarks.json", false},
      {outside, false},
      {t.paths.media / "out.png", false},
      {t.paths.media / "home" / "private.txt", false},
      {t.paths.media / "images" / ".." / ".." / "Songs" / "s.txt", false},
  };
  for (const auto& c : cases) {
    // The path is sent as `payload` here and as `filePath` in the other calls; the command takes
    // both.
    auto r = t.invoke("media_remove_file", {{"payload", c.path.string()}});
    ASSERT_TRUE(r) << c.path << ": " << r.error();
    EXPECT_EQ(*r, c.removed) << c.path;
  }
  EXPECT_EQ(read_file(outside), "secret");
  EXPECT_EQ(read_file(t.paths.songs / "s.txt"), "song");
  EXPECT_EQ(read_file(t.paths.media / "images" / "real.png"), "real");
  // A refused link is left alone too, not just the file behind it.
  EXPECT_TRUE(fs::is_symlink(t.paths.media / "out.png"));

  // The folder lies inside the media folder, so it gets past the check on places, and the removal
  // then fails with an error instead of replying false.
  auto folder = t.invoke("media_remove_file", {{"filePath", (t.paths.media / "images").string()}});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory");
  auto none = t.invoke("media_remove_file", {{"filePath", nullptr}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "file_path required");
}

TEST(MediaBackup, WrittenFormAndLoading) {
  LibraryApp t;
  // With no media.json yet the reply is null, which sets a missing backup apart from a damaged
  // one.
  EXPECT_EQ(*t.invoke("media_load_backup"), nullptr);
  json items = json::parse(R"([{"url":"C:\\m\\a.png","name":"a\tb","fileSize":1024,"duration":2.5,
                                "b":[],"a":{"z":1,"y":null}}, "x", 3, null])");
  ASSERT_EQ(*t.invoke("media_save_backup", {{"mediaItems", items}}), true);
  // The exact text is fixed: two spaces per level, keys sorted by name whatever order they came
  // in, an empty list kept on one line, and no newline at the end. The items were given with "url"
  // first and "a" last, and the file has them the other way round.
  EXPECT_EQ(read_file(t.paths.media_json),
            "[\n"
            "  {\n"
            "    \"a\": {\n"
            "      \"y\": null,\n"
            "      \"z\": 1\n"
            "    },\n"
            "    \"b\": [],\n"
            "    \"duration\": 2.5,\n"
            "    \"fileSize\": 1024,\n"
            "    \"name\": \"a\\tb\",\n"
            "    \"url\": \"C:\\\\m\\\\a.png\"\n"
            "  },\n"
            "  \"x\",\n"
            "  3,\n"
            "  null\n"
            "]");
  EXPECT_EQ(*t.invoke("media_load_backup"), items);
  // A null list is a value like another and is written as the text null, but leaving the key out
  // is an error.
  ASSERT_TRUE(t.invoke("media_save_backup", {{"mediaItems", nullptr}}));
  EXPECT_EQ(read_file(t.paths.media_json), "null");
  EXPECT_FALSE(t.invoke("media_save_backup", json::object()));
  // Text that is no JSON is a damaged copy, not an absent one (tests/library/index_files_test.cpp).
  write_file(t.paths.media_json, "[] []");
  EXPECT_FALSE(t.invoke("media_load_backup"));
}
