// Library folders and the application data folder on a real file system.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/library_paths.hpp"
#include "platform/confine.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace kivo;
using kivo::test::TempDir;

namespace {
// Paths are relative to the root and folders end in a slash, so a file in a folder's place shows
// as a difference. Directory iteration has no set order, hence the sort.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

TEST(LibraryPaths, EightPathsBelowDocuments) {
  auto p = platform::build_library_paths("/home/u/Documents");
  EXPECT_EQ(p.root, "/home/u/Documents/Kivo");
  EXPECT_EQ(p.library, "/home/u/Documents/Kivo/Library");
  EXPECT_EQ(p.songs, "/home/u/Documents/Kivo/Library/Songs");
  EXPECT_EQ(p.media, "/home/u/Documents/Kivo/Library/Media");
  EXPECT_EQ(p.notes, "/home/u/Documents/Kivo/Library/Notes");
  EXPECT_EQ(p.bibles, "/home/u/Documents/Kivo/Library/Bibles");
  EXPECT_EQ(p.bookmarks_json, "/home/u/Documents/Kivo/Library/bookmarks.json");
  EXPECT_EQ(p.media_json, "/home/u/Documents/Kivo/Library/media.json");
  // An empty documents path falls back to the current folder, so the result stays relative.
  EXPECT_EQ(platform::build_library_paths("").library, fs::path(".") / "Kivo" / "Library");
}

TEST(LibraryPaths, CreatesTheFoldersAndNoFileAndKeepsExistingContent) {
  TempDir t;
  auto p = platform::build_library_paths(t / "Documents");
  ASSERT_TRUE(platform::create_library_folders(p));
  // The whole tree is compared, so bookmarks.json and media.json, which have a path in the record,
  // must not be created here.
  EXPECT_EQ(tree(t / "Documents"), (std::vector<std::string>{"Kivo/", "Kivo/Library/", "Kivo/Library/Bibles/",
                                                             "Kivo/Library/Media/", "Kivo/Library/Notes/",
                                                             "Kivo/Library/Songs/"}));
  std::ofstream(p.songs / "Amazing Grace.txt") << "Amazing grace";
  // The second call meets folders that already exist; that counts as success and leaves their
  // content alone.
  ASSERT_TRUE(platform::create_library_folders(p));
  std::ifstream in(p.songs / "Amazing Grace.txt");
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "Amazing grace");
}

TEST(LibraryPaths, StopsAtTheFirstFolderThatCannotBeMade) {
  TempDir t;
  auto p = platform::build_library_paths(t / "Documents");
  // The library folder is made beforehand so that the file at Songs is the first obstacle met.
  fs::create_directories(p.library);
  std::ofstream(p.songs) << "not a folder";
  auto r = platform::create_library_folders(p);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  // Songs comes before these three in the order of creation, and nothing after the failure is
  // tried.
  EXPECT_FALSE(fs::exists(p.media));
  EXPECT_FALSE(fs::exists(p.notes));
  EXPECT_FALSE(fs::exists(p.bibles));
}

// A file where the library or a kind folder must be is moved aside under a dated name, with its
// bytes; the folders are made; a link to a folder elsewhere counts as the folder.
TEST(LibraryPaths, FilesInTheFoldersPlacesAreSetAsideNotDeleted) {
  TempDir t;
  auto p = platform::build_library_paths(t / "Documents");
  fs::create_directories(p.root);
  std::ofstream(p.library) << "a file called Library";
  auto moved = platform::set_aside_files_in_folder_places(p);
  ASSERT_TRUE(moved) << moved.error();
  // Only the file counts. The kind folders below it don't exist yet, and a missing folder is
  // nothing to move.
  ASSERT_EQ(moved->size(), 1u);
  EXPECT_EQ((*moved)[0].from, p.library);
  // It is renamed within its own parent, so the user finds it beside the new folder.
  EXPECT_EQ((*moved)[0].to.parent_path(), p.root);
  EXPECT_TRUE((*moved)[0].to.filename().string().starts_with("Library.not-a-folder-")) << (*moved)[0].to;
  std::ifstream kept((*moved)[0].to);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "a file called Library");
  ASSERT_TRUE(platform::create_library_folders(p));
  EXPECT_TRUE(fs::is_directory(p.bibles));

  // Songs as a dangling link and Notes as a link to a folder elsewhere.
  fs::remove_all(p.songs);
  // A dangling link looks absent to a check that follows links, yet it occupies the name and would
  // stop the folder from being made. It has to be moved like a file.
  fs::create_symlink(t / "nowhere", p.songs);
  fs::remove_all(p.notes);
  fs::create_directories(t / "elsewhere");
  fs::create_directory_symlink(t / "elsewhere", p.notes);
  moved = platform::set_aside_files_in_folder_places(p);
  ASSERT_TRUE(moved) << moved.error();
  ASSERT_EQ(moved->size(), 1u);
  EXPECT_EQ((*moved)[0].from, p.songs);
  // The link itself was moved, and it still is one; its missing target plays no part.
  EXPECT_TRUE(fs::is_symlink((*moved)[0].to));
  EXPECT_TRUE(fs::is_symlink(p.notes));
  ASSERT_TRUE(platform::create_library_folders(p));
}

