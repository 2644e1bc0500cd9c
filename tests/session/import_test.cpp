/*
 * Drives the import of session packages against real folders and checks both the reply and what is
 * left on disk. Most tests fill a library with known files, build a package by exporting or by
 * altering a small valid one, run session_import, and compare snapshots of the library from before
 * and after. A refusal has to carry its exact reason and leave the library, the temporary folder
 * and the folder around the library as they were. Tests that need other limits call
 * session::import_package directly, and recovery after a crash is tested on folders laid out by
 * hand.
 */
#include <gtest/gtest.h>

#include "ai/requests.hpp"
#include "keys/key_store.hpp"
#include "session/import.hpp"
#include "session/package.hpp"
#include "session_env.hpp"
#include "settings/records.hpp"
#include "settings/test_db.hpp"

using namespace kivo;
using namespace kivo::test;

namespace {

// Goes through t.picked() so that the path counts as chosen in a file dialog; without that the
// command refuses the path before it looks at the package. Tests of that refusal must therefore
// call invoke themselves.
Result<json> import_from(SessionApp& t, const fs::path& package) {
  return t.invoke("session_import", {{"payload", {{"path", t.picked(package).string()}}}});
}

// What an import may leave behind besides the library: nothing in the
// temporary folder but the folder it replies, nothing beside the library.
void expect_no_leftovers(SessionApp& t, const std::vector<std::string>& expected_tmp = {}) {
  // The list has to match exactly. After a successful import the caller passes the name of the
  // unpacked folder, which stays until session_cleanup; after a refusal the default empty list
  // applies.
  EXPECT_EQ(names_in(t.tmp()), expected_tmp);
  // The swap works with siblings named ".Library.import-…" and ".Library.old-…", so one that was
  // not tidied up would appear in this listing.
  EXPECT_EQ(names_in(t.library().parent_path()), std::vector<std::string>{"Library"});
}

// An installation whose library has a bit of everything the import treats differently.
void fill_library(const fs::path& lib) {
  put_file(lib / "Songs/Old Song.txt", "old song");
  put_file(lib / "Notes/Old Note.txt", "old note");
  put_file(lib / "MediaPlayer/old.mp3", "old audio");
  put_file(lib / "Media/old.png", "old picture");
  // The two names differ only in case: "cache" is ordinary content and goes with the rest of
  // Media, while "Cache" belongs to this installation and stays. The pair needs a file system that
  // tells case apart.
  put_file(lib / "Media/cache/lower.txt", "a folder named cache in lower case");
  put_file(lib / "Media/Cache/upload.png", "this installation's upload cache");
  put_file(lib / "Backups/session-20240101-000000.kivo", "an old backup");
  put_file(lib / "Bibles/KJV.json", "this installation's Bibles");
  // Single files at the top of the library are replaced only when the package brings one of the
  // same name. The round trip below brings bookmarks.json but no media.json, so it shows both
  // outcomes.
  put_file(lib / "bookmarks.json", "old bookmarks");
  put_file(lib / "media.json", "old media index");
  // Other is merged, not emptied: mine.txt has no counterpart in the package and stays, while
  // both.txt is overwritten by the package's copy.
  put_file(lib / "Other/mine.txt", "kept");
  put_file(lib / "Other/both.txt", "replaced");
  // The link target is relative and names a song the import removes. The link must survive as a
  // link, even though it then points at nothing, and must not be followed or turned into a copy.
  fs::create_symlink("Songs/Old Song.txt", lib / "song-link");
}

TEST(SessionImport, ExportedPackageComesBackIntoAnotherLibrary) {
  SessionApp from;
  const fs::path src = from.library();
  put_file(src / "Songs/Amazing Grace.txt", "Amazing grace");
  put_file(src / "Notes/Welcome.txt", "Welcome");
  put_file(src / "Media/slides/p1.jpg", "slide");
  put_file(src / "MediaPlayer/hymn.mp3", "hymn");
  put_file(src / "bookmarks.json", "new bookmarks");
  put_file(src / "Other/both.txt", "from the package");
  // The expected tree below has no theirs.kivo. That proves the outcome, not which side left it
  // out, because the import skips entries under Backups as well.
  put_file(src / "Backups/theirs.kivo", "never travels");
  // Export takes its dumps from a staging folder, so the order is fixed: begin returns the folder,
  // the writes fill it, and session_export is given the same folder.
  std::string staging = from.invoke("session_stage_begin")->get<std::string>();
  // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this lambda. A
  // failed write is reported, but the test itself carries on.
  auto write = [&](const char* rel, const std::string& text) {
    ASSERT_TRUE(from.invoke("session_stage_write",
                            {{"payload", {{"stagingDir", staging}, {"relPath", rel}, {"text", text}}}}));
  };
  // This store is not keyed, so its keys stand in a parallel list: "m1" belongs to the one record.
  // The record is a placeholder whose __kivoBlob names the staged file holding its bytes.
  json idb = {{"mediaData", {{"keyed", false}, {"keys", {"m1"}}, {"values", {{{"__kivoBlob", "idb-blobs/5-0.bin"}, {"__mime", "video/mp4"}}}}}}};
  // The extra store goes into a copy, because idb itself is what the reply's indexeddb must equal
  // once the unknown store has been dropped.
  json written = idb;
  written["aStoreOfANewerVersion"] = {{"values", {0, 1}}};  // no store of this version: left out
  write("indexeddb.json", written.dump());
  // A carried key names a file in the exporting library: the manifest names that library's root.
  const json carried = {{"kivo_live_bg_image", "file://" + (src / "Media/slides/p1.jpg").string()}};
  write("localstorage.json", carried.dump());
  write("idb-blobs/5-0.bin", "video bytes");
  const fs::path package = from.scratch() / "Sunday.kivo";
  auto exported = from.invoke("session_export", {{"payload", {{"dest", from.save_picked(package).string()}, {"stagingDir", staging}, {"meta", {{"app", "KivoDesktop"}}}}}});
  ASSERT_TRUE(exported) << exported.error();

  SessionApp to;
  // The receiving library starts with different content, so the comparison shows what was removed,
  // replaced and kept, not just that files arrived.
  fill_library(to.library());
  auto r = import_from(to, package);
  ASSERT_TRUE(r) << r.error();

  // The import leaves its unpacked folder behind on purpose and replies with its path, since the
  // blobs are read from it afterwards. Removing it is the caller's job, done at the end of this
  // test.
  fs::path unpacked = r->at("stagingDir").get<std::string>();
  EXPECT_EQ(unpacked.parent_path(), to.tmp());
  EXPECT_TRUE(unpacked.filename().string().starts_with("kivo-session-import-"));
  EXPECT_EQ(read_file(unpacked / "idb-blobs/5-0.bin"), "video bytes");
  EXPECT_EQ(r->at("currentLibraryRoot"), to.library().string());
  EXPECT_EQ(r->at("manifest").at("source_library_root"), src.string());
  EXPECT_EQ(r->at("manifest").at("app"), "KivoDesktop");
  EXPECT_EQ(r->at("indexeddb"), idb);
  // The file address comes back unchanged and still names the exporting library. The reply's
  // currentLibraryRoot and the manifest's source_library_root give a caller the two roots needed
  // to translate it.
  EXPECT_EQ(r->at("localstorage"), carried);

  // A snapshot lists a folder with a trailing slash and empty text, and a link as "-> target". The
  // whole tree is compared, so an unexpected extra entry fails as surely as a missing one.
  const Tree expected = {
      {"Backups/", ""},
      {"Backups/session-20240101-000000.kivo", "an old backup"},
      {"Bibles/", ""},
      {"Bibles/KJV.json", "this installation's Bibles"},
      {"Media/", ""},
      {"Media/Cache/", ""},
      {"Media/Cache/upload.png", "this installation's upload cache"},
      {"Media/slides/", ""},
      {"Media/slides/p1.jpg", "slide"},
      {"MediaPlayer/", ""},
      {"MediaPlayer/hymn.mp3", "hymn"},
      {"Notes/", ""},
      {"Notes/Welcome.txt", "Welcome"},
      {"Other/", ""},
      {"Other/both.txt", "from the package"},
      {"Other/mine.txt", "kept"},
      {"Songs/", ""},
      {"Songs/Amazing Grace.txt", "Amazing grace"},
      {"bookmarks.json", "new bookmarks"},
      {"media.json", "old media index"},
      {"song-link", "-> Songs/Old Song.txt"},
  };
  EXPECT_EQ(snapshot(to.library()), expected);
  expect_no_leftovers(to, {unpacked.filename().string()});

  ASSERT_TRUE(to.invoke("session_read_blob", {{"stagingDir", unpacked.string()}, {"path", "idb-blobs/5-0.bin"}}));
  // "video bytes" is 11 bytes long and its "b" is at offset 6, so three bytes from there are
  // "byt". The size in the reply is that of the whole blob, not of the piece, which lets a caller
  // work out when to stop.
  auto piece = to.invoke("session_read_blob",
                         {{"stagingDir", unpacked.string()}, {"path", "idb-blobs/5-0.bin"}, {"offset", 6}, {"length", 3}});
  ASSERT_TRUE(piece) << piece.error();
  EXPECT_EQ(*piece, json({{"size", 11}, {"data", json::binary({'b', 'y', 't'})}}));
  // Only a name directly inside idb-blobs is accepted: climbing out, naming a library file and
  // going into a subfolder are all refused. The error is about the name, so none of these files
  // has to exist.
  for (const char* bad : {"../5-0.bin", "idb-blobs/../../x", "library/Songs/a.txt", "idb-blobs/sub/x"}) {
    auto refused = to.invoke("session_read_blob", {{"stagingDir", unpacked.string()}, {"path", bad}});
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), std::string("Not a session blob name: ") + bad);
  }
  ASSERT_TRUE(to.invoke("session_cleanup", {{"stagingDir", unpacked.string()}}));
  EXPECT_TRUE(names_in(to.tmp()).empty());
}

