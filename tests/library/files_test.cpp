// Song, note and bookmark files, file reading and slide files, on temp
// library and app-data folders.
#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>

#include "platform/picked_paths.hpp"
#include "library/library_app.hpp"
#include "platform/temp_folders.hpp"

using namespace kivo;
using kivo::test::LibraryApp;
using kivo::test::read_file;
using kivo::test::tree;
using kivo::test::write_file;
namespace fs = std::filesystem;

namespace {

// Builds the one argument shape both save commands take: text_payload("a", "x") gives {"payload":
// {"filename": "a", "content": "x"}}. The inner braces become an object because each pair starts
// with a string.
json text_payload(const std::string& name, const std::string& content) {
  return {{"payload", {{"filename", name}, {"content", content}}}};
}

}  // namespace

// Pins how a given name turns into a stored one: ".txt" is appended unless the name already ends
// in exactly that, so the test is case-sensitive and "hymn.TXT" gains a second ending.
TEST(LibraryFiles, SongAndNoteSavingNames) {
  LibraryApp t;
  struct Case {
    const char* given;
    const char* stored;
  };
  const Case cases[] = {
      {"Amazing Grace", "Amazing Grace.txt"}, {"hymn.TXT", "hymn.TXT.txt"}, {"hymn.txt", "hymn.txt"},
      {"C:hymn", "C:hymn.txt"},  // a colon is an ordinary character of a Linux name
      {"abc_morning_song_", "abc_morning_song_.txt"},
  };
  // Mixes CRLF, a bare LF and a multi-byte dash, so that any newline translation or re-encoding on
  // the way to disk shows up as a byte difference.
  const std::string content = "Title: Grace\r\n\r\nAmazing grace — how sweet\n";
  for (const auto& c : cases) {
    auto r = t.invoke("song_save_file", text_payload(c.given, content));
    ASSERT_TRUE(r) << c.given << ": " << r.error();
    EXPECT_EQ(*r, (json{{"success", true}}));
    EXPECT_EQ(read_file(t.paths.songs / c.stored), content) << c.stored;  // bytes as sent, no BOM, line ends kept
    // Reads back under the stored name, not the given one, since the read command does not add the
    // ending itself.
    EXPECT_EQ(*t.invoke("song_read_file", {{"filename", c.stored}}), content);
  }
  // Saving a note answers with the full path of the file, where saving a song answers with a
  // success object.
  auto note = t.invoke("note_save_file", text_payload("n1_sermon", "<p>Hi</p>"));
  ASSERT_TRUE(note) << note.error();
  EXPECT_EQ(*note, (t.paths.notes / "n1_sermon.txt").string());
  EXPECT_EQ(read_file(t.paths.notes / "n1_sermon.txt"), "<p>Hi</p>");
  EXPECT_EQ(*t.invoke("note_get_file_path", {{"payload", {{"filename", "n1_sermon.txt"}}}}),
            (t.paths.notes / "n1_sermon.txt").string());
  // The payload may also be positional, a one-element array. No "later.txt" was written, so the
  // path is worked out from the name without the file having to exist.
  EXPECT_EQ(*t.invoke("note_get_file_path", {{"payload", json::array({"later.txt"})}}),
            (t.paths.notes / "later.txt").string());

  auto missing_field = t.invoke("song_save_file", {{"payload", {{"filename", "x"}}}});
  ASSERT_FALSE(missing_field);
  EXPECT_EQ(missing_field.error(), "invalid args `payload` for command `song_save_file`: missing field `content`");
}

