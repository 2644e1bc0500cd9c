// The media player's folder, its one-time legacy migration, listing, import
// and delete, on temp library and app-data folders.
#include <chrono>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/picked_paths.hpp"
#include "library/library_app.hpp"
#include "media/folders.hpp"

using namespace kivo;
using kivo::test::LibraryApp;
using kivo::test::read_file;
using kivo::test::tree;
using kivo::test::write_file;
namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

// The odd 123 milliseconds matter: a copy that kept its time in whole seconds would read back as
// 978307200000 and fail the comparisons below.
constexpr std::int64_t kMs2001 = 978307200123;  // 2001-01-01 00:00:00.123 UTC

// Sets the modification time and leaves the access time alone through UTIME_OMIT. kMs2001 splits
// into 978307200 s and 123000000 ns. A time before 1970 has to be a whole number of seconds, as
// -5000 is, because a negative remainder would give a nanosecond field that utimensat rejects. The
// ASSERT leaves this helper, not the calling test.
void set_mtime_ms(const fs::path& p, std::int64_t ms) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// Follows links and cuts anything finer than a millisecond. The struct starts zeroed, so a missing
// file reads as 0 instead of garbage.
std::int64_t mtime_ms(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// The collector has to exist before fn runs, and its lines are taken before it goes out of scope.
std::vector<std::string> player_lines(const std::function<void()>& fn) {
  test::LogLines logs("[MediaPlayer]");
  fn();
  return logs.take();
}

// The base is built first, so app() can be used to initialise ap. The two folders have different
// roots: the current one lies in app data, the legacy one in the library.
struct PlayerApp : LibraryApp {
  PlayerApp() : ap(app().paths()) {}
  fs::path player() const { return ap.app_data / "MediaPlayer"; }
  fs::path legacy() const { return paths.library / "MediaPlayer"; }
  AppPaths ap;
};

}  // namespace

// Each block builds its own PlayerApp, since migration runs once per application and a shared one
// would skip the later cases.
TEST(MediaPlayerFolder, LegacyMigration) {
  {  // no legacy folder, no marker: the folder and the marker are made, nothing logged
    PlayerApp t;
    auto lines = player_lines([&] { EXPECT_EQ(media::media_player_dir(t.app()), t.player()); });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(read_file(t.player() / ".legacy_migration_done"), "done");
  }
  {  // files the folder lacks are copied with their times; namesakes, folders and links out stay behind
    PlayerApp t;
    write_file(t.legacy() / "a.mp4", "legacy a");
    write_file(t.legacy() / "b.png", "legacy b");
    set_mtime_ms(t.legacy() / "b.png", kMs2001);
    fs::create_directories(t.legacy() / "x");
    write_file(t.ap.home / "elsewhere.mp3", "outside");
    fs::create_symlink(t.ap.home / "elsewhere.mp3", t.legacy() / "out.mp3");
    write_file(t.player() / "a.mp4", "current a");
    auto lines = player_lines([&] { media::media_player_dir(t.app()); });
    // Of the four legacy entries just b.png counts: a.mp4 already has a namesake, x is a folder
    // and out.mp3 is a link to a file outside.
    EXPECT_EQ(lines, std::vector<std::string>{"[MediaPlayer] migrated 1 file(s) out of " + t.legacy().string() +
                                              " into app state"});
    EXPECT_EQ(read_file(t.player() / "b.png"), "legacy b");
    EXPECT_EQ(mtime_ms(t.player() / "b.png"), kMs2001);
    EXPECT_EQ(read_file(t.player() / "a.mp4"), "current a");
    EXPECT_FALSE(fs::exists(t.player() / "x"));
    EXPECT_FALSE(fs::exists(t.player() / "out.mp3"));
    // Migration copies and does not move, so the legacy originals must still be there.
    EXPECT_TRUE(fs::exists(t.legacy() / "a.mp4") && fs::exists(t.legacy() / "b.png"));

    // Once per application, even when the marker has gone meanwhile.
    fs::remove(t.player() / ".legacy_migration_done");
    // Neither folder had this name before, so a second migration would show itself by copying it.
    write_file(t.legacy() / "c.mp4", "late");
    media::media_player_dir(t.app());
    EXPECT_FALSE(fs::exists(t.player() / "c.mp4"));
  }
  for (bool marker_is_folder : {false, true}) {  // a marker (file or folder) means done
    // A new application has no memory of an earlier migration, so the marker alone can be what
    // stops the copy here.
    PlayerApp t;
    if (marker_is_folder) fs::create_directories(t.player() / ".legacy_migration_done");
    else write_file(t.player() / ".legacy_migration_done", "done");
    write_file(t.legacy() / "new.mp4", "x");
    media::media_player_dir(t.app());
    EXPECT_FALSE(fs::exists(t.player() / "new.mp4"));
  }
}