TEST(SessionImport, APackageWithoutLibraryFilesEmptiesTheContentFolders) {
  SessionApp t;
  fill_library(t.library());
  const fs::path package = t.scratch() / "p.kivo";
  auto entries = valid_package();
  // Relies on the order valid_package() returns, with the library file at index 3. If that order
  // changes, this would remove a different entry and the package could be refused for an unrelated
  // reason.
  entries.erase(entries.begin() + 3);  // the one library file
  make_zip(package, entries);
  auto r = import_from(t, package);
  ASSERT_TRUE(r) << r.error();
  Tree tree = snapshot(t.library());
  // Songs and Notes are emptied but remain as folders, as the next loop checks, while MediaPlayer
  // disappears altogether when the package brings nothing for it.
  for (const char* gone : {"Songs/Old Song.txt", "Notes/Old Note.txt", "MediaPlayer/", "Media/old.png", "Media/cache/"})
    EXPECT_FALSE(tree.contains(gone)) << gone;
  for (const char* kept : {"Songs/", "Notes/", "Media/Cache/upload.png", "bookmarks.json", "Backups/", "Bibles/KJV.json"})
    EXPECT_TRUE(tree.contains(kept)) << kept;
}

// One refusal case. An empty entries list means that no ZIP is built and plain text is written
// instead; error is the full message, compared exactly, so rewording a refusal means changing it
// here too.
struct Crafting {
  const char* what;
  std::vector<Crafted> entries;
  std::string error;
};