TEST(LibraryFiles, NamesThatLeaveTheFolderAreRefused) {
  LibraryApp t;
  fs::path root = t.app().paths().home;
  write_file(t.paths.library / "victim.txt", "keep");
  write_file(t.paths.songs / "known.txt", "song");
  // Snapshot of everything under home, not just the library, so that a write landing above the
  // target folder is caught by the comparison at the end.
  auto before = tree(root);
  // The name with a NUL needs its length spelled out: built from a plain literal it would stop at
  // the NUL and become the ordinary name "a".
  const std::string names[] = {
      "../victim", "../victim.txt", "a/b", "a\\b", "..", ".", "", "/etc/passwd", std::string("a\0b", 3),
      std::string(300, 'x'), std::string(252, 'y'),  // 252 + ".txt" is one byte over the limit
  };
  for (const auto& name : names) {
    // PrintToString keeps the empty name and the embedded NUL visible in a failure message.
    SCOPED_TRACE(testing::PrintToString(name));
    // Both commands run before the loop body sees the first result, so a name wrongly accepted by
    // either still reaches the tree comparison as a possible change.
    for (auto r : {t.invoke("song_save_file", text_payload(name, "x")), t.invoke("note_save_file", text_payload(name, "x"))}) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().starts_with("Invalid file name '")) << r.error();
    }
    if (name == std::string(252, 'y')) continue;  // the other commands take the name unchanged: 252 bytes is fine
    for (auto r : {t.invoke("song_read_file", {{"filename", name}}), t.invoke("song_delete_file", {{"payload", name}}),
                   t.invoke("note_get_file_path", {{"payload", {{"filename", name}}}})}) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().starts_with("Invalid file name '")) << r.error();
    }
  }
  EXPECT_EQ(tree(root), before);
  EXPECT_EQ(read_file(t.paths.library / "victim.txt"), "keep");
  // The other side of the limit: 251 bytes plus the 4 of ".txt" make 255, the longest file name
  // allowed, while 252 made 256.
  auto long_ok = t.invoke("song_save_file", text_payload(std::string(251, 'z'), "x"));
  EXPECT_TRUE(long_ok) << long_ok.error();
}

// A name written in the Songs or Notes folder holds no character that makes it
// read otherwise than it is; a file already there under such a name is still
// read, listed and deleted by that name.
TEST(LibraryFiles, NamesWithControlOrDirectionCharactersAreNotWritten) {
  LibraryApp t;
  struct Case {
    std::string name;
    std::string shown;  // as the refusal shows it
    const char* kind;
  };
  // The literals starting with U+202E are split in two because a hex escape swallows every hex
  // digit after it, and the "e" and "c" of "ecarG" are hex digits. The bytes C2 85 are one
  // character, U+0085, so the refusal shows one code and not two.
  const std::vector<Case> cases = {
      {"Grace\tHymn", "Grace<U+0009>Hymn", "a control character"},
      {"Grace\x7f", "Grace<U+007F>", "a control character"},
      {"Grace\xc2\x85", "Grace<U+0085>", "a control character"},
      {"\xe2\x80\xae" "ecarG.txt", "<U+202E>ecarG.txt", "a text-direction override"},
      {"Grace\xe2\x81\xa6x\xe2\x81\xa9", "Grace<U+2066>x<U+2069>", "a text-direction override"},
      {"\xef\xbb\xbfGrace", "<U+FEFF>Grace", "a byte-order mark"},
  };
  const auto before = tree(t.paths.library);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // The same name goes to both folders; the expected messages differ just in the folder label.
    for (auto [command, label] : {std::pair{"song_save_file", "Songs"}, std::pair{"note_save_file", "Notes"}}) {
      auto r = t.invoke(command, text_payload(c.name, "x"));
      ASSERT_FALSE(r);
      // Compared in full, because the message must show the offending characters as codes: printed
      // raw, a direction override would garble the refusal too.
      EXPECT_EQ(r.error(), fmt::format("Invalid file name '{}': it holds {}, which no name in the {} folder may hold", c.shown,
                                       c.kind, label));
    }
  }
  EXPECT_EQ(tree(t.paths.library), before);
  // Marks that mixed-direction titles need are names like any other.
  ASSERT_TRUE(t.invoke("song_save_file", text_payload("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\xe2\x80\x8e 2", "x")));

  // The same bytes the save command refused above, now put on disk directly, as another program
  // could do.
  const std::string there = "\xe2\x80\xae" "ecarG.txt";
  write_file(t.paths.songs / there, "TITLE: Grace");
  auto listed = t.invoke("song_list_files")->get<std::vector<std::string>>();
  // Searched for rather than compared as a whole list, since the folder also holds the title saved
  // just before.
  EXPECT_NE(std::find(listed.begin(), listed.end(), there), listed.end());
  EXPECT_EQ(*t.invoke("song_read_file", {{"filename", there}}), "TITLE: Grace");
  ASSERT_TRUE(t.invoke("song_delete_file", {{"filename", there}}));
  EXPECT_FALSE(fs::exists(t.paths.songs / there));
}

