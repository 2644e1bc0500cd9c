/*
 * Drives session export end to end: files go into a staging folder through the session_stage
 * commands, session_export packs them with the library, and the raw headers and data of the
 * resulting zip are checked. The stage and export_to helpers carry that path, and export_to also
 * marks the destination as chosen in the save dialog, so tests about unchosen destinations call
 * session_export directly. A successful export removes the staging folder and a failed one leaves
 * it, so another export after a success has to stage again. The last test calls the package rules
 * directly, without an app.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include <fmt/format.h>

#include "core/event_bus.hpp"
#include <sys/stat.h>

#include "platform/confine.hpp"
#include "platform/picked_paths.hpp"
#include "session/package.hpp"
#include "session/places.hpp"
#include "session_env.hpp"

using namespace kivo;
using namespace kivo::test;

namespace {

// A DOS date packs the year since 1980 from bit 9, the month from bit 5 and the day in the low
// five bits: 0x0021 is 0 * 512 + 1 * 32 + 1, so year 0, month 1, day 1.
constexpr std::uint16_t kEpochDate = 0x0021;  // 1980-01-01

// Holds just the path and removes nothing when it goes out of scope, so tests can still look into
// the folder after an export.
struct Staged {
  std::string dir;
};

// A failed write is recorded as a test failure but does not stop the loop or the caller, because
// EXPECT_TRUE carries on where an ASSERT would return.
Staged stage(SessionApp& t, const std::map<std::string, std::string>& files) {
  Staged s{t.invoke("session_stage_begin")->get<std::string>()};
  for (const auto& [rel, text] : files) {
    auto r = t.invoke("session_stage_write", {{"payload", {{"stagingDir", s.dir}, {"relPath", rel}, {"text", text}}}});
    EXPECT_TRUE(r) << r.error();
  }
  return s;
}

// A null meta leaves the key out of the payload altogether, while any other JSON value, a string
// or an array included, is passed on as it is.
Result<json> export_to(SessionApp& t, const fs::path& dest, const Staged& s, json meta = nullptr) {
  json payload = {{"dest", t.save_picked(dest).string()}, {"stagingDir", s.dir}};
  if (!meta.is_null()) payload["meta"] = meta;
  return t.invoke("session_export", {{"payload", payload}});
}

// The deflate option bits (1-2) of the general-purpose flag, by level: 9 maximum, 1 fastest.
int option_bits(const RawEntry& e) { return (e.flags >> 1) & 3; }

TEST(SessionExport, WritesEntriesInOrderWithTheirMethodsTimesAndManifest) {
  SessionApp t;
  const fs::path lib = t.library();
  std::map<std::string, std::string> library = {
      {"bookmarks.json", "[]"},
      {"Songs/Amazing Grace.txt", "Amazing grace, how sweet the sound"},
      {"Notes/Welcome.txt", "Welcome"},
      {"Media/Photo.JPG", "jpeg bytes"},
      {"Media/CacheNotes.txt", "not the cache"},
      {"media/cache/lower.txt", "a different folder"},
      {"MediaPlayer/clip.WebM", "webm bytes"},
      {"Other/README", "no extension"},
  };
  for (const auto& [rel, text] : library) put_file(lib / rel, text);
  // These three lie in the folders the export leaves out, so none of them may show up in
  // expected_names or in the file counts.
  for (const char* kept : {"Backups/session-1.kivo", "Bibles/KJV.json", "Media/Cache/upload.png"}) put_file(lib / kept, "x");
  // Neither the empty folders nor the symbolic link may yield an entry; the link's target is
  // packed once, under its own name.
  fs::create_directories(lib / "Empty/Folder");
  fs::create_symlink(lib / "Songs/Amazing Grace.txt", lib / "Songs/link.txt");

  auto s = stage(t, {{"indexeddb.json", R"({"songs":{}})"}, {"localstorage.json", "{}"}, {"idb-blobs/1-0.bin", "blob"}});
  // Guards progress, so the listener may append from whatever thread delivers the event.
  std::mutex mu;
  std::vector<std::pair<int, int>> progress;
  t.app().events().listen("session_export_progress", [&](const json& p) {
    std::lock_guard lk(mu);
    progress.emplace_back(p.at("done").get<int>(), p.at("total").get<int>());
  });

  const fs::path dest = t.scratch() / "out/new folder/Sunday.kivo";
  // The export refuses a destination whose folder is missing, so the folder has to be made first.
  fs::create_directories(dest.parent_path());
  // schema_version and library_file_count clash on purpose with keys the core writes itself; the
  // manifest must show 1 and 8, not 2 and 99. The other three keys must come through unchanged.
  json meta = {{"app", "KivoDesktop"}, {"asset_counts", {{"songs", 0}}}, {"kind", "auto-backup"}, {"schema_version", 2},
               {"library_file_count", 99}};
  auto r = export_to(t, dest, s, meta);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, dest.string());
  EXPECT_FALSE(fs::exists(s.dir)) << "the staging folder goes after a package";
  EXPECT_EQ(names_in(dest.parent_path()), std::vector<std::string>{"Sunday.kivo"});

  auto zip = read_raw_zip(dest);
  std::vector<std::string> names;
  for (const auto& e : zip.entries) names.push_back(e.name);
  // Staged files come first, then the library under its prefix, then the manifest and the icon.
  // Within the first two groups the order is by byte value, so capitals precede small letters:
  // library/Songs comes before library/bookmarks.json, and library/Media/ before
  // library/MediaPlayer because a slash sorts below P.
  const std::vector<std::string> expected_names = {
      "idb-blobs/1-0.bin", "indexeddb.json", "localstorage.json",
      "library/Media/CacheNotes.txt", "library/Media/Photo.JPG", "library/MediaPlayer/clip.WebM",
      "library/Notes/Welcome.txt", "library/Other/README", "library/Songs/Amazing Grace.txt",
      "library/bookmarks.json", "library/media/cache/lower.txt", "manifest.json", "icon.png"};
  EXPECT_EQ(names, expected_names);

  for (const auto& e : zip.entries) {
    SCOPED_TRACE(e.name);
    // Formats that are already compressed are stored (method 0) and the rest deflated (method 8).
    // The mixed-case names show that the extension is matched without regard to case.
    bool stored = e.name.ends_with(".JPG") || e.name.ends_with(".WebM") || e.name == "icon.png";
    EXPECT_EQ(e.method, stored ? 0 : 8);
    if (!stored) {
      EXPECT_EQ(option_bits(e), 1) << "level 9 below 200 files";
    }
    // Entries carry one fixed time, midnight on the epoch date, and not the time the source file
    // was last changed.
    EXPECT_EQ(e.time, 0);
    EXPECT_EQ(e.date, kEpochDate);
    EXPECT_EQ(e.flags & 1, 0) << "not encrypted";
    // 0x0001 is the header ID of the ZIP64 extra field, which an archive this small does not need
    // in either the central or the local header.
    EXPECT_EQ(std::count(e.central_extra.begin(), e.central_extra.end(), 0x0001), 0) << "no ZIP64 field";
    EXPECT_EQ(std::count(e.local_extra.begin(), e.local_extra.end(), 0x0001), 0) << "no ZIP64 field";
    if (e.name.starts_with("library/")) {
      // The prefix library/ is 8 characters long, so the rest is the key in the map. at() throws
      // for a name the map does not hold, so an entry that should have been left out cannot pass
      // unnoticed.
      EXPECT_EQ(e.data, library.at(e.name.substr(8)));
    }
  }
  EXPECT_FALSE(zip.zip64_end);
  EXPECT_EQ(zip.entries[0].data, "blob");

  const std::string& icon = zip.entries.back().data;
  // A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type, so
  // the width and height fill bytes 16 to 23.
  ASSERT_GE(icon.size(), 24u);
  EXPECT_EQ(icon.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // Both sizes are big-endian: 00 00 01 00 is 256. The explicit length 8 is needed because the
  // literal contains zero bytes, at the first of which the string would otherwise end.
  EXPECT_EQ(icon.substr(16, 8), std::string("\0\0\x01\0\0\0\x01\0", 8)) << "256 by 256";

  const std::string& text = zip.entries[zip.entries.size() - 2].data;
  json m = json::parse(text);
  EXPECT_EQ(text, m.dump(2)) << "two-space indent, keys in byte order, no final newline";
  EXPECT_EQ(m.at("schema_version"), 1) << "the core's keys win over the pages' meta";
  // The 8 files are those in the map above; with the 3 staged files they make the total of 11. The
  // manifest and the icon are in neither count.
  EXPECT_EQ(m.at("library_file_count"), 8);
  EXPECT_EQ(m.at("total_file_count"), 11);
  EXPECT_FALSE(m.contains("source_library_root")) << "nothing carried names a path in the library";
  EXPECT_EQ(m.at("app"), "KivoDesktop");
  EXPECT_EQ(m.at("kind"), "auto-backup");
  EXPECT_EQ(m.at("asset_counts"), json({{"songs", 0}}));
  // Four keys come from the core (schema_version, the two counts and created_at) and three from
  // meta (app, kind and asset_counts).
  EXPECT_EQ(m.size(), 7u);
  EXPECT_TRUE(std::regex_match(m.at("created_at").get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")));

  std::lock_guard lk(mu);
  // The total is 12, one more than the 11 counted files, although the package has 13 entries.
  // Nothing waits here, so the events must all have been delivered by the time session_export
  // returns.
  ASSERT_EQ(progress.size(), 12u);
  // done must rise by one from 1 to 12, with the same total in each event.
  for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], std::make_pair(int(i + 1), 12));
}

TEST(SessionExport, DeflateLevelFollowsTheFileCount) {
  // n counts staged and library files; the manifest and the icon do not count.
  struct Case {
    // Files in the package apart from the manifest and the icon. The values sit on both sides of
    // the limits: level 9 up to 199, level 6 from 200 to 799, level 1 from 800.
    int n;
    int bits;  // 1: level 9, 0: level 6, 2: level 1
  } cases[] = {{199, 1}, {200, 0}, {799, 0}, {800, 2}};
  for (const auto& c : cases) {
    SessionApp t;
    // Two of the n files are the staged dumps, so the library gets the rest: for 800 that is 798
    // songs, and the package ends up with 802 entries. Each case starts a new app, so no songs
    // carry over from the case before.
    for (int i = 0; i < c.n - 2; ++i) put_file(t.library() / "Songs" / fmt::format("song{:04}.txt", i), "la la la la");
    auto s = stage(t, {{"indexeddb.json", "{}"}, {"localstorage.json", "{}"}});
    auto r = export_to(t, t.scratch() / "p.kivo", s);
    ASSERT_TRUE(r) << r.error();
    auto zip = read_raw_zip(t.scratch() / "p.kivo");
    ASSERT_EQ(zip.entries.size(), static_cast<std::size_t>(c.n + 2));
    for (const auto& e : zip.entries) {
      // The option bits describe deflate only, so the stored icon is passed over.
      if (e.method == 8) {
        EXPECT_EQ(option_bits(e), c.bits) << c.n << " " << e.name;
      }
    }
  }
}

TEST(SessionExport, MetaThatIsNoObjectAddsNothingAndAnEmptyLibraryGivesOnlyStagedFiles) {
  SessionApp t;
  // The library folder itself is gone, not just empty, and the export must still succeed with a
  // count of 0.
  fs::remove_all(t.library());
  // Both rounds write to the same file, so the second also shows that a chosen package is replaced
  // by a new one.
  for (json meta : {json("text"), json::array({1, 2})}) {
    auto s = stage(t, {{"indexeddb.json", "{}"}, {"localstorage.json", "{}"}});
    ASSERT_TRUE(export_to(t, t.scratch() / "p.kivo", s, meta));
    auto zip = read_raw_zip(t.scratch() / "p.kivo");
    // Two staged files, the manifest at index 2 and the icon.
    ASSERT_EQ(zip.entries.size(), 4u);
    json m = json::parse(zip.entries[2].data);
    EXPECT_EQ(m.size(), 4u) << "the core's counts and time; no library paths, so no library root";
    EXPECT_EQ(m.at("library_file_count"), 0);
  }
}

// The manifest names the exporting library's root only when an import has paths to move from it:
// a dump or the library's media list names a file under it, plainly or percent-encoded.
TEST(SessionExport, TheLibraryRootIsWrittenOnlyWhenACarriedRecordNamesAFileUnderIt) {
  struct Case {
    const char* what;
    // Each text with "@" for the library root; empty: the file is not there.
    std::string indexeddb, localstorage, media_json;
    bool root_written;
  };
  // A root with a space, so the encodings differ from the plain text.
  const std::vector<Case> cases = {
      {"songs and settings only", R"({"songs":{"values":[{"title":"Grace"}]}})", R"({"kivo_theme":"dark"})", "[]", false},
      {"no dumps and no media list", "", "", "", false},
      {"a media record's path", R"({"mediaData":{"values":[{"path":"@/Media/a.jpg"}]}})", "{}", "", true},
      {"a file address in a carried key's JSON text", "{}", R"({"kivo_live_bg_image":"{\"url\":\"file://@/Media/b.png\"}"})", "", true},
      {"an address with the path percent-encoded", "{}", R"({"kivo_live_bg_video":"kivo-file://localhost/@ENC/Media/c.mp4"})", "", true},
      {"the library's media list", "{}", "{}", R"([{"path":"file://@URI/Media/d.mp4"}])", true},
      {"a path beside the library, not in it", R"({"mediaData":{"values":[{"path":"/srv/media/e.jpg"}]}})", "{}", "[]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the app so that it is destroyed after it; the app's folders lie inside.
    TempDir home;
    SessionApp t(home.path() / "Sunday Team");
    fs::path lib = t.library();
    const std::string root = lib.string();
    ASSERT_NE(root.find(' '), std::string::npos) << "the test's library root holds a space";
    std::string encoded, uri;
    // Builds the two spellings of the root: encoded escapes each byte outside the unreserved set,
    // slashes included, while uri escapes spaces only. "/Sunday Team" becomes "%2FSunday%20Team"
    // in the first and "/Sunday%20Team" in the second. The unsigned type keeps bytes above 127
    // valid for isalnum and gives them two hex digits.
    for (unsigned char ch : root) {
      bool plain = std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~';
      encoded += plain ? std::string(1, static_cast<char>(ch)) : fmt::format("%{:02X}", ch);
      uri += ch == ' ' ? std::string("%20") : std::string(1, static_cast<char>(ch));
    }
    auto fill = [&](std::string text) {
      // The longer marks must go first: "@" also begins "@ENC" and "@URI", so replacing it earlier
      // would leave the plain root followed by "ENC". Each search starts again at the beginning of
      // the text, so the values put in must not contain a mark themselves.
      for (auto [mark, value] : {std::pair<std::string, std::string>{"@ENC", encoded}, {"@URI", uri}, {"@", root}})
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
      return text;
    };
    std::map<std::string, std::string> staged;
    // An empty text means that the file is not staged at all, which is different from staging an
    // empty file.
    if (!c.indexeddb.empty()) staged["indexeddb.json"] = fill(c.indexeddb);
    if (!c.localstorage.empty()) staged["localstorage.json"] = fill(c.localstorage);
    if (!c.media_json.empty()) put_file(lib / "media.json", fill(c.media_json));
    auto s = stage(t, staged);
    ASSERT_TRUE(export_to(t, t.scratch() / "p.kivo", s));
    auto zip = read_raw_zip(t.scratch() / "p.kivo");
    // The manifest's index changes with the number of staged and library files in the case, so it
    // is looked up by name.
    auto manifest = std::find_if(zip.entries.begin(), zip.entries.end(), [](const RawEntry& e) { return e.name == "manifest.json"; });
    ASSERT_NE(manifest, zip.entries.end());
    json m = json::parse(manifest->data);
    if (c.root_written) {
      // The root is written in its plain form even when the record named it percent-encoded.
      EXPECT_EQ(m.value("source_library_root", ""), root);
    } else {
      EXPECT_FALSE(m.contains("source_library_root")) << m.dump();
    }
  }
}

TEST(SessionExport, RefusalsLeaveThePreviousPackageAndTheStagingFolder) {
  SessionApp t;
  const fs::path dest = t.scratch() / "Sunday.kivo";
  put_file(dest, "the previous package");
  put_file(t.library() / "Songs/a.txt", "a");

  // The destination counts as chosen here, so the missing staging folder is the one reason left to
  // refuse.
  auto missing = export_to(t, dest, Staged{(t.tmp() / "kivo-session-gone").string()});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Staging directory not found");

  // A staged manifest.json names an entry twice.
  auto s = stage(t, {{"indexeddb.json", "{}"}, {"localstorage.json", "{}"}, {"manifest.json", "{}"}});
  // The export adds a manifest.json of its own, and the staged file of that name collides with it.
  auto twice = export_to(t, dest, s);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "File already exists: manifest.json");
  EXPECT_EQ(read_file(dest), "the previous package");
  EXPECT_TRUE(fs::exists(fs::path(s.dir) / "indexeddb.json"));
  EXPECT_EQ(names_in(t.scratch()), (std::vector<std::string>{"Sunday.kivo", "tmp"})) << "no temporary file beside it";
}

TEST(SessionExport, AFailureHalfWayLeavesThePreviousPackageIntact) {
  SessionApp t;
  const fs::path dest = t.scratch() / "Sunday.kivo";
  put_file(dest, "the previous package");
  for (int i = 0; i < 6; ++i) put_file(t.library() / "Songs" / fmt::format("{}.txt", i), std::string(100000, 'a' + i));
  const Tree before = snapshot(t.library());
  auto s = stage(t, {{"indexeddb.json", "{}"}, {"localstorage.json", "{}"}});

  // While the package is being written, a file it has listed disappears.
  const fs::path doomed = t.library() / "Songs/4.txt";
  // The two dumps come first, then 0.txt to 5.txt, so 4.txt is the seventh file. At done 4 the
  // package is under way and 4.txt has not been reached yet, so the export fails on a file it had
  // already listed.
  t.app().events().listen("session_export_progress", [&](const json& p) {
    if (p.at("done") == 4) fs::remove(doomed);
  });
  auto r = export_to(t, dest, s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory: " + doomed.string());
  EXPECT_EQ(read_file(dest), "the previous package");
  EXPECT_EQ(names_in(dest.parent_path()), (std::vector<std::string>{"Sunday.kivo", "tmp"})) << "no temporary file beside it";
  EXPECT_TRUE(fs::exists(fs::path(s.dir) / "indexeddb.json")) << "the pages clean up the staging folder";
  // The file the listener removed is taken out of the expected tree, so that any other change to
  // the library still shows up.
  Tree after = before;
  after.erase("Songs/4.txt");
  EXPECT_EQ(snapshot(t.library()), after);
}

// A destination a page names is written only where the operator chose it, and
// never among the program's own files, into a folder that is not there, or
// over anything but a regular file.
TEST(SessionExport, WritesOnlyWhereTheOperatorChoseAndNeverOverTheProgramsOwnFiles) {
  SessionApp t;
  const fs::path home = t.app().paths().home, lib = t.library(), outside = t.scratch() / "outside.txt";
  const fs::path data = t.app().paths().app_data, resources = t.app().paths().resources;
  put_file(home / ".bashrc", "shell start-up");
  put_file(lib / "bookmarks.json", "[]");
  put_file(lib / "media.json", "[]");
  put_file(data / "kivo.db", "the live database");
  put_file(data / "keys.json", "the stored key");
  put_file(data / "fonts/Grace.ttf", "a font");
  put_file(resources / "assets/kivo.db", "the seed database");
  put_file(outside, "not a package");
  // The pipe, the link and the folder all have names ending in .kivo, so they must be refused for
  // what they are and not for how they are called.
  ASSERT_EQ(::mkfifo((t.scratch() / "fifo.kivo").c_str(), 0600), 0);
  fs::create_symlink(outside, t.scratch() / "link.kivo");
  fs::create_directories(t.scratch() / "folder.kivo");
  // A second way into the data folder: a destination through this link must be judged by where it
  // leads, not by how it is spelled.
  fs::create_symlink(data, t.scratch() / "data-link");
  put_file(t.scratch() / "chosen-elsewhere.kivo", "picked in an open dialog, not a save dialog");
  // A path picked in an open dialog gives leave to read, not to write, so the export must still
  // refuse it.
  t.picked(t.scratch() / "chosen-elsewhere.kivo");
  // This staging folder stays in place for the whole test; one case names a destination inside it.
  const std::string working = stage(t, {{"indexeddb.json", "{}"}}).dir;
  struct Case {
    std::string dest;
    bool pick;  // chosen in the save dialog
    // The end of the error message, after the destination and the colon.
    std::string refusal;
  };
  // Where several reasons apply, the place is reported first: the library's own root and its Songs
  // path count as inside the library, although the root is also a folder.
  // "Backups/../bookmarks.json" shows that dots in a path do not hide where it ends up.
  const std::vector<Case> cases = {
      {(home / ".bashrc").string(), false, "it was not chosen in the save dialog"},
      {(t.scratch() / "chosen-elsewhere.kivo").string(), false, "it was not chosen in the save dialog"},
      {"Sunday.kivo", true, "it is not a full path"},
      {(lib / "bookmarks.json").string(), true, "it lies inside the library folder"},
      {(lib / "media.json").string(), true, "it lies inside the library folder"},
      {(lib / "Songs/Sunday.kivo").string(), true, "it lies inside the library folder"},
      {(lib / "Songs").string(), true, "it lies inside the library folder"},
      {lib.string(), true, "it lies inside the library folder"},
      {(lib / "Backups").string(), true, "it lies inside the library folder"},
      {(lib / "Backups/../bookmarks.json").string(), true, "it lies inside the library folder"},
      {(data / "kivo.db").string(), true, "it lies in the program's data folder"},
      {(data / "keys.json").string(), true, "it lies in the program's data folder"},
      {(data / "fonts/Sunday.kivo").string(), true, "it lies in the program's data folder"},
      {data.string(), true, "it lies in the program's data folder"},
      {(t.scratch() / "data-link/kivo.db").string(), true, "it lies in the program's data folder"},
      {(resources / "assets/kivo.db").string(), true, "it lies in the program's installed files"},
      {(fs::path(working) / "Sunday.kivo").string(), true, "it lies in a working folder of the program"},
      {(t.scratch() / "new folder/Sunday.kivo").string(), true,
       "the folder " + (t.scratch() / "new folder").string() + " does not exist"},
      {(t.scratch() / "fifo.kivo").string(), true, "it is not a regular file"},
      {(t.scratch() / "link.kivo").string(), true, "it is not a regular file"},
      {(t.scratch() / "folder.kivo").string(), true, "it is a folder, not a file"},
      {"/dev/null", true, "it is not a regular file"},
      {(t.scratch() / std::string(300'000, 'x')).string(), false, "it was not chosen in the save dialog"},
  };
  // Taken after the set-up and before the first attempt, so a difference at the end can only come
  // from a refused export.
  const Tree library_before = snapshot(lib), data_before = snapshot(data), resources_before = snapshot(resources);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest.substr(0, 120));
    // The very string that is sent to session_export is entered as chosen, so the refusal must
    // come from the later checks and not from a different spelling of the path.
    if (c.pick) platform::picked_paths(t.app()).add_save_target(c.dest);
    // Complete staging for each case, so that only the destination can be at fault.
    auto s = stage(t, {{"indexeddb.json", "{}"}, {"localstorage.json", "{}"}});
    auto r = t.invoke("session_export", {{"payload", {{"dest", c.dest}, {"stagingDir", s.dir}}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not saving the session to " + platform::shown(c.dest) + ": " + c.refusal);
    EXPECT_LT(r.error().size(), 500u) << "a long name is not echoed whole";
    EXPECT_TRUE(fs::exists(fs::path(s.dir) / "indexeddb.json"));
  }
  EXPECT_EQ(read_file(home / ".bashrc"), "shell start-up");
  EXPECT_EQ(read_file(outside), "not a package");
  EXPECT_TRUE(fs::is_fifo(t.scratch() / "fifo.kivo"));
  EXPECT_TRUE(fs::is_symlink(t.scratch() / "link.kivo"));
  EXPECT_EQ(snapshot(lib), library_before);
  EXPECT_EQ(snapshot(data), data_before);
  EXPECT_EQ(snapshot(resources), resources_before);
  EXPECT_FALSE(fs::exists(home / "Sunday.kivo"));
  // The refusal must not create the missing folder as a side effect.
  EXPECT_FALSE(fs::exists(t.scratch() / "new folder"));

  // The automatic backup's path, which the core gave out, is written (once); so is a chosen file.
  const fs::path backup = t.invoke("session_backup_path")->get<std::string>();
  auto s = stage(t, {{"indexeddb.json", "{}"}, {"localstorage.json", "{}"}});
  auto r = t.invoke("session_export", {{"payload", {{"dest", backup.string()}, {"stagingDir", s.dir}}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, backup.string());
  EXPECT_FALSE(read_raw_zip(backup).entries.empty());
  s = stage(t, {{"indexeddb.json", "{}"}, {"localstorage.json", "{}"}});
  // Leave to write the backup path is used up by the export above, so the same path is now
  // refused. The refusal keeps the staging folder, which the last export below uses.
  EXPECT_FALSE(t.invoke("session_export", {{"payload", {{"dest", backup.string()}, {"stagingDir", s.dir}}}}));
  // The same destination was refused above because its folder was missing; once the folder exists,
  // it is accepted.
  fs::create_directories(t.scratch() / "new folder");
  const fs::path chosen = t.save_picked(t.scratch() / "new folder" / "Sunday.kivo");
  ASSERT_TRUE(export_to(t, chosen, s));
  EXPECT_FALSE(read_raw_zip(chosen).entries.empty());
}

// Save writes to the current session file without asking again while the
// program runs; after a restart the operator chooses it once more.
TEST(SessionExport, AChosenPackageFileMayBeWrittenAgainOnlyInTheSameRun) {
  // Shared by both apps and declared outside the block, so the installation's files outlive the
  // first run.
  TempDir root;
  const fs::path sunday = root / "Sunday.kivo", opened = root / "Opened.kivo";
  {
    SessionApp run(root.path());
    auto s = stage(run, {{"indexeddb.json", "{}"}, {"localstorage.json", "{}"}});
    ASSERT_TRUE(export_to(run, sunday, s));
    // Picked once, the file may be written again and again in this run.
    platform::picked_paths(run.app()).clear();
    // With the picked paths cleared, leave to write can only come from the packages this run
    // remembers. Two rounds show that it is not used up by writing, unlike the backup path.
    for (int i = 0; i < 2; ++i) {
      s = stage(run, {{"indexeddb.json", "{}"}, {"localstorage.json", "{}"}});
      auto again = run.invoke("session_export", {{"payload", {{"dest", sunday.string()}, {"stagingDir", s.dir}}}});
      ASSERT_TRUE(again) << again.error();
    }
    // So may a package opened from a chosen place.
    std::filesystem::copy_file(sunday, opened);
    // Importing is what makes the package known to the run; the pick itself is cleared before the
    // export that follows.
    ASSERT_TRUE(run.invoke("session_import", {{"payload", {{"path", run.picked(opened).string()}}}}));
    platform::picked_paths(run.app()).clear();
    s = stage(run, {{"indexeddb.json", "{}"}, {"localstorage.json", "{}"}});
    ASSERT_TRUE(run.invoke("session_export", {{"payload", {{"dest", opened.string()}, {"stagingDir", s.dir}}}}));
  }
  // The next run of the same installation: nothing it was not shown in a dialog.
  SessionApp next(root.path());
  const std::string sunday_before = read_file(sunday), opened_before = read_file(opened);
  // The new run has the same folders and files but none of the remembered packages, so both
  // destinations are refused.
  for (const fs::path& p : {sunday, opened}) {
    auto s = stage(next, {{"indexeddb.json", "{}"}, {"localstorage.json", "{}"}});
    auto r = next.invoke("session_export", {{"payload", {{"dest", p.string()}, {"stagingDir", s.dir}}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not saving the session to " + p.string() + ": it was not chosen in the save dialog");
  }
  EXPECT_EQ(read_file(sunday), sunday_before);
  EXPECT_EQ(read_file(opened), opened_before);

  // The in-run list keeps the newest files; the oldest go.
  session::PackagePlaces places;
  // No picks at all, so the remembered list alone decides.
  PickedPaths none;
  // The library is placed beside the files below, so they are not refused for lying inside it.
  session::OwnPlaces own{root / "Library", {}};
  places.remember(sunday);
  // With sunday this makes kRemembered + 1 files, one too many, so sunday drops out and 0.kivo
  // becomes the oldest one left. These files do not exist on disk, and the destination is accepted
  // all the same.
  for (std::size_t i = 0; i < session::PackagePlaces::kRemembered; ++i) places.remember(root / fmt::format("{}.kivo", i));
  EXPECT_FALSE(places.export_dest(none, own, sunday.string()));
  EXPECT_TRUE(places.export_dest(none, own, (root / "0.kivo").string()));
}

TEST(SessionPackageRules, ExclusionsMethodsLevelsAndTimes) {
  using session::is_excluded_library_path;
  // The folder itself is left out as well as what lies in it. The names are compared whole, by
  // case and from the library root, so CacheNotes.txt, media/cache and Songs/Backups stay in.
  for (const char* out : {"Backups/a.kivo", "Bibles/KJV.json", "Media/Cache/x.png", "Media/Cache"})
    EXPECT_TRUE(is_excluded_library_path(out)) << out;
  for (const char* in : {"Media/CacheNotes.txt", "media/cache/x", "Media/x/Cache/y", "Backups.txt", "Songs/Backups/a",
                         "bookmarks.json", "backups/a"})
    EXPECT_FALSE(is_excluded_library_path(in)) << in;

  for (const char* stored : {"Photo.JPG", "clip.WebM", "a.jpeg", "b.png", "c.gif", "d.webp", "e.mp4", "f.MOV", "g.mp3",
                             "h.m4a", "i.aac", "j.flac", "library/Media/x.y.jpg", "icon.png"})
    EXPECT_TRUE(session::session_zip_options(stored, 6).stored) << stored;
  // Only the last extension counts, so archive.jpg.txt is deflated, and a name that is nothing but
  // .jpg has no extension. Bytes that are not valid UTF-8 must be handled too. The level passed in
  // comes back unchanged.
  for (const char* deflated : {"song.txt", "data.json", "README", ".jpg", "archive.jpg.txt", "x.jpgx", "manifest.json",
                               "weird.\xff\xfe"})
    EXPECT_EQ(session::session_zip_options(deflated, 6).level, 6) << deflated;

  using namespace std::chrono;
  // The cast keeps full precision only where system_clock ticks in nanoseconds; a coarser clock
  // would lose the 7 ns of the last case.
  auto at = [](std::int64_t ns) { return system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(ns))); };
  // The fraction is left out when it is zero and otherwise takes the fewest of 3, 6 or 9 digits
  // that hold it exactly: 120 ms gives .120, 123 microseconds .000123 and 7 ns .000000007.
  EXPECT_EQ(session::rfc3339_utc(at(0)), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(session::rfc3339_utc(at(1'700'000'000'120'000'000)), "2023-11-14T22:13:20.120+00:00");
  EXPECT_EQ(session::rfc3339_utc(at(1'700'000'000'000'123'000)), "2023-11-14T22:13:20.000123+00:00");
  EXPECT_EQ(session::rfc3339_utc(at(1'700'000'000'000'000'007)), "2023-11-14T22:13:20.000000007+00:00");
}

}  // namespace
