// Writes killed at their last step (strace kills the program just before the
// rename that would finish them; it counts each thread's calls apart, so the
// write is made the first rename of its run) leave temporary files; the next start of the
// program removes them, and only them, unless another run is running.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "platform/temp_folders.hpp"
#include "support/invocation.hpp"
#include "support/test_app.hpp"

using namespace kivo;
using namespace kivo::test;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The temporary names of whole-file writes and of packages written beside their destination.
const std::regex kTempName(R"(\..+\.tmp-([A-Za-z0-9]{6}|[0-9a-f-]{36}(\.[A-Za-z0-9]{6})?))");

// Regular files below `root` with a temporary name, relative to it.
std::vector<std::string> temp_files(const fs::path& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && !e.is_symlink() && std::regex_match(e.path().filename().string(), kTempName))
      out.push_back(fs::relative(e.path(), root).string());
  return out;
}

// Files below `root` that hold `text`.
std::vector<std::string> holding(const fs::path& root, const std::string& text) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && slurp(e.path()).find(text) != std::string::npos)
      out.push_back(fs::relative(e.path(), root).string());
  return out;
}

std::vector<std::string> strace_at(const std::string& call, int n) {
  return {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
          "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(n)};
}

bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

bool strace_works() {
  TempDir d;
  Invocation probe(d.path());
  probe.under = {"strace", "-f", "-qq", "-o", "/dev/null"};
  return probe.run("kivo_get_app_version") == 0;
}

}  // namespace

TEST(StartupLeftovers, WritesKilledBeforeTheirRenameAreSweptAtTheNextStart) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here (ptrace is not allowed)";
  const std::string secret = "sk-or-v1-never-after-a-clear";
  struct Case {
    std::string command;
    json args;
    std::string folder;  // where the partial write lies: "data" or below the library
  } cases[] = {
      {"keys_set", {{"name", "ai"}, {"value", secret}}, "data"},
      {"song_save_file", {{"payload", {{"filename", "Grace.txt"}, {"content", "Amazing grace"}}}}, "Songs"},
      {"note_save_file", {{"payload", {{"filename", "Sermon.txt"}, {"content", "Notes"}}}}, "Notes"},
      {"bookmarks_save_backup", {{"bookmarks", json::array({{{"id", "b1"}, {"reference", "John 3:16"}}})}}, "."},
      {"media_save_backup", {{"mediaItems", json::array({{{"id", "m1"}, {"name", "a.png"}}})}}, "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir d;
    Invocation kivo(d.path());
    // A first start makes what every start finds; then the command's own write is the only rename.
    ASSERT_EQ(kivo.run("kivo_get_app_version"), 0);
    kivo.under = strace_at("rename", 1);
    ASSERT_TRUE(killed(kivo.run(c.command, c.args)));
    const fs::path where = c.folder == "data" ? kivo.data : kivo.library() / c.folder;
    ASSERT_EQ(temp_files(where).size(), 1u) << "the kill left the write's temporary file";

    // Names like ours that are not ours stay.
    const fs::path lookalikes[] = {kivo.library() / "Songs" / ".Grace.txt.tmp-ab12", kivo.library() / "Songs" / "Grace.tmp-ab12cd",
                                   kivo.data / ".keys.json.tmp-"};
    for (const auto& p : lookalikes) write_text(p, "keep");
    fs::create_directories(kivo.library() / ".folder.tmp-abcdef");

    kivo.under.clear();
    if (c.command == "keys_set") {
      // The operator clears the key before the next start: no copy of it survives the start.
      ASSERT_EQ(kivo.run("keys_clear", {{"name", "ai"}}), 0);
    } else {
      ASSERT_EQ(kivo.run("kivo_get_app_version"), 0);
    }
    EXPECT_EQ(temp_files(d.path()), std::vector<std::string>{});
    EXPECT_EQ(holding(d.path(), secret), std::vector<std::string>{});
    for (const auto& p : lookalikes) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_directory(kivo.library() / ".folder.tmp-abcdef"));
  }
}

// The exit status of a program run with these arguments, its output to /dev/null.
static int run_argv(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  return status;
}

// A session package is written beside the file the operator picked, which can
// be any folder: its partial files are noted, and the next start finds them there.
TEST(StartupLeftovers, APackageKilledWhileWrittenIsSweptWhereverItWasGoing) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here (ptrace is not allowed)";
  TempDir d;
  Invocation kivo(d.path());
  write_text(kivo.library() / "Songs" / "Grace.txt", std::string(300'000, 'g'));
  const fs::path dest = d / "picked" / "Sunday.kivo";
  const fs::path notes = kivo.data / "partials";
  auto exporter = [&](std::vector<std::string> under) {
    under.insert(under.end(), {KIVO_KILL_DRIVER, "export", kivo.library().string(), dest.string(), notes.string(), kivo.tmp.string()});
    return under;
  };
  auto fresh_dest = [&] {
    fs::remove_all(dest.parent_path());
    fs::create_directories(dest.parent_path());
  };
  // How many writes and renames an export makes.
  fresh_dest();
  const fs::path log = d / "calls.log";
  ASSERT_EQ(run_argv(exporter({"strace", "-f", "-qq", "-o", log.string(), "-e", "trace=write,rename"})), 0);
  std::map<std::string, int> calls;
  {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
      for (const char* call : {"write(", "rename("})
        if (line.find(call) != std::string::npos) ++calls[call];
  }
  // The ZIP library writes ".Sunday.kivo.tmp-<uuid>.XXXXXX" and renames it to
  // ".Sunday.kivo.tmp-<uuid>"; the export's last rename makes that the destination.
  ASSERT_GE(calls["rename("], 2);
  ASSERT_GE(calls["write("], 2);
  const std::pair<std::string, int> kills[] = {
      {"write", calls["write("] - 1}, {"rename", calls["rename("] - 1}, {"rename", calls["rename("]}};
  for (const auto& [call, n] : kills) {
    SCOPED_TRACE(call + " #" + std::to_string(n));
    fresh_dest();
    ASSERT_TRUE(killed(run_argv(exporter(strace_at(call, n)))));
    ASSERT_EQ(temp_files(dest.parent_path()).size(), 1u);
    ASSERT_FALSE(fs::exists(dest));

    ASSERT_EQ(kivo.run("kivo_get_app_version"), 0);
    EXPECT_EQ(temp_files(d.path()), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(notes));
  }
  // An export that ends leaves no note behind.
  fresh_dest();
  ASSERT_EQ(run_argv(exporter({})), 0);
  EXPECT_TRUE(fs::exists(dest));
  EXPECT_TRUE(fs::is_empty(notes));
}

// While another run of the program is running, a start leaves the temporary
// files alone: one of them could be that run's write in progress.
TEST(StartupLeftovers, AnotherRunningRunKeepsItsWritesInProgress) {
  TempDir d;
  Invocation kivo(d.path());
  kivo.data = d / "appdata";  // the folders of TestApp below
  const fs::path partial = kivo.library() / "Songs" / ".Grace.txt.tmp-Ab12Cd";
  write_text(partial, "half a song");
  {
    TestApp running(d.path());
    ASSERT_TRUE(platform::hold_app_data(running.app(), [] {}));
    ASSERT_EQ(kivo.run("kivo_get_app_version"), 0);
    EXPECT_TRUE(fs::exists(partial));
  }
  ASSERT_EQ(kivo.run("kivo_get_app_version"), 0);
  EXPECT_FALSE(fs::exists(partial));
}