TEST(LibraryFiles, LinksOutOfTheSongsFolderAreRefused) {
  LibraryApp t;
  // Lies in home, above the library, so a link to it from Songs leads out of the folder although
  // the link's own name is a plain one.
  fs::path outside = t.app().paths().home / "secret.txt";
  write_file(outside, "private");
  fs::create_symlink(outside, t.paths.songs / "link.txt");
  fs::create_directories(t.app().paths().home / "elsewhere");
  fs::create_directory_symlink(t.app().paths().home / "elsewhere", t.paths.songs / "dir");

  auto read = t.invoke("song_read_file", {{"filename", "link.txt"}});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Refusing to read 'link.txt': it leads outside the Songs folder");
  // Deleting is refused as well, even though unlinking would take away just the link. The two
  // checks that follow make sure that neither the target nor the link was touched.
  auto del = t.invoke("song_delete_file", {{"filename", "link.txt"}});
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error(), "Refusing to delete 'link.txt': it leads outside the Songs folder");
  EXPECT_EQ(read_file(outside), "private");
  EXPECT_TRUE(fs::is_symlink(t.paths.songs / "link.txt"));

  // A link to a file inside the folder reads; deleting it removes the link, not the file.
  write_file(t.paths.songs / "real.txt", "inside");
  fs::create_symlink(t.paths.songs / "real.txt", t.paths.songs / "alias.txt");
  EXPECT_EQ(*t.invoke("song_read_file", {{"filename", "alias.txt"}}), "inside");
  EXPECT_TRUE(t.invoke("song_delete_file", {{"filename", "alias.txt"}}));
  // symlink_status looks at the link itself; a plain exists would follow it and answer for the
  // target instead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.paths.songs / "alias.txt")));
  EXPECT_EQ(read_file(t.paths.songs / "real.txt"), "inside");

  // Saving over a link replaces the link with a file; the outside file stays as it was.
  ASSERT_TRUE(t.invoke("song_save_file", text_payload("link.txt", "new")));
  // The refused delete left "link.txt" in place, so this save really met a link. Writing through
  // it would have put "new" into the outside file.
  EXPECT_FALSE(fs::is_symlink(t.paths.songs / "link.txt"));
  EXPECT_EQ(read_file(outside), "private");
}