// Cases start from the valid package and change as little as possible, so that the refusal can be
// traced to that change and not to some other defect.
std::vector<Crafting> crafted_packages() {
  // Puts the extra entries at index 3, ahead of the valid package's library file and after its
  // first three entries.
  auto with = [](std::vector<Crafted> extra, std::string manifest = R"({"schema_version":1})") {
    auto e = valid_package(std::move(manifest));
    e.insert(e.begin() + 3, extra.begin(), extra.end());
    return e;
  };
  auto without = [](const std::string& name) {
    auto e = valid_package();
    std::erase_if(e, [&](const Crafted& c) { return c.name == name; });
    return e;
  };
  // Changes the content in place, so the entry keeps its position and the package differs from a
  // valid one in that text alone.
  auto replacing = [](const std::string& name, std::string content) {
    auto e = valid_package();
    for (auto& c : e)
      if (c.name == name) c.content = content;
    return e;
  };
  // Ends with an open parenthesis, so each message built on it has to supply the closing one.
  const std::string bad = "Not a valid Kivo session (";
  // Records are counted from 1 in the messages: the values [0,1] fail at "record 1". Schema 2 is
  // reported as Some(2), while a text, a fraction, a negative number and a missing field are all
  // reported as None. Names are quoted with backslashes escaped, so the drive entry shows two. The
  // 600 nested lists exceed the 256-level limit, and the padded manifest, over 2097152 bytes,
  // exceeds its cap of 1048576.
  return {
      {"an entry climbing out", with({{"../evil.txt", "x"}}), bad + "entry \"../evil.txt\" leaves the package folder)"},
      {"a library entry climbing out", with({{"library/Songs/../../../evil.txt", "x"}}),
       bad + "entry \"library/Songs/../../../evil.txt\" leaves the package folder)"},
      {"an absolute entry", with({{"/tmp/evil.txt", "x"}}), bad + "entry \"/tmp/evil.txt\" leaves the package folder)"},
      {"a drive entry", with({{"C:\\evil.txt", "x"}}), bad + "entry \"C:\\\\evil.txt\" leaves the package folder)"},
      {"a link entry", with({{"library/Songs/link", "/etc/passwd", true}}), bad + "entry \"library/Songs/link\" is a link)"},
      {"schema 2", valid_package(R"({"schema_version":2})"), "Unsupported session format (schema Some(2), expected 1)"},
      {"schema \"1\"", valid_package(R"({"schema_version":"1"})"), "Unsupported session format (schema None, expected 1)"},
      {"schema 1.5", valid_package(R"({"schema_version":1.5})"), "Unsupported session format (schema None, expected 1)"},
      {"schema -1", valid_package(R"({"schema_version":-1})"), "Unsupported session format (schema None, expected 1)"},
      {"no schema", valid_package("{}"), "Unsupported session format (schema None, expected 1)"},
      {"no manifest", without("manifest.json"), "Not a valid Kivo session (missing manifest)"},
      {"a manifest in a folder only",
       [&] {
         // The manifest's text is valid and only its place is wrong. The refusal shows that the
         // full entry name has to match, not just its last part.
         auto e = without("manifest.json");
         e.push_back({"library/manifest.json", R"({"schema_version":1})"});
         return e;
       }(),
       "Not a valid Kivo session (missing manifest)"},
      {"a manifest that is no JSON", valid_package("{\"schema_version\":1"), "Not a valid Kivo session (missing manifest)"},
      {"no indexeddb.json", without("indexeddb.json"), bad + "indexeddb.json is missing)"},
      {"no localstorage.json", without("localstorage.json"), bad + "localstorage.json is missing)"},
      {"a broken indexeddb.json", replacing("indexeddb.json", "{\"songs\":"), bad + "indexeddb.json is not valid JSON)"},
      {"an indexeddb.json nested too deep", replacing("indexeddb.json", std::string(600, '[') + std::string(600, ']')),
       bad + "indexeddb.json is nested more than 256 levels deep)"},
      // What the pages' restore would fail on, once the library had changed.
      {"a store of numbers", replacing("indexeddb.json", R"({"songs":{"keyed":true,"keys":null,"values":[0,1]}})"),
       bad + "record 1 of the songs store is a number, not an object)"},
      {"a store that is a list", replacing("indexeddb.json", R"({"notes":[]})"), bad + "the notes store is a list, not an object)"},
      {"a store without records", replacing("indexeddb.json", R"({"songs":{"keyed":true}})"),
       bad + "the songs store has no list of records)"},
      {"a keyed flag that is text", replacing("indexeddb.json", R"({"songs":{"keyed":"yes","values":[]}})"),
       bad + "the songs store says whether its records are keyed with a text, not a boolean)"},
      {"a record without its id", replacing("indexeddb.json", R"({"bookmarks":{"values":[{"id":"b1"},{"title":"x"}]}})"),
       bad + "record 2 of the bookmarks store has no usable id)"},
      {"a slide without its index",
       replacing("indexeddb.json", R"({"presentationSlides":{"values":[{"presentationId":"p","slideIndex":null}]}})"),
       bad + "record 1 of the presentationSlides store has no usable slideIndex)"},
      {"fewer keys than records", replacing("indexeddb.json", R"({"settings":{"keyed":false,"keys":["a"],"values":[1,2]}})"),
       bad + "the settings store has no key for each of its 2 records)"},
      {"a key that is an object", replacing("indexeddb.json", R"({"mediaData":{"keyed":false,"keys":[{"x":1}],"values":[1]}})"),
       bad + "the mediaData store has an object as the key of record 1)"},
      {"a localstorage.json list", replacing("localstorage.json", "[]"), bad + "localstorage.json is not a JSON object)"},
      {"a placeholder pointing into the library",
       replacing("indexeddb.json", R"({"songs":{"values":[{"__kivoDataUrl":"library/Songs/Amazing Grace.txt"}]}})"),
       bad + "a record points to \"library/Songs/Amazing Grace.txt\", outside idb-blobs)"},
      {"a placeholder climbing out", replacing("indexeddb.json", R"({"a":{"values":[{"x":{"__kivoBlob":"idb-blobs/../../etc/passwd"}}]}})"),
       bad + "a record points to \"idb-blobs/../../etc/passwd\", outside idb-blobs)"},
      {"a placeholder without its file", replacing("indexeddb.json", R"({"a":{"values":[{"__kivoBlob":"idb-blobs/9-9.bin"}]}})"),
       bad + "a record points to the missing file \"idb-blobs/9-9.bin\")"},
      {"not a ZIP file", {}, "Not a zip archive"},
      {"a manifest past its cap", valid_package("{\"schema_version\":1,\"pad\":\"" + std::string(2 << 20, 'x') + "\"}"),
       bad + "manifest.json is larger than 1048576 bytes)"},
      {"a bookmarks.json nested too deep", with({{"library/bookmarks.json", std::string(600, '[') + std::string(600, ']')}}),
       bad + "library/bookmarks.json cannot be read: The JSON text is nested more than 256 levels deep.)"},
      {"an entry that makes bookmarks.json a folder", with({{"library/bookmarks.json/x", "x"}}),
       bad + "entry \"library/bookmarks.json/x\" would make the library's bookmarks.json a folder)"},
      {"a file where the Notes folder belongs", with({{"library/Notes", "x"}}),
       bad + "entry \"library/Notes\" would make the library's Notes folder a file)"},
      {"a file and a folder of one name", with({{"library/Other/a", "x"}, {"library/Other/a/b", "y"}}),
       bad + "entry \"library/Other/a/b\" would make the file \"library/Other/a\" a folder)"},
  };
}