TEST(MediaPlayerList, KindsAndNewestFirst) {
  PlayerApp t;
  EXPECT_EQ(*t.invoke("media_player_list_files"), json::array());
  struct File {
    const char* name;
    std::int64_t mtime;
  };
  // Kept names have distinct times, so their order is fixed. The extension is matched whatever its
  // case (a.MP4), and .mp4 counts as a name without an extension, as std::filesystem sees it. The
  // time of old.webm lies before 1970.
  const File files[] = {{"a.MP4", kMs2001 + 3000}, {"b.jpeg", kMs2001 + 1000}, {"c.flac", kMs2001 + 2000},
                        {"d.bmp", kMs2001},        {"e.svg", kMs2001},        {"f.txt", kMs2001},
                        {"noext", kMs2001},        {".mp4", kMs2001},         {"old.webm", -5000}};
  for (const auto& f : files) {
    // Each file is as many bytes long as its name, which gives the expected sizes: 5 for a.MP4, 8
    // for old.webm.
    write_file(t.player() / f.name, std::string(std::strlen(f.name), 'x'));
    set_mtime_ms(t.player() / f.name, f.mtime);
  }
  // A folder with a video's name must not be listed.
  fs::create_directories(t.player() / "g.mp4");
  // A link is listed under its own name and path but with its target's size (7 bytes) and time; a
  // link whose target is missing is left out.
  write_file(t.ap.home / "linked.ogg", "linked!");
  set_mtime_ms(t.ap.home / "linked.ogg", kMs2001 + 2500);
  fs::create_symlink(t.ap.home / "linked.ogg", t.player() / "linked.ogg");
  fs::create_symlink(t.ap.home / "gone.mp3", t.player() / "broken.mp3");

  auto list = t.invoke("media_player_list_files");
  ASSERT_TRUE(list) << list.error();
  auto p = [&](const char* n) { return (t.player() / n).string(); };
  // Newest first: offsets 3000, 2500, 2000 and 1000, then old.webm, whose -5000 is reported as 0.
  json expected = json::array({
      {{"name", "a.MP4"}, {"path", p("a.MP4")}, {"type", "video"}, {"size", 5}, {"mtime", double(kMs2001 + 3000)}},
      {{"name", "linked.ogg"}, {"path", p("linked.ogg")}, {"type", "audio"}, {"size", 7}, {"mtime", double(kMs2001 + 2500)}},
      {{"name", "c.flac"}, {"path", p("c.flac")}, {"type", "audio"}, {"size", 6}, {"mtime", double(kMs2001 + 2000)}},
      {{"name", "b.jpeg"}, {"path", p("b.jpeg")}, {"type", "image"}, {"size", 6}, {"mtime", double(kMs2001 + 1000)}},
      {{"name", "old.webm"}, {"path", p("old.webm")}, {"type", "video"}, {"size", 8}, {"mtime", 0.0}},
  });
  EXPECT_EQ(*list, expected);
  // The comparison above treats 0 and 0.0 as equal, so the number's type needs its own check.
  EXPECT_TRUE((*list)[0]["mtime"].is_number_float());

  // Equal times keep the folder's own order.
  for (const char* n : {"q1.png", "q2.png", "q3.png", "q4.png"}) {
    write_file(t.player() / n, "q");
    set_mtime_ms(t.player() / n, kMs2001 + 9000);
  }
  // Directory order is unspecified, so it is read from the folder here, not assumed to follow the
  // names. No file may be added or removed before the command lists the folder again.
  std::vector<std::string> listing_order;
  for (auto& e : fs::directory_iterator(t.player()))
    if (e.path().filename().string().starts_with("q")) listing_order.push_back(e.path().filename());
  std::vector<std::string> listed;
  json again = *t.invoke("media_player_list_files");
  for (auto& r : again)
    if (r["name"].get<std::string>().starts_with("q")) listed.push_back(r["name"]);
  EXPECT_EQ(listed, listing_order);
}