TEST(LibraryPaths, OneRecordPerApplication) {
  test::TestApp app;
  app.main().call([] {});  // the window thread is running (a quick teardown could hang otherwise)
  // Each thread writes only its own slot, so the array needs no lock; it is read after all the
  // joins.
  std::array<const platform::LibraryPaths*, 8> seen{};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &platform::library_paths(app.app()); });
  for (auto& th : threads) th.join();
  // Addresses are compared, not contents: eight first calls at about the same time must share one
  // record instead of each building an equal one.
  for (auto* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(seen[0]->root, app.app().paths().documents / "Kivo");
}

TEST(LibraryPaths, AppDataFolderIsCreatedOnceAndStable) {
  TempDir t;
  AppPaths p;
  p.app_data = t / "share" / "com.kivo.kivodex";
  auto a = platform::app_data_folder(p);
  EXPECT_TRUE(fs::is_directory(a));
  // Stands for data of an earlier start, which the second call must leave in place.
  std::ofstream(a / "remote_identity.json") << "{}";
  auto b = platform::app_data_folder(p);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(fs::exists(b / "remote_identity.json"));
  EXPECT_EQ(platform::app_data_folder(AppPaths{}), fs::path("."));
}

// The headless start-up, end to end through the developer CLI.
TEST(HeadlessStartup, CreatesFoldersAndDatabaseOrFailsWithStatus101) {
  TempDir t;
  auto run = [&](const std::string& data) {
    // HOME and XDG_CONFIG_HOME point into the temporary folder, so the run makes its library there
    // and not in the real home. popen reads standard output only, so 2>&1 brings the error
    // messages into the same text.
    std::string cmd = "HOME='" + (t / "home").string() + "' XDG_CONFIG_HOME='" + (t / "cfg").string() + "' '" +
                      KIVO_BINARY_DIR + "/kivo-invoke' --data-dir '" + data + "' kivo_get_app_version 2>&1";
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    char buf[512];
    while (f && std::fgets(buf, sizeof buf, f)) out += buf;
    int status = f ? pclose(f) : -1;
    // pclose gives a wait status, not the exit code; WEXITSTATUS takes the code out of it, such as
    // 101.
    return std::pair{WEXITSTATUS(status), out};
  };
  auto [ok_status, ok_out] = run((t / "data").string());
  EXPECT_EQ(ok_status, 0) << ok_out;
  EXPECT_TRUE(fs::exists(t / "data" / "kivo.db"));
  EXPECT_TRUE(fs::is_directory(t / "home" / "Documents" / "Kivo" / "Library" / "Bibles"));

  // A file that is not a database is set aside and the start goes on.
  fs::create_directories(t / "bad");
  std::ofstream(t / "bad" / "kivo.db") << "definitely not sqlite, just some text that is long enough";
  auto [bad_status, bad_out] = run((t / "bad").string());
  EXPECT_EQ(bad_status, 0) << bad_out;
  // The search stops after the fixed part of the name, since the dated rest differs from run to
  // run.
  EXPECT_NE(bad_out.find("[db] the damaged database was kept as " + (t / "bad").string() + "/kivo.damaged-"), std::string::npos) << bad_out;

  // A data folder that is a file cannot hold a database: the start stops with 101.
  std::ofstream(t / "file") << "x";
  // Here the obstacle is the folder itself, not a damaged kivo.db in it, so there is no database
  // to set aside.
  auto [stop_status, stop_out] = run((t / "file").string());
  EXPECT_EQ(stop_status, 101);
  EXPECT_NE(stop_out.find("Failed to initialize database"), std::string::npos) << stop_out;
}

// The one plain-name rule for names that come from outside.
TEST(PlainFileName, OnlyNamesDirectlyInsideTheFolder) {
  // Two dots inside a longer name are fine, and so are a leading dot, spaces and letters outside
  // ASCII; only the whole names "." and ".." are refused.
  for (const char* ok : {"NIV.json", "a..b.json", ".hidden", "Ünïcode name.ttf", "x"})
    EXPECT_TRUE(kivo::platform::is_plain_file_name(ok)) << ok;
  // These are string views so that the last one can carry its length: 5 includes the zero byte and
  // the x after it. As a plain C string it would end at "nul" and pass. The backslash is refused
  // even where the file system would allow it in a name.
  for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                               std::string_view("a/b"), std::string_view("/abs"), std::string_view("a\\b"),
                               std::string_view("../x"), std::string_view("nul\0x", 5)})
    EXPECT_FALSE(kivo::platform::is_plain_file_name(bad)) << bad;
}