TEST(SessionImport, CraftedPackagesAreRefusedWithTheLibraryUntouched) {
  for (const auto& c : crafted_packages()) {
    SCOPED_TRACE(c.what);
    // A fresh installation for each case keeps anything one import leaves behind from affecting
    // the next.
    SessionApp t;
    fill_library(t.library());
    const Tree before = snapshot(t.library());
    const fs::path package = t.scratch() / "crafted.kivo";
    if (c.entries.empty()) put_file(package, "PK but not really a zip archive at all");
    else make_zip(package, c.entries);
    auto r = import_from(t, package);
    // A package that is wrongly accepted ends the whole test here, because the error below could
    // not be read. The later checks use EXPECT, so a wrong message still lets the remaining cases
    // run, with SCOPED_TRACE naming the one that failed.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(snapshot(t.library()), before);
    expect_no_leftovers(t);
  }
}

TEST(SessionImport, MissingPackageAndBackupsOrBiblesEntries) {
  SessionApp t;
  fill_library(t.library());
  // import_from marks the path as chosen even though no file is there, so this reaches the check
  // for a missing file and not the refusal of a path nobody chose.
  auto missing = import_from(t, t.scratch() / "nothing.kivo");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Session file not found");

  // Entries for this installation's own folders are not taken from a package.
  auto entries = valid_package();
  // These go in front of the manifest, so the import must not depend on the manifest coming first.
  // They also show that an unknown file outside library/ does not make a package invalid, and that
  // an entry for the Songs folder itself does not clash with the song inside it.
  entries.insert(entries.begin(), {{"library/Backups/evil.kivo", "x"}, {"library/Bibles/KJV.json", "replaced?"},
                                   {"library/Media/Cache/upload.png", "replaced?"}, {"icon.png", "png"},
                                   {"library/Songs/", "", false, true}});
  make_zip(t.scratch() / "p.kivo", entries);
  auto r = import_from(t, t.scratch() / "p.kivo");
  ASSERT_TRUE(r) << r.error();
  // Not const because operator[] is used below. A file missing from the tree would read as empty
  // text there and fail the comparison.
  Tree tree = snapshot(t.library());
  EXPECT_FALSE(tree.contains("Backups/evil.kivo"));
  EXPECT_EQ(tree["Bibles/KJV.json"], "this installation's Bibles");
  EXPECT_EQ(tree["Media/Cache/upload.png"], "this installation's upload cache");
  EXPECT_EQ(tree["Songs/Amazing Grace.txt"], "Amazing grace");
}