TEST(LibraryFiles, SongReadDeleteAndList) {
  LibraryApp t;
  EXPECT_EQ(*t.invoke("song_list_files"), json::array());  // the folder holds nothing yet
  // A missing folder lists as empty, but saving does not create it: the save fails with the
  // system's own error text, and the folder has to be made again before the rest can run.
  fs::remove_all(t.paths.songs);
  EXPECT_EQ(*t.invoke("song_list_files"), json::array());  // nor is it there
  auto save_without_folder = t.invoke("song_save_file", text_payload("a", "x"));
  ASSERT_FALSE(save_without_folder);
  EXPECT_EQ(save_without_folder.error(), "No such file or directory");
  fs::create_directories(t.paths.songs);

  write_file(t.paths.songs / "12_hymn.txt", "twelve");
  write_file(t.paths.songs / "other.txt", "other");
  // Left out of the expected list: listing matches ".txt" in lower case, as saving does.
  write_file(t.paths.songs / "notes.TXT", "upper");
  // Not valid UTF-8 inside, yet expected in the listing, which goes by name; the fault surfaces
  // when the text is read.
  write_file(t.paths.songs / "bad.txt", "\xff\xfe");
  // A folder with a song-like name is listed too, and deleting it later fails instead of removing
  // it.
  fs::create_directories(t.paths.songs / "folder.txt");
  // A lone E9 byte is no valid UTF-8, so the listing has to replace it with U+FFFD, the bytes EF
  // BF BD in the expected name, to carry it as JSON text.
  write_file(t.paths.songs / std::string("caf\xe9.txt"), "latin-1 name");
  // A pipe, and a link to one, are no song files: neither listed nor stamped.
  ASSERT_EQ(::mkfifo((t.paths.songs / "pipe.txt").c_str(), 0600), 0);
  fs::create_symlink(t.paths.songs / "pipe.txt", t.paths.songs / "pipe-link.txt");

  EXPECT_EQ(*t.invoke("song_read_file", {{"filename", "12_hymn.txt"}}), "twelve");
  // The name comes under one key; both at once is refused.
  EXPECT_EQ(t.invoke("song_read_file", {{"filename", "12_hymn.txt"}, {"payload", "other.txt"}}).error(),
            "invalid args `filename` for command `song_read_file`: duplicate field `filename`");
  EXPECT_EQ(*t.invoke("song_read_file", {{"payload", "other.txt"}}), "other");
  // A file that is not there reads as null and not as an error, which keeps it apart from a bad
  // name or unreadable text.
  EXPECT_EQ(*t.invoke("song_read_file", {{"filename", "gone.txt"}}), nullptr);
  auto none = t.invoke("song_read_file", json::object());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "filename required");
  auto bad = t.invoke("song_read_file", {{"filename", "bad.txt"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "The song file 'bad.txt' is not valid UTF-8 text");

  auto listed = t.invoke("song_list_files")->get<std::vector<std::string>>();
  // Sorted here so that the test does not depend on the order in which the folder hands out its
  // entries.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"12_hymn.txt", "bad.txt", "caf\xEF\xBF\xBD.txt", "folder.txt", "other.txt"}));
  std::vector<std::string> stamped;
  // Held in a named value because the loop below walks references into it; looping over the
  // dereferenced temporary could leave them dangling.
  const json stamps = *t.invoke("song_list_stamps");
  for (const auto& f : stamps) stamped.push_back(f.at("name"));
  std::sort(stamped.begin(), stamped.end());
  // Both listings must agree on what counts as a song file, or a sync would see names that have no
  // stamp.
  EXPECT_EQ(stamped, listed);

  EXPECT_EQ(*t.invoke("song_delete_file", {{"filename", "other.txt"}}), (json{{"success", true}}));
  EXPECT_FALSE(fs::exists(t.paths.songs / "other.txt"));
  // Deleting the same name again still succeeds: the command promises that the file is gone, not
  // that it was there.
  EXPECT_EQ(*t.invoke("song_delete_file", {{"filename", "other.txt"}}), (json{{"success", true}}));
  auto folder = t.invoke("song_delete_file", {{"filename", "folder.txt"}});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory");
  EXPECT_EQ(t.invoke("song_delete_file", json::object()).error(), "filename required");
}

// The library sync's two reads: every file's stamp, then the texts of the files it names.
TEST(LibraryFiles, SongStampsChangeOnlyForFilesWrittenAgain) {
  LibraryApp t;
  EXPECT_EQ(*t.invoke("song_list_stamps"), json::array());
  constexpr int kFiles = 2000;
  for (int n = 0; n < kFiles; ++n) write_file(t.paths.songs / fmt::format("Hymn_{}.txt", n), fmt::format("TITLE: Hymn {}", n));
  write_file(t.paths.songs / "cover.png", "not a song");
  // Keyed by name, so two listings compare equal whatever order the entries come in.
  auto stamps = [&] {
    std::map<std::string, std::string> out;
    json listed = *t.invoke("song_list_stamps");
    for (auto& f : listed) out[f.at("name").get<std::string>()] = f.at("stamp").get<std::string>();
    return out;
  };
  auto first = stamps();
  // Exactly 2000 entries also shows that "cover.png" was left out.
  ASSERT_EQ(first.size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(stamps(), first);  // nothing written: nothing changed

  ASSERT_TRUE(t.invoke("song_save_file", text_payload("Hymn_7.txt", "TITLE: Hymn 7\n\nnew")));
  // Grows from 13 to 21 bytes, so the file differs in size as well as in write time.
  write_file(t.paths.songs / "Hymn_9.txt", "TITLE: Hymn 9, longer");  // edited in place by another program
  fs::remove(t.paths.songs / "Hymn_11.txt");
  write_file(t.paths.songs / "Added.txt", "TITLE: Added");
  auto second = stamps();
  // Needs no sorting: the map is walked in key order, which puts "Added.txt" before "Hymn_7.txt"
  // and "Hymn_9.txt". A removed file cannot appear here, so it is checked for separately.
  std::vector<std::string> changed;
  for (auto& [name, stamp] : second)
    if (!first.contains(name) || first[name] != stamp) changed.push_back(name);
  EXPECT_EQ(changed, (std::vector<std::string>{"Added.txt", "Hymn_7.txt", "Hymn_9.txt"}));
  EXPECT_FALSE(second.contains("Hymn_11.txt"));

  write_file(t.paths.songs / "bad.txt", "\xff\xfe");
  // One bad name does not fail the call. The answer keeps the order asked for and gives each name
  // its own outcome: a text, null for a missing file, or an error for unreadable text or a refused
  // name.
  auto read = t.invoke("song_read_files", {{"names", {"Hymn_7.txt", "Hymn_11.txt", "bad.txt", "../secret.txt"}}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (json::array({{{"name", "Hymn_7.txt"}, {"text", "TITLE: Hymn 7\n\nnew"}},
                                  {{"name", "Hymn_11.txt"}, {"text", nullptr}},
                                  {{"name", "bad.txt"}, {"error", "The song file 'bad.txt' is not valid UTF-8 text"}},
                                  {{"name", "../secret.txt"}, {"error", "Invalid file name '../secret.txt': it must be a plain file name inside the Songs folder"}}})));
  // The same name 2001 times, so the limit counts the names asked for, not distinct files, and
  // going over it refuses the whole call.
  auto too_many = t.invoke("song_read_files", {{"names", std::vector<std::string>(2001, "Hymn_1.txt")}});
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error(), "at most 2000 song files are read in one call");
}

TEST(LibraryFiles, BookmarkBackup) {
  LibraryApp t;
  // With no backup written yet the answer is null, which must stay distinct from the failure at
  // the end of this test.
  EXPECT_EQ(*t.invoke("bookmarks_load_backup"), nullptr);
  // Chosen to touch the awkward parts of the writer: keys out of order, keys differing in case,
  // empty containers, a quote, a control character and a non-ASCII letter.
  json marks = json::parse(R"([{"title":"A \"quoted\" é","id":"1","slide":3,"order":0.5,"tags":[],"meta":{}},
                               {"zeta":null,"Alpha":true,"alpha":"\u0001\n"}])");
  ASSERT_EQ(*t.invoke("bookmarks_save_backup", {{"bookmarks", marks}}), true);
  // The exact layout on disk: two-space indent, keys in byte order (so "Alpha" comes before
  // "alpha"), empty containers on one line, é kept as UTF-8, U+0001 escaped, and no newline at the
  // end.
  const std::string expected =
      "[\n"
      "  {\n"
      "    \"id\": \"1\",\n"
      "    \"meta\": {},\n"
      "    \"order\": 0.5,\n"
      "    \"slide\": 3,\n"
      "    \"tags\": [],\n"
      "    \"title\": \"A \\\"quoted\\\" é\"\n"
      "  },\n"
      "  {\n"
      "    \"Alpha\": true,\n"
      "    \"alpha\": \"\\u0001\\n\",\n"
      "    \"zeta\": null\n"
      "  }\n"
      "]";
  EXPECT_EQ(read_file(t.paths.bookmarks_json), expected);
  EXPECT_EQ(*t.invoke("bookmarks_load_backup"), marks);

  // A copy that cannot be read is set aside, not taken for none (tests/library/index_files_test.cpp).
  write_file(t.paths.bookmarks_json, "[\"\xff\"]");
  // The FF byte makes the text invalid, and the load must fail: answering null would look the same
  // as never having had a backup.
  EXPECT_FALSE(t.invoke("bookmarks_load_backup"));
}

