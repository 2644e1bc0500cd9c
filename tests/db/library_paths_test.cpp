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
  EXPECT_EQ(platform::build_library_paths("").library, fs::path(".") / "Kivo" / "Library");
}

TEST(LibraryPaths, CreatesTheFoldersAndNoFileAndKeepsExistingContent) {
  TempDir t;
  auto p = platform::build_library_paths(t / "Documents");
  ASSERT_TRUE(platform::create_library_folders(p));
  EXPECT_EQ(tree(t / "Documents"), (std::vector<std::string>{"Kivo/", "Kivo/Library/", "Kivo/Library/Bibles/",
                                                             "Kivo/Library/Media/", "Kivo/Library/Notes/",
                                                             "Kivo/Library/Songs/"}));
  std::ofstream(p.songs / "Amazing Grace.txt") << "Amazing grace";
  ASSERT_TRUE(platform::create_library_folders(p));
  std::ifstream in(p.songs / "Amazing Grace.txt");
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "Amazing grace");
}

TEST(LibraryPaths, StopsAtTheFirstFolderThatCannotBeMade) {
  TempDir t;
  auto p = platform::build_library_paths(t / "Documents");
  fs::create_directories(p.library);
  std::ofstream(p.songs) << "not a folder";
  auto r = platform::create_library_folders(p);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_FALSE(fs::exists(p.media));
  EXPECT_FALSE(fs::exists(p.notes));
  EXPECT_FALSE(fs::exists(p.bibles));
}

TEST(LibraryPaths, OneRecordPerApplication) {
  test::TestApp app;
  app.main().call([] {});  // the window thread is running (a quick teardown could hang otherwise)
  std::array<const platform::LibraryPaths*, 8> seen{};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &platform::library_paths(app.app()); });
  for (auto& th : threads) th.join();
  for (auto* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(seen[0]->root, app.app().paths().documents / "Kivo");
}

TEST(LibraryPaths, AppDataFolderIsCreatedOnceAndStable) {
  TempDir t;
  AppPaths p;
  p.app_data = t / "share" / "com.kivo.kivodex";
  auto a = platform::app_data_folder(p);
  EXPECT_TRUE(fs::is_directory(a));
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
    std::string cmd = "HOME='" + (t / "home").string() + "' XDG_CONFIG_HOME='" + (t / "cfg").string() + "' '" +
                      KIVO_BINARY_DIR + "/kivo-invoke' --data-dir '" + data + "' kivo_get_app_version 2>&1";
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    char buf[512];
    while (f && std::fgets(buf, sizeof buf, f)) out += buf;
    int status = f ? pclose(f) : -1;
    return std::pair{WEXITSTATUS(status), out};
  };
  auto [ok_status, ok_out] = run((t / "data").string());
  EXPECT_EQ(ok_status, 0) << ok_out;
  EXPECT_TRUE(fs::exists(t / "data" / "kivo.db"));
  EXPECT_TRUE(fs::is_directory(t / "home" / "Documents" / "Kivo" / "Library" / "Bibles"));

  fs::create_directories(t / "bad");
  std::ofstream(t / "bad" / "kivo.db") << "definitely not sqlite, just some text that is long enough";
  auto [bad_status, bad_out] = run((t / "bad").string());
  EXPECT_EQ(bad_status, 101);
  EXPECT_NE(bad_out.find("Failed to initialize database"), std::string::npos) << bad_out;
}

// The one plain-name rule for names that come from outside.
TEST(PlainFileName, OnlyNamesDirectlyInsideTheFolder) {
  for (const char* ok : {"NIV.json", "a..b.json", ".hidden", "Ünïcode name.ttf", "x"})
    EXPECT_TRUE(kivo::platform::is_plain_file_name(ok)) << ok;
  for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                               std::string_view("a/b"), std::string_view("/abs"), std::string_view("a\\b"),
                               std::string_view("../x"), std::string_view("nul\0x", 5)})
    EXPECT_FALSE(kivo::platform::is_plain_file_name(bad)) << bad;
}