TEST(MediaPlayerImport, NamesTimesAndAnswers) {
  PlayerApp t;
  fs::path clip = t.ap.home / "v" / "clip.mp4";
  write_file(clip, "clip bytes");
  set_mtime_ms(clip, kMs2001);
  fs::path unpicked = t.ap.home / "v" / "other.mp4";
  write_file(unpicked, "x");
  // A source path has to be registered as picked before it can be imported; the unpicked file is
  // refused further down.
  picked_paths(t.app()).add(clip);
  picked_paths(t.app()).add(t.ap.home / "v" / "missing.mp4");  // picked, then gone
  auto import = [&](json payload) { return t.invoke("media_player_import_file", {{"payload", std::move(payload)}}); };
  auto ok = [&](const char* name) { return json{{"success", true}, {"path", (t.player() / name).string()}}; };

  EXPECT_EQ(*import({{"sourcePath", clip.string()}}), ok("clip.mp4"));
  EXPECT_EQ(*import({{"source_path", clip.string()}}), ok("clip_1.mp4"));
  // With both a path and a buffer, the path wins: name and bytes come from clip.mp4, and the next
  // free suffix is 2.
  EXPECT_EQ(*import({{"sourcePath", clip.string()}, {"filename", "other.mp4"}, {"buffer", json::binary({1})}}), ok("clip_2.mp4"));
  for (const char* n : {"clip.mp4", "clip_1.mp4", "clip_2.mp4"}) {
    EXPECT_EQ(read_file(t.player() / n), "clip bytes");
    EXPECT_EQ(mtime_ms(t.player() / n), kMs2001) << n;
  }
  // A folder also occupies its name, so the import moves on to y_1.png.
  fs::create_directories(t.player() / "y.png");
  EXPECT_EQ(*import({{"filename", "y.png"}, {"buffer", json::binary({1, 2})}}), ok("y_1.png"));
  // Backslashes separate folders here too, which leaves x.png inside the player folder.
  EXPECT_EQ(*import({{"filename", "..\\..\\x.png"}, {"buffer", json::binary({3})}}), ok("x.png"));
  // The payload may also be an array in the order path, buffer, name. An empty buffer still counts
  // as provided and makes an empty file.
  EXPECT_EQ(*import(json::array({nullptr, json::binary({}), "empty.mp3"})), ok("empty.mp3"));
  EXPECT_EQ(read_file(t.player() / "empty.mp3"), "");

  struct Answer {
    json payload;
    json reply;
  };
  // These refusals come back as ordinary replies with success false, while the rejected payloads
  // below make the command itself fail.
  const Answer answers[] = {
      {{{"filename", "only.mp4"}}, {{"success", false}, {"error", "No source path or buffer provided"}}},
      {{{"sourcePath", (t.ap.home / "v" / "missing.mp4").string()}},
       {{"success", false}, {"error", "The file no longer exists at " + (t.ap.home / "v" / "missing.mp4").string()}}},
      {{{"sourcePath", unpicked.string()}},
       {{"success", false},
        {"error", "Kivo imports only files chosen in its file dialog or dropped on its window: " + unpicked.string()}}},
  };
  for (const auto& a : answers) {
    auto r = import(a.payload);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, a.reply);
  }
  struct Rejected {
    json payload;
    std::string error;
  };
  // A path ending in `..` yields no name, and the given filename does not stand in for it. Both
  // spellings of the path are one field, so sending them together is a duplicate.
  const Rejected rejected[] = {
      {json::object(), "No source path or filename provided"},
      {{{"filename", ".."}, {"buffer", json::binary({1})}}, "No source path or filename provided"},
      {{{"sourcePath", "/v/.."}, {"filename", "named.mp4"}}, "No source path or filename provided"},
      {{{"sourcePath", clip.string()}, {"source_path", clip.string()}},
       "invalid args `payload` for command `media_player_import_file`: duplicate field `sourcePath`"},
      {{{"filename", 5}}, "invalid args `payload` for command `media_player_import_file`: invalid type: integer `5`, "
                          "expected a string"},
  };
  // Taken after the accepted imports, so that any file left behind by a rejected call shows up as
  // a difference.
  auto before = tree(t.player());
  for (const auto& r : rejected) {
    auto got = import(r.payload);
    ASSERT_FALSE(got) << r.payload.dump();
    EXPECT_EQ(got.error(), r.error);
  }
  EXPECT_EQ(tree(t.player()), before);

  // Imported copies are listed by the time they kept, after newer files.
  write_file(t.player() / "new.mp4", "n");
  // The file system's clock is coarse: a file written a few milliseconds after the buffer's copy
  // can carry the same time, so the newer one is dated a second later.
  fs::last_write_time(t.player() / "new.mp4", fs::last_write_time(t.player() / "empty.mp3") + std::chrono::seconds(1));
  auto list = *t.invoke("media_player_list_files");
  EXPECT_EQ(list.front()["name"], "new.mp4");
  EXPECT_EQ(list.back()["mtime"], double(kMs2001));
}