// A write that fails part-way leaves the previous file whole and no stray
// temporary file beside it.
TEST(LibraryFiles, FailedRewriteKeepsTheOldFile) {
  LibraryApp t;
  ASSERT_TRUE(t.invoke("song_save_file", text_payload("keep", "old words")));
  ASSERT_TRUE(t.invoke("bookmarks_save_backup", {{"bookmarks", json::array({1})}}));
  auto before = tree(t.paths.library);

  // Files may not grow past 4 KiB for the moment, so the next writes fail with EFBIG.
  struct sigaction ignore{}, old{};
  // Going past the size limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
  // the write return an error that the command can report.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Lowers the soft limit alone. The hard limit stays, which is what allows the old value to be
  // put back without privileges.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  // At 10000 bytes both writes cross the 4096 limit part-way. Their results are kept and checked
  // after the limit is restored, because an ASSERT here would leave the test early with the whole
  // process still limited.
  auto song = t.invoke("song_save_file", text_payload("keep", std::string(10000, 'n')));
  auto marks = t.invoke("bookmarks_save_backup", {{"bookmarks", std::string(10000, 'b')}});
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);

  ASSERT_FALSE(song);
  EXPECT_EQ(song.error(), "File too large");
  ASSERT_FALSE(marks);
  EXPECT_EQ(read_file(t.paths.songs / "keep.txt"), "old words");
  EXPECT_EQ(*t.invoke("bookmarks_load_backup"), json::array({1}));
  // Comparing the whole tree also catches a leftover temporary file, which the two content checks
  // above would miss.
  EXPECT_EQ(tree(t.paths.library), before);
}