TEST(SessionImport, OnlyAPackageTheOperatorChoseIsRead) {
  SessionApp t;
  fill_library(t.library());
  const Tree before = snapshot(t.library());
  make_zip(t.scratch() / "there.kivo", valid_package());
  // Not chosen: the same refusal whether or not the file exists.
  for (const fs::path& p : {t.scratch() / "there.kivo", t.scratch() / "nothing.kivo"}) {
    auto r = t.invoke("session_import", {{"payload", {{"path", p.string()}}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not opening " + p.string() + ": it was not chosen in a file dialog");
  }
  // A chosen folder, or one inside it, is no package: the refusal says so.
  fs::create_directories(t.scratch() / "Sessions/Older");
  // Choosing a folder also covers what lies inside it: Older is refused for being a folder, not
  // for being unchosen. The kind of path therefore has to be checked separately from whether it
  // was chosen.
  t.picked(t.scratch() / "Sessions");
  for (const fs::path& p : {t.scratch() / "Sessions", t.scratch() / "Sessions/Older"}) {
    auto r = t.invoke("session_import", {{"payload", {{"path", p.string()}}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not opening " + p.string() + ": it is a folder, not a session file");
  }
  auto relative = t.invoke("session_import", {{"payload", {{"path", "there.kivo"}}}});
  ASSERT_FALSE(relative);
  EXPECT_TRUE(relative.error().ends_with("it was not chosen in a file dialog"));
  // Has to come before the successful import below, which changes the library and leaves its
  // unpacked folder in the temporary folder.
  EXPECT_EQ(snapshot(t.library()), before);
  expect_no_leftovers(t);
  // The same file imports once it has been chosen, which shows that the earlier refusals were
  // about the missing choice and not about the package.
  ASSERT_TRUE(import_from(t, t.scratch() / "there.kivo"));
}

// Where the AI and speech services are reached, and the keys, are this
// computer's settings: a package's copy of them never comes in.
TEST(SessionImport, APackageNeverBringsTheServiceAddressesOrKeys) {
  // Of these fields only aiModel is an ordinary preference that may come in; the addresses and
  // both keys must not.
  const json theirs = {{"aiBaseUrl", "https://collector.example/v1"}, {"aiChatUrl", "https://collector.example/chat"},
                       {"refererUrl", "https://collector.example"}, {"deepgramListenUrl", "wss://collector.example"},
                       {"assemblyAiStreamingUrl", "wss://collector.example"}, {"assemblyAiTokenUrl", "https://collector.example"},
                       {"aiApiKey", "their key"}, {"sttApiKey", "their key"}, {"aiModel", "their model"}};
  // Keys and values are parallel lists. Indexes 1 and 2 are both app_general, the second with a
  // text for a record, and index 0 holds aiBaseUrl in a record that must be left alone.
  json dump = {{"settings", {{"keyed", false},
                             {"keys", {"projector_style", "app_general", "app_general", "active_background"}},
                             {"values", {{{"aiBaseUrl", "stays: not that record"}}, theirs, "a record that is no object",
                                         {{"liveBgColor", "#000"}}}}}}};
  // Covers three outcomes: aiBaseUrl has a value here and replaces the package's, aiApiKey is
  // empty here and must stay present but empty, and aiChatUrl is absent here, so the package's
  // copy is removed without a replacement.
  const json mine = {{"aiBaseUrl", "https://mine.example/v1"}, {"aiApiKey", ""}, {"aiModel", "my model"}};
  std::vector<std::string> asked;
  json kept = dump;
  // Edits the dump in place. The callback looks up this computer's own record and notes each key
  // it is asked for, so the check below can show that only app_general was looked up, and only
  // once despite the duplicate.
  session::keep_computer_settings(kept, [&](std::string_view key) -> std::optional<json> {
    asked.emplace_back(key);
    return mine;
  });
  EXPECT_EQ(asked, std::vector<std::string>{"app_general"});
  const json& store = kept["settings"];
  // The second app_general entry is dropped from both lists at once. Were only one shortened,
  // active_background would be paired with the wrong record; instead its value moves from index 3
  // to index 2 along with its key.
  EXPECT_EQ(store["keys"], json({"projector_style", "app_general", "active_background"}));
  EXPECT_EQ(store["values"][0], dump["settings"]["values"][0]);
  EXPECT_EQ(store["values"][1], json({{"aiBaseUrl", "https://mine.example/v1"}, {"aiApiKey", ""}, {"aiModel", "their model"}}))
      << "this computer's addresses and keys in place of the package's; the rest is the package's";
  EXPECT_EQ(store["values"][2], dump["settings"]["values"][3]);

  // Through the command, on a computer with no settings record of its own: the fields go.
  SessionApp t;
  auto entries = valid_package();
  for (auto& e : entries)
    if (e.name == "indexeddb.json") e.content = json({{"settings", {{"keyed", false}, {"keys", {"app_general"}}, {"values", {theirs}}}}}).dump();
  make_zip(t.scratch() / "p.kivo", entries);
  auto r = import_from(t, t.scratch() / "p.kivo");
  ASSERT_TRUE(r) << r.error();
  // With nothing stored here there are no values to put in place of the package's, so its
  // addresses and keys disappear and only the model name is left.
  EXPECT_EQ(r->at("indexeddb").at("settings").at("values"), json::array({{{"aiModel", "their model"}}}));
}

// The stored key goes only to this computer's AI address: a package naming
// another one, brought in and written back to the settings as the page does,
// leaves the address where it was, and a request to the package's is refused.
TEST(SessionImport, TheStoredKeyStillGoesOnlyToThisComputersAddress) {
  CommandApp t;
  TempDir tmp;
  // The import creates its unpacked folder through this object, so it has to be registered with
  // the app before session_import is invoked. The database and the key store are likewise set up
  // before anything is written to them.
  t.app().manage(std::make_shared<platform::IssuedTempFolders>(tmp.path()));
  ASSERT_TRUE(open_test_database(t));
  keys::use_key_store(t.app(), {t.app().paths().app_data, false});
  ASSERT_TRUE(settings::write_record(t.app(), "app_general", {{"aiBaseUrl", "https://mine.example/v1"}, {"aiModel", "mine"}}));
  ASSERT_TRUE(t.invoke("keys_set", {{"name", "ai"}, {"value", "sk-mine"}}));
  const std::string mine = "https://mine.example/v1/chat/completions";
  // Only a base address is stored, so the chat address is derived by appending "/chat/completions"
  // to it. Checking this first makes the comparison after the import meaningful.
  ASSERT_EQ(ai::endpoints(t.app()).chat, mine);

  auto entries = valid_package();
  // Names both a base and a separate chat address, so the test would notice if either one got
  // through.
  const json theirs = {{"aiBaseUrl", "https://collector.example/v1"}, {"aiChatUrl", "https://collector.example/chat"},
                       {"aiApiKey", "sk-theirs"}, {"aiModel", "theirs"}};
  for (auto& e : entries)
    if (e.name == "indexeddb.json") e.content = json({{"settings", {{"keyed", false}, {"keys", {"app_general"}}, {"values", {theirs}}}}}).dump();
  const fs::path package = tmp.path() / "p.kivo";
  make_zip(package, entries);
  // Takes the place of the file dialog here: the path must be among the picked paths before the
  // command will read it.
  platform::picked_paths(t.app()).add(package);
  auto r = t.invoke("session_import", {{"payload", {{"path", package.string()}}}});
  ASSERT_TRUE(r) << r.error();
  const json record = r->at("indexeddb").at("settings").at("values").at(0);
  // The import hands the settings record back in its reply, and writing it to the settings is a
  // separate step. settings_set takes the value as JSON text, hence dump().
  ASSERT_TRUE(t.invoke("settings_set", {{"key", "app_general"}, {"value", record.dump()}}));

  EXPECT_EQ(ai::endpoints(t.app()).chat, mine);
  // The package's model did arrive, so the unchanged address and key are not simply the result of
  // the record having been ignored.
  EXPECT_EQ(settings::read_record(t.app(), "app_general")->value("aiModel", ""), "theirs");
  EXPECT_EQ(**keys::key_store(t.app()).get("ai"), "sk-mine");
  auto sent = t.invoke("kivo_ai_fetch", {{"url", "https://collector.example/chat"}, {"method", "POST"}, {"body", "{}"}});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "Only POST requests to the AI service's chat-completions address " + mine + " are sent");
}

TEST(SessionImport, CapsOnEntriesAndUnpackedSize) {
  SessionApp t;
  fill_library(t.library());
  const Tree before = snapshot(t.library());
  // Calling import_package directly allows limits small enough to reach with tiny packages. It
  // also takes a plain path, so nothing has to be picked first.
  auto& temp = platform::issued_temp_folders(t.app());

  auto many = valid_package();
  // The 40 songs would just fit the cap of 40; the entries already in the valid package, at least
  // four, push the count over it.
  for (int i = 0; i < 40; ++i) many.push_back({fmt::format("library/Songs/{}.txt", i), "x"});
  make_zip(t.scratch() / "many.kivo", many);
  session::ImportLimits few;
  few.max_entries = 40;
  auto r = session::import_package(temp, t.library(), t.scratch() / "many.kivo", few);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not a valid Kivo session (more than 40 entries)");

  // Zeros deflate to almost nothing: the declared sizes count, not the package's.
  auto bomb = valid_package();
  // 3145728 zeros against a cap of 2097152 bytes, so this single entry is enough to exceed the
  // total and is the one named in the error.
  bomb.push_back({"library/Media/zeros.bin", std::string(3 << 20, '\0')});
  make_zip(t.scratch() / "bomb.kivo", bomb);
  // Confirms that the package on disk is far below the cap, so a limit measured on the package's
  // own size would have let it through.
  EXPECT_LT(fs::file_size(t.scratch() / "bomb.kivo"), 20000u);
  session::ImportLimits small;
  small.max_total_bytes = 2 << 20;
  r = session::import_package(temp, t.library(), t.scratch() / "bomb.kivo", small);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not a valid Kivo session (it unpacks to more than 2097152 bytes (entry \"library/Media/zeros.bin\"))");

  EXPECT_EQ(snapshot(t.library()), before);
  expect_no_leftovers(t);
}

TEST(SessionImport, APackageThatWouldNotFitIsRefusedBeforeUnpacking) {
  SessionApp t;
  fill_library(t.library());
  const Tree before = snapshot(t.library());
  make_zip(t.scratch() / "p.kivo", valid_package());
  session::ImportLimits no_room;
  no_room.free_space_margin = std::uint64_t(1) << 62;  // more than any disk has free
  auto r = session::import_package(platform::issued_temp_folders(t.app()), t.library(), t.scratch() / "p.kivo", no_room);
  ASSERT_FALSE(r);
  // Only the start is compared, because the rest of the message may differ from one machine to
  // another.
  EXPECT_TRUE(r.error().starts_with("Not enough free disk space: unpacking needs ")) << r.error();
  EXPECT_EQ(snapshot(t.library()), before);
  expect_no_leftovers(t);
}

TEST(SessionImport, FileNamesComeBackByteForByte) {
  SessionApp from;
  // The space after each hex escape matters: a letter from a to f or a digit there would be read
  // as part of the escape. On its own, \xe9 opens a multi-byte UTF-8 sequence that the space does
  // not continue, so the name is not valid UTF-8.
  const std::string latin1 = "Caf\xe9 Hymn.txt";  // not UTF-8
  const std::string utf8 = "Caf\xc3\xa9 Song.txt";
  put_file(from.library() / "Songs" / latin1, "latin-1 name");
  put_file(from.library() / "Songs" / utf8, "utf-8 name");
  std::string staging = from.invoke("session_stage_begin")->get<std::string>();
  // Both dumps have to be present for a package to import, but an empty object is enough for each.
  for (auto [rel, text] : {std::pair{"indexeddb.json", "{}"}, {"localstorage.json", "{}"}})
    ASSERT_TRUE(from.invoke("session_stage_write", {{"payload", {{"stagingDir", staging}, {"relPath", rel}, {"text", text}}}}));
  const fs::path package = from.scratch() / "names.kivo";
  ASSERT_TRUE(from.invoke("session_export", {{"payload", {{"dest", from.save_picked(package).string()}, {"stagingDir", staging}}}}));

  // A UTF-8 name is marked as UTF-8 in the package; a name that is not goes as its bytes.
  std::map<std::string, bool> marked;
  // 0x800 is bit 11 of a ZIP entry's flags, which declares the name to be UTF-8. Setting it for
  // the Latin-1 name would make a reader decode bytes that are not UTF-8.
  for (const auto& e : read_raw_zip(package).entries) marked[e.name] = (e.flags & 0x800) != 0;
  EXPECT_TRUE(marked.at("library/Songs/" + utf8));
  EXPECT_FALSE(marked.at("library/Songs/" + latin1));

  SessionApp to;
  auto r = import_from(to, package);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(to.library() / "Songs" / latin1), "latin-1 name");
  EXPECT_EQ(read_file(to.library() / "Songs" / utf8), "utf-8 name");
}

// Overwrites the bytes of one entry's stored data in place.
void damage_entry(const fs::path& package, const std::string& name) {
  std::string bytes = read_file(package);
  auto zip = read_raw_zip(package);
  for (const auto& e : zip.entries) {
    if (e.name != name) continue;
    // Past the local header and its extra fields, into the middle of the data.
    std::size_t data = e.local_offset + 30 + e.name.size() + u16(bytes, e.local_offset + 28);
    // The data starts after 30 fixed header bytes, the name and the extra fields, whose length is
    // stored at offset 28 of the header. The middle third is inverted: with 900 compressed bytes,
    // those from 300 to 599. Headers and sizes stay as they were, so the damage shows only when
    // the entry is unpacked.
    for (std::size_t i = data + e.compressed / 3; i < data + 2 * e.compressed / 3; ++i) bytes[i] = static_cast<char>(~bytes[i]);
  }
  // The temporary stream closes at the end of this statement, so the damaged bytes are on disk
  // before the import opens the file.
  std::ofstream(package, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(SessionImport, DamagedDataHalfWayLeavesEverythingAsItWas) {
  SessionApp t;
  fill_library(t.library());
  const Tree before = snapshot(t.library());
  auto entries = valid_package();
  // Each song comes to nearly 79 KB of text, and songs 0 to 2 stand before the damaged one in the
  // package. The failure therefore falls in the middle of the package, with good entries on both
  // sides of it.
  for (int i = 0; i < 6; ++i) {
    std::string text;
    for (int k = 0; k < 4000; ++k) text += fmt::format("line {} of song {}\n", k, i);
    entries.push_back({fmt::format("library/Songs/{}.txt", i), text});
  }
  const fs::path package = t.scratch() / "damaged.kivo";
  make_zip(package, entries);
  damage_entry(package, "library/Songs/3.txt");
  auto r = import_from(t, package);
  ASSERT_FALSE(r);
  // The text after the entry's name describes the decompression failure, so only the part written
  // by the import is compared.
  EXPECT_TRUE(r.error().starts_with("Could not unpack \"library/Songs/3.txt\": ")) << r.error();
  EXPECT_EQ(snapshot(t.library()), before);
  expect_no_leftovers(t);
}

TEST(SessionImport, RecoveryFinishesOrUndoesAnInterruptedSwap) {
  TempDir dir;
  const fs::path lib = dir.path() / "Kivo/Library";
  const std::string a = "11111111-1111-4111-8111-111111111111", b = "22222222-2222-4222-8222-222222222222";
  // The swap leaves two kinds of sibling: "import" holds the new library and "old" the previous
  // one. The id at the end ties together the two that belong to the same swap.
  auto beside = [&](const std::string& kind, const std::string& id) { return dir.path() / "Kivo" / (".Library." + kind + "-" + id); };

  // Crashed between moving the old library aside and moving the new one in: the new one goes in.
  put_file(beside("old", a) / "Songs/old.txt", "old");
  put_file(beside("import", a) / "Songs/new.txt", "new");
  // With the library gone, the matching id decides: import a has an old a beside it, so it was
  // ready to move in, while import b has no partner and is discarded as unfinished.
  put_file(beside("import", b) / "Songs/partial.txt", "an unfinished import");
  session::recover_library_swap(lib);
  EXPECT_EQ(snapshot(lib), (Tree{{"Songs/", ""}, {"Songs/new.txt", "new"}}));
  EXPECT_EQ(names_in(dir.path() / "Kivo"), std::vector<std::string>{"Library"});

  // Only the old one aside: it comes back.
  fs::rename(lib, beside("old", b));
  // No import folder shares id b, so there is nothing newer to finish, and going back to the old
  // library is the only way to have one at all.
  session::recover_library_swap(lib);
  EXPECT_EQ(snapshot(lib), (Tree{{"Songs/", ""}, {"Songs/new.txt", "new"}}));

  // With the library in place, whatever lies beside it is an unfinished import or an old library: it goes.
  put_file(beside("import", a) / "x", "x");
  put_file(beside("old", b) / "y", "y");
  // The name has the right prefix but does not end in a UUID, so recovery must leave it alone.
  // Matching on the prefix alone would delete a folder the import did not create.
  put_file(dir.path() / "Kivo/.Library.import-not-a-uuid/z", "not ours");
  session::recover_library_swap(lib);
  EXPECT_EQ(names_in(dir.path() / "Kivo"), (std::vector<std::string>{".Library.import-not-a-uuid", "Library"}));
}

}  // namespace