TEST(MediaPlayerDelete, InsideTheFolderAndTheLegacyNamesake) {
  PlayerApp t;
  // Runs the one-time migration while there is nothing to migrate; the legacy files written next
  // therefore stay out of the player folder.
  media::media_player_dir(t.app());
  write_file(t.player() / "a.mp4", "a");
  write_file(t.legacy() / "a.mp4", "legacy a");
  write_file(t.player() / "b.mp4", "b");
  write_file(t.legacy() / "c.mp4", "legacy c");
  fs::path outside = t.ap.home / "c.mp4";
  write_file(outside, "outside c");
  fs::create_directories(t.player() / "d.mp4");
  write_file(t.legacy() / "d.mp4", "legacy d");
  auto del = [&](json args) { return t.invoke("media_player_delete_file", std::move(args)); };
  const json done = {{"success", true}};
  const json not_found = {{"success", false}, {"error", "File not found"}};

  auto lines = player_lines([&] { EXPECT_EQ(*del({{"filePath", (t.player() / "a.mp4").string()}}), done); });
  EXPECT_EQ(lines, std::vector<std::string>{"[MediaPlayer] Also permanently removed legacy file: " +
                                            (t.legacy() / "a.mp4").string()});
  EXPECT_FALSE(fs::exists(t.player() / "a.mp4"));
  EXPECT_FALSE(fs::exists(t.legacy() / "a.mp4"));
  EXPECT_EQ(*del({{"filePath", (t.player() / "a.mp4").string()}}), not_found);

  // The path may come as a bare string under payload, and the doubled slash and `.` still lead to
  // b.mp4.
  EXPECT_EQ(*del({{"payload", t.player().string() + "//./b.mp4"}}), done);
  EXPECT_FALSE(fs::exists(t.player() / "b.mp4"));

  // Outside the folder nothing goes, not even a legacy file of the same name.
  EXPECT_EQ(*del({{"filePath", outside.string()}}), not_found);
  // This path begins with the player folder's own text but climbs out of it, so comparing prefixes
  // without resolving `..` would let it through.
  EXPECT_EQ(*del({{"filePath", (t.player() / ".." / ".." / "home" / "c.mp4").string()}}), not_found);
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(t.legacy() / "c.mp4"));

  // A removal that fails is reported, and the legacy namesake stays.
  auto failed = del({{"filePath", (t.player() / "d.mp4").string()}});
  // The call itself succeeds; the failure is carried in the reply, unlike the missing argument
  // below, which is a command error.
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, (json{{"success", false}, {"error", "Could not delete " + (t.player() / "d.mp4").string() +
                                                              ": Is a directory"}}));
  EXPECT_TRUE(fs::exists(t.legacy() / "d.mp4"));

  auto none = del(json::object());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "file_path required");
}