TEST(LibraryFiles, ReadBufferOnlyInsideAllowedFolders) {
  LibraryApp t;
  const auto& ap = t.app().paths();
  write_file(t.paths.songs / "a.txt", std::string("\x00\x01\xff", 3));
  write_file(t.paths.media / "empty.bin", "");
  write_file(ap.app_data / "fonts" / "f.ttf", "font");
  write_file(ap.app_data / "MediaPlayer" / "m.mp4", "mp4");
  write_file(ap.app_data / "assets" / "v.txt", "1");
  write_file(ap.home / "private.txt", "secret");
  fs::create_symlink(ap.home / "private.txt", t.paths.media / "link.bin");
  fs::create_directory_symlink(ap.home, t.paths.media / "homelink");
  // A temp folder becomes readable by being issued through the app; lying in the system's temp
  // folder is not enough, as the foreign folder below shows.
  auto temp = platform::issued_temp_folders(t.app()).issue("kivo-test-issued-");
  ASSERT_TRUE(temp) << temp.error();
  write_file(*temp / "slides.pdf", "%PDF");
  // Borrows the name of the folder above home, which ties this folder to the current fixture.
  fs::path foreign_temp = fs::temp_directory_path() / ("kivo-foreign-" + ap.home.parent_path().filename().string());
  write_file(foreign_temp / "x.pdf", "%PDF");

  struct Case {
    fs::path path;
    // An empty string is not the same as none: "empty.bin" must be read, giving zero bytes.
    std::optional<std::string> bytes;  // none: refused
  };
  // Paths are judged by where they lead, not by how they are spelled: "media/../Songs/a.txt" is
  // read, while "link.bin" and "homelink/private.txt" start inside Media and are refused. In app
  // data the subfolders are open, but "kivo.db" beside them is not.
  const Case cases[] = {
      {t.paths.songs / "a.txt", std::string("\x00\x01\xff", 3)},
      {t.paths.media / "empty.bin", ""},
      {t.paths.media / ".." / "Songs" / "a.txt", std::string("\x00\x01\xff", 3)},
      {ap.app_data / "fonts" / "f.ttf", "font"},
      {ap.app_data / "MediaPlayer" / "m.mp4", "mp4"},
      {ap.app_data / "assets" / "v.txt", "1"},
      {*temp / "slides.pdf", "%PDF"},
      {ap.app_data / "kivo.db", std::nullopt},
      {ap.home / "private.txt", std::nullopt},
      {t.paths.media / "link.bin", std::nullopt},
      {t.paths.media / "homelink" / "private.txt", std::nullopt},
      {t.paths.songs / ".." / ".." / ".." / ".." / "private.txt", std::nullopt},
      {foreign_temp / "x.pdf", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = t.invoke("file_read_buffer", {{"filePath", c.path.string()}});
    if (c.bytes) {
      ASSERT_TRUE(r) << c.path << ": " << r.error();
      EXPECT_EQ(*r, json::binary(std::vector<std::uint8_t>(c.bytes->begin(), c.bytes->end()))) << c.path;
    } else {
      ASSERT_FALSE(r) << c.path;
      // The message quotes the path as it was given, so a refused link does not disclose its
      // target.
      EXPECT_EQ(r.error(), "Refusing to read " + c.path.string() +
                               ": it lies outside the library and the program's folders");
    }
  }
  // Outside is refused whether or not anything is there; inside, a missing file is not found.
  for (const std::string& missing : {std::string(), std::string("/nonexistent/file.pdf")}) {
    auto r = t.invoke("file_read_buffer", {{"filePath", missing}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Refusing to read " + missing + ": it lies outside the library and the program's folders");
  }
  // Nothing exists at this path, but it lies inside Media, so the caller learns that the file is
  // missing instead of being refused.
  auto inside = t.invoke("file_read_buffer", {{"filePath", (t.paths.media / "nothing.pdf").string()}});
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error(), "File not found");
  fs::remove_all(*temp);
  fs::remove_all(foreign_temp);
}

TEST(LibraryFiles, SlideFileSave) {
  LibraryApp t;
  fs::path slides = t.paths.media / "slides";
  fs::remove_all(t.paths.media);  // every call makes the folder with its parents
  // Takes the payload as any JSON, since the command accepts both an object and a positional
  // array.
  auto save = [&](json payload) { return t.invoke("slide_save_file", {{"payload", std::move(payload)}}); };

  auto first = save({{"filename", "s1.jpg"}, {"buffer", json::binary({1, 2, 3})}});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, (slides / "s1.jpg").string());
  EXPECT_EQ(read_file(slides / "s1.jpg"), "\x01\x02\x03");
  // One byte over the earlier three: the file must hold just the new byte, with nothing left of
  // the longer content.
  ASSERT_TRUE(save({{"filename", "s1.jpg"}, {"buffer", json::binary({9})}}));
  EXPECT_EQ(read_file(slides / "s1.jpg"), "\x09");
  // Positional form in the order filename, source, buffer. The null source counts as not given,
  // while an empty buffer does count as given and makes an empty file.
  ASSERT_TRUE(save(json::array({"empty.jpg", nullptr, json::binary({})})));
  EXPECT_EQ(read_file(slides / "empty.jpg"), "");

  fs::path picked = t.app().paths().home / "picked.png";
  write_file(picked, "picture");
  fs::path other = t.app().paths().home / "other.png";
  write_file(other, "not chosen");
  // Registers the path as chosen by the user, which is what allows the command to copy from it;
  // "other.png" exists as well but is never registered.
  picked_paths(t.app()).add(picked);
  const fs::path gone = t.app().paths().home / "gone.png";  // chosen, then removed
  picked_paths(t.app()).add(gone);
  for (const char* key : {"source_path", "sourcePath"}) {
    // Both a source and a buffer are sent, and the source wins: the stored file holds "picture",
    // not the byte 7. Either spelling of the key works.
    auto r = save({{"filename", std::string(key) + ".png"}, {key, picked.string()}, {"buffer", json::binary({7})}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(slides / (std::string(key) + ".png")), "picture");
  }

  struct Bad {
    json payload;
    std::string error;
  };
  // The choice is checked before existence: "/no/such.png" is reported as not chosen, and just the
  // registered "gone.png" gets as far as not found. Both spellings of the source key count as one
  // field, so sending the two together is a duplicate even with equal values.
  const Bad bad[] = {
      {{{"filename", "x.png"}}, "Either sourcePath or buffer must be provided"},
      {{{"filename", "x.png"}, {"sourcePath", gone.string()}}, "Source file not found: " + gone.string()},
      {{{"filename", "x.png"}, {"sourcePath", "/no/such.png"}}, "Source not allowed: /no/such.png was not chosen in a file dialog"},
      {{{"filename", "x.png"}, {"sourcePath", other.string()}},
       "Source not allowed: " + other.string() + " was not chosen in a file dialog"},
      {{{"filename", "x.png"}, {"sourcePath", picked.string()}, {"source_path", picked.string()}},
       "invalid args `payload` for command `slide_save_file`: duplicate field `source_path`"},
      {{{"filename", "../x.png"}, {"buffer", json::binary({1})}},
       "Invalid file name '../x.png': it must be a plain file name inside the slides folder"},
      {{{"filename", "x.png"}, {"buffer", {256}}},
       "invalid args `payload` for command `slide_save_file`: invalid type: sequence, expected bytes"},
  };
  for (const auto& b : bad) {
    auto r = save(b.payload);
    ASSERT_FALSE(r) << b.payload.dump();
    EXPECT_EQ(r.error(), b.error);
  }
  EXPECT_FALSE(fs::exists(slides / "x.png"));
  // Where "../x.png" would have landed had the name been joined to the slides folder unchecked.
  EXPECT_FALSE(fs::exists(t.paths.media / "x.png"));
}
