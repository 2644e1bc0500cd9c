// An update killed at every system call that changes the disk (strace kills
// the installer just before the call): the installation is the old copy or the
// new one, never neither and never a mix, and the next start's recovery keeps
// it whole and leaves nothing beside it.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/test_app.hpp"

extern char** environ;

namespace kivo::test {
namespace {
namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;

const Tree kOld = {{"kivodex", "#!/bin/sh\necho old\n"}, {"lib/core.so", "old core"}, {"old-only.txt", "old"}};
const Tree kNew = {{"kivodex", "#!/bin/sh\necho new\n"},
                   {"lib/core.so", "new core"},
                   {"resources/a/b.txt", "new b"},
                   {"resources/big.bin", std::string(300'000, 'n')}};

Tree read_tree(const fs::path& root) {
  Tree t;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    t[fs::relative(e.path(), root).string()] = ss.str();
  }
  return t;
}

void write_tree(const fs::path& root, const Tree& t) {
  for (auto& [rel, text] : t) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary) << text;
  }
  fs::permissions(root / "kivodex", fs::perms(0755));
}

// The exit status of a program run with these arguments, standard streams to /dev/null.
int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  return status;
}

// The system calls that change the disk; each is a place to be killed.
const std::vector<std::string> kChanging = {"openat", "mkdir",  "mkdirat", "write",  "fchmod", "renameat2",
                                            "rename", "unlink", "unlinkat", "rmdir", "fsync",  "ftruncate"};

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (auto& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

struct Install {
  TempDir dir;
  fs::path parent = dir / "opt";
  fs::path folder = parent / "kivodex";
  fs::path package = dir / "update.zip";
  // Where the file system cannot exchange two folders: renameat2 is made to fail.
  bool no_exchange = false;

  Install() {
    write_tree(dir / "pkg", kNew);
    if (std::system(("cd " + (dir / "pkg").string() + " && zip -qr " + package.string() + " .").c_str()) != 0)
      throw std::runtime_error("zip failed");
  }
  void reset() {
    fs::remove_all(parent);
    write_tree(folder, kOld);
  }
  // strace with one set of traced calls (only traced calls can be tampered with).
  std::vector<std::string> strace(const fs::path& log, std::vector<std::string> traced, std::vector<std::string> extra) const {
    std::vector<std::string> a = {"strace", "-f", "-qq", "-o", log.string()};
    if (no_exchange) {
      if (std::ranges::find(traced, "renameat2") == traced.end()) traced.push_back("renameat2");
      a.insert(a.end(), {"-e", "inject=renameat2:error=EINVAL"});
    }
    a.insert(a.end(), {"-e", "trace=" + joined(traced)});
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  std::vector<std::string> driver(const std::string& step) const {
    if (step == "apply") return {KIVO_KILL_DRIVER, "install-apply", folder.string(), package.string()};
    return {KIVO_KILL_DRIVER, "install-recover", folder.string()};
  }
  // How often a run of `step` makes each changing call.
  std::map<std::string, int> count(const std::string& step) const {
    const fs::path log = dir / "calls.log";
    auto a = strace(log, kChanging, {});
    for (auto& d : driver(step)) a.push_back(d);
    run(a);
    std::map<std::string, int> calls;
    std::ifstream in(log);
    static const std::regex line(R"(^\d+\s+(?:<\.\.\. )?([a-z0-9_]+)[( ])");
    for (std::string l; std::getline(in, l);) {
      std::smatch m;
      if (std::regex_search(l, m, line) && l.find("resumed>") == std::string::npos) ++calls[m[1]];
    }
    return calls;
  }
  // Runs `step`, killed just before its n-th call of `call`; true when it was killed there.
  bool killed_at(const std::string& step, const std::string& call, int n) const {
    auto a = strace("/dev/null", {call}, {"-e", "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(n)});
    for (auto& d : driver(step)) a.push_back(d);
    const int status = run(a);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  std::set<std::string> beside() const {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(parent)) names.insert(e.path().filename().string());
    return names;
  }
  // "old" or "new" when the installation is that copy, whole; else why not.
  std::string state() const {
    if (!fs::exists(folder)) return "missing";
    Tree t = read_tree(folder);
    return t == kOld ? "old" : t == kNew ? "new" : "mixed";
  }
};

bool strace_works() { return run({"strace", "-f", "-qq", "-o", "/dev/null", "true"}) == 0; }

TEST(UpdateKillPoints, TheInstallationIsWholeAfterAKillAtEveryChangingCall) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here (ptrace is not allowed)";
  for (bool no_exchange : {false, true}) {
    SCOPED_TRACE(no_exchange ? "two renames" : "one exchange");
    Install in;
    in.no_exchange = no_exchange;
    in.reset();
    const auto calls = in.count("apply");
    ASSERT_EQ(in.state(), "new") << "an untroubled install";
    ASSERT_GT(calls.count(no_exchange ? "rename" : "renameat2"), 0u);
    std::set<std::string> outcomes;
    for (const auto& [call, times] : calls) {
      // The exchange that is made to fail is no place of its own.
      if (no_exchange && call == "renameat2") continue;
      for (int n = 1; n <= times; ++n) {
        SCOPED_TRACE(call + " #" + std::to_string(n));
        in.reset();
        ASSERT_TRUE(in.killed_at("apply", call, n));
        const std::string before = in.state();
        // Only the second way has a moment without an installation, and a start mends it.
        if (!no_exchange) {
          EXPECT_TRUE(before == "old" || before == "new") << before;
        } else {
          EXPECT_NE(before, "mixed");
        }
        ASSERT_EQ(run(in.driver("recover")), 0);
        const std::string after = in.state();
        EXPECT_TRUE(after == "old" || after == "new") << after;
        EXPECT_EQ(in.beside(), std::set<std::string>{"kivodex"});
        outcomes.insert(before + "→" + after);
      }
    }
    // The kills fell before, inside and after the swap.
    EXPECT_TRUE(outcomes.contains("old→old")) << ::testing::PrintToString(outcomes);
    EXPECT_TRUE(outcomes.contains("new→new")) << ::testing::PrintToString(outcomes);
    if (no_exchange) {
      EXPECT_TRUE(outcomes.contains("missing→new")) << ::testing::PrintToString(outcomes);
    }
  }
}

// The moment without an installation (the second way, between its renames),
// and the start that mends it killed in turn at each of its own calls.
TEST(UpdateKillPoints, ARecoveryKilledOnItsWayIsFinishedByTheNextStart) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here (ptrace is not allowed)";
  Install in;
  in.no_exchange = true;
  in.reset();
  // The first rename moves the installed copy aside, the second puts the update in place.
  ASSERT_EQ(in.count("apply")["rename"], 2);
  auto between_renames = [&] {
    in.reset();
    ASSERT_TRUE(in.killed_at("apply", "rename", 2));
    ASSERT_EQ(in.state(), "missing");
  };
  between_renames();
  in.no_exchange = false;
  const auto calls = in.count("recover");
  ASSERT_EQ(in.state(), "new");
  for (const auto& [call, times] : calls) {
    for (int n = 1; n <= times; ++n) {
      SCOPED_TRACE(call + " #" + std::to_string(n));
      in.no_exchange = true;
      between_renames();
      in.no_exchange = false;
      ASSERT_TRUE(in.killed_at("recover", call, n));
      ASSERT_EQ(run(in.driver("recover")), 0);
      EXPECT_EQ(in.state(), "new");
      EXPECT_EQ(in.beside(), std::set<std::string>{"kivodex"});
    }
  }
}

}  // namespace
}  // namespace kivo::test
