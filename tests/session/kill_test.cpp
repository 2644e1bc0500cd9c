// A program killed with SIGKILL while it imports a session leaves the old
// library or the new one, never a mix; the next start clears what it left,
// beside the library and in the temporary folder.
#include <algorithm>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "invoke_env.hpp"
#include "session_env.hpp"

using namespace kivo;
using namespace kivo::test;

namespace {

std::string random_bytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// A few of the paths whose content differs between two trees.
std::string differences(const Tree& a, const Tree& b) {
  std::vector<std::string> out;
  for (const auto& [k, v] : a)
    if (!b.contains(k) || b.at(k) != v) out.push_back("+" + k);
  for (const auto& [k, v] : b)
    if (!a.contains(k)) out.push_back("-" + k);
  std::string text = std::to_string(out.size()) + " paths";
  for (std::size_t i = 0; i < out.size() && i < 4; ++i) text += " " + out[i];
  return text;
}

TEST(SessionImportKill, KilledImportLeavesTheOldOrTheNewLibrary) {
  TempDir dir;
  std::mt19937 rng(38);
  Installation inst{dir.path()};
  for (const auto& d : {inst.home(), inst.data(), inst.tmp()}) fs::create_directories(d);

  // The library before: songs, notes, a backup and an upload cache of its own.
  const fs::path pristine = dir.path() / "pristine";
  for (int i = 0; i < 150; ++i) put_file(pristine / "Songs" / fmt::format("old {}.txt", i), random_bytes(rng, 8 << 10));
  put_file(pristine / "Notes/old.txt", "old note");
  put_file(pristine / "Backups/session-20240101-000000.kivo", random_bytes(rng, 4 << 20));
  put_file(pristine / "Media/Cache/upload.png", "upload");
  put_file(pristine / "bookmarks.json", "old bookmarks");
  fs::create_directories(pristine / "Bibles");  // as start-up makes it

  // The package: many more files, so that the import takes a while.
  std::vector<Crafted> entries = valid_package();
  for (int i = 0; i < 250; ++i)
    entries.push_back({fmt::format("library/Media/new {}.jpg", i), random_bytes(rng, 96 << 10)});
  entries.push_back({"library/bookmarks.json", "new bookmarks"});
  const fs::path package = dir.path() / "new.kivo";
  make_zip(package, entries);

  auto reset = [&] {
    fs::remove_all(inst.library());
    fs::create_directories(inst.library().parent_path());
    fs::copy(pristine, inst.library(), fs::copy_options::recursive);
  };
  const json args = {{"payload", {{"path", package.string()}}}};

  // Imports run to the end give the new library and its length: the shortest of three, since a
  // busy machine makes any one run slower than the ones that follow.
  reset();
  const Tree old_tree = snapshot(inst.library());
  auto whole = std::chrono::steady_clock::duration::max();
  for (int run = 0; run < 3; ++run) {
    if (run > 0) reset();
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(wait_exit(start_invoke(inst, "session_import", args)), 0);
    whole = std::min(whole, std::chrono::steady_clock::now() - started);
  }
  std::printf("one import: %lld ms\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(whole).count()));
  const Tree new_tree = snapshot(inst.library());
  ASSERT_NE(new_tree, old_tree);
  ASSERT_EQ(new_tree.at("bookmarks.json"), "new bookmarks");
  ASSERT_TRUE(new_tree.contains("Backups/session-20240101-000000.kivo"));

  int killed = 0;
  for (int step = 1; step <= 12; ++step) {
    SCOPED_TRACE(step);
    reset();
    fs::remove_all(inst.tmp());
    fs::create_directories(inst.tmp());
    pid_t pid = start_invoke(inst, "session_import", args);
    std::this_thread::sleep_for(whole * step / 13);
    ::kill(pid, SIGKILL);
    if (wait_exit(pid) == -SIGKILL) ++killed;
    Tree now = snapshot(inst.library());
    // Folders left beside the library by the killed run do not count as part of it.
    EXPECT_TRUE(now == old_tree || now == new_tree) << "a mix of the old and the new library: " << differences(now, old_tree)
                                                    << " against the old one, " << differences(now, new_tree)
                                                    << " against the new one";

    // The next start clears what the killed run left beside the library.
    ASSERT_EQ(wait_exit(start_invoke(inst, "session_backup_path", json::object())), 0);
    EXPECT_EQ(names_in(inst.library().parent_path()), std::vector<std::string>{"Library"});
    // And the unpacking folder it left in the temporary folder.
    EXPECT_EQ(names_in(inst.tmp()), std::vector<std::string>{});
    Tree after = snapshot(inst.library());
    after.erase("Backups/");  // the command just run makes sure the folder exists
    Tree expected = now;
    expected.erase("Backups/");
    EXPECT_EQ(after, expected);
  }
  // The kills must land inside imports for the test to mean anything; how many do depends on the
  // machine's load, so only a few are required.
  EXPECT_GE(killed, 4) << "too few runs were cut short";
}

// The same, killed at each rename of the import (strace kills it just before
// the call), with the exchange of the two folders and where the file system
// cannot exchange them (two renames, with a moment without a library between
// them): the next start leaves the old library or the new one, whole, and
// nothing beside it.
TEST(SessionImportKill, KilledAtEachRenameTheNextStartLeavesTheOldOrTheNewLibrary) {
  TempDir dir;
  Installation inst{dir.path()};
  for (const auto& d : {inst.home(), inst.data(), inst.tmp()}) fs::create_directories(d);
  if (wait_exit(start_invoke(inst, "kivo_get_app_version", json::object(), {"strace", "-f", "-qq", "-o", "/dev/null"})) != 0)
    GTEST_SKIP() << "strace cannot trace here (ptrace is not allowed)";
  const fs::path pristine = dir.path() / "pristine";
  put_file(pristine / "Songs/old.txt", "old song");
  put_file(pristine / "bookmarks.json", "old bookmarks");
  fs::create_directories(pristine / "Bibles");
  std::vector<Crafted> entries = valid_package();
  entries.push_back({"library/bookmarks.json", "new bookmarks"});
  const fs::path package = dir.path() / "new.kivo";
  make_zip(package, entries);
  const json args = {{"payload", {{"path", package.string()}}}};
  auto reset = [&] {
    fs::remove_all(inst.library());
    fs::create_directories(inst.library().parent_path());
    fs::copy(pristine, inst.library(), fs::copy_options::recursive);
    fs::remove_all(inst.tmp());
    fs::create_directories(inst.tmp());
  };
  auto library_now = [&] {
    Tree t = fs::exists(inst.library()) ? snapshot(inst.library()) : Tree{{"(none)", ""}};
    t.erase("Backups/");  // a start makes sure the folder exists
    return t;
  };
  reset();
  // A first start makes what every start finds, so that the runs below rename only for the import.
  ASSERT_EQ(wait_exit(start_invoke(inst, "session_backup_path", json::object())), 0);
  const Tree old_tree = library_now();
  ASSERT_EQ(wait_exit(start_invoke(inst, "session_import", args)), 0);
  const Tree new_tree = library_now();
  ASSERT_NE(old_tree, new_tree);

  for (bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "one exchange" : "two renames");
    std::vector<std::string> traced = {"strace", "-f", "-qq", "-e", "trace=rename,renameat,renameat2,fsync"};
    if (!exchange) traced.insert(traced.end(), {"-e", "inject=renameat2:error=EINVAL"});
    // How many renames an import makes, and the flushes between them.
    reset();
    const fs::path log = dir.path() / "renames.log";
    std::vector<std::string> counting = traced;
    counting.insert(counting.end(), {"-o", log.string()});
    ASSERT_EQ(wait_exit(start_invoke(inst, "session_import", args, counting)), 0);
    ASSERT_EQ(library_now(), new_tree);
    std::vector<std::string> calls;  // in the order made: "rename", "renameat", "renameat2" or "fsync"
    {
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);)
        for (const char* call : {"renameat2(", "renameat(", "rename(", "fsync("})
          if (line.find(call) != std::string::npos && line.find("resumed>") == std::string::npos) {
            // A failed exchange is no place of its own.
            if (!exchange && std::string_view(call) == "renameat2(") break;
            calls.emplace_back(call, std::strlen(call) - 1);
            break;
          }
    }
    ASSERT_NE(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c != "fsync"; }), 0);
    std::map<std::string, int> nth;
    std::set<std::string> outcomes;

    // Each rename is a place to be killed twice: before it is made (it fails, and the signal
    // comes with its failure) and once it is made. A signal on entering a call comes before the
    // call, so "once it is made" is the next flush, which follows every rename of the swap.
    std::vector<std::pair<std::string, std::string>> kills;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const std::string& call = calls[i];
      const std::string place = call + " #" + std::to_string(++nth[call]);
      if (call == "fsync") continue;
      kills.emplace_back(place + " before", "inject=" + call + ":error=EIO:signal=SIGKILL:when=" + std::to_string(nth[call]));
      auto next = std::find(calls.begin() + static_cast<std::ptrdiff_t>(i) + 1, calls.end(), "fsync");
      if (next == calls.end()) continue;
      const auto flushes = std::count(calls.begin(), next + 1, "fsync");
      kills.emplace_back(place + " after", "inject=fsync:signal=SIGKILL:when=" + std::to_string(flushes));
    }
    for (const auto& [where, inject] : kills) {
      SCOPED_TRACE(where);
      reset();
      std::vector<std::string> killing = traced;
      killing.insert(killing.end(), {"-o", "/dev/null", "-e", inject});
      ASSERT_EQ(wait_exit(start_invoke(inst, "session_import", args, killing)), -SIGKILL);
      const Tree killed = library_now();
      ASSERT_EQ(wait_exit(start_invoke(inst, "session_backup_path", json::object())), 0);
      const Tree after = library_now();
      EXPECT_TRUE(after == old_tree || after == new_tree)
          << differences(after, old_tree) << " against the old library, " << differences(after, new_tree) << " against the new one";
      EXPECT_EQ(names_in(inst.library().parent_path()), std::vector<std::string>{"Library"});
      EXPECT_EQ(names_in(inst.tmp()), std::vector<std::string>{});
      outcomes.insert(std::string(killed == old_tree ? "old" : killed == new_tree ? "new" : killed.contains("(none)") ? "none" : "mixed") +
                      "→" + (after == old_tree ? "old" : "new"));
    }
    EXPECT_FALSE(outcomes.contains("mixed→old") || outcomes.contains("mixed→new")) << ::testing::PrintToString(outcomes);
    EXPECT_TRUE(outcomes.contains("old→old") && outcomes.contains("new→new")) << ::testing::PrintToString(outcomes);
    if (!exchange) EXPECT_TRUE(outcomes.contains("none→old") || outcomes.contains("none→new")) << ::testing::PrintToString(outcomes);
  }
}

}  // namespace
