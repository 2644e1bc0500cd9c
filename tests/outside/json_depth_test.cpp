// JSON nested far past the cap, through every door outside text comes in by:
// the library's index files (the command line's own repro among them), the
// phone remote's identity file and its socket messages, a session package's
// index file and manifest, and the update feed. Each answers a clear error
// and the process lives, on the small stack of this program.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <regex>

#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "platform/library_paths.hpp"
#include "settings/test_db.hpp"
#include "remote/identity.hpp"
#include "remote/remote_env.hpp"
#include "session/session_env.hpp"
#include "update/updater.hpp"

rlim_t kivo_test_stack_limit();

extern char** environ;

namespace kivo::test {
namespace {
namespace fs = std::filesystem;

// Every command, the real database and the library's folders.
struct FullApp : CommandApp {
  FullApp() {
    state = open_test_database(*this);
    paths = platform::library_paths(app());
    (void)platform::create_library_folders(paths);
  }
  std::shared_ptr<DatabaseState> state;
  platform::LibraryPaths paths;
};

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

struct Ran {
  int status = -1;
  std::string err;
};

// kivo-invoke as the operator would run it, with its library below `root`.
Ran run_invoke(const fs::path& root, const std::string& command, const std::string& args = "{}") {
  const std::string exe = KIVO_BINARY_DIR "/kivo-invoke";
  const std::string data = (root / "appdata").string(), home = (root / "home").string();
  const fs::path err_file = root / "invoke.err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> env_text = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config", "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text = {exe, "--data-dir", data, command, args};
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Ran r;
  if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = status;
  }
  posix_spawn_file_actions_destroy(&fa);
  r.err = read_file(err_file);
  return r;
}

// The log lines of one module while alive.
class ModuleLog {
 public:
  explicit ModuleLog(std::string module) : module_(std::move(module)) {
    id_ = log::add_sink([this](log::Level, std::string_view module, std::string_view message) {
      if (module != module_) return;
      std::lock_guard lk(mu_);
      text_ += std::string(message) + "\n";
    });
  }
  ~ModuleLog() { log::remove_sink(id_); }
  std::string text() {
    std::lock_guard lk(mu_);
    return text_;
  }

 private:
  std::string module_;
  std::uint64_t id_ = 0;
  std::mutex mu_;
  std::string text_;
};

TEST(OutsideJson, TheseTestsRunOnASmallStack) { EXPECT_LE(kivo_test_stack_limit(), rlim_t(512 * 1024)); }

TEST(OutsideJson, NestingFarPastTheCapIsAClearErrorAtEveryDoor) {
  const std::string deep = nested(50000);
  const std::string too_deep = "nested more than 256 levels deep";
  struct Door {
    const char* name;
    std::function<std::string()> answer;  // the error text the door gives
    std::string expected;                 // a part of it
  };
  const std::vector<Door> doors = {
      {"bookmarks.json through the command line",
       [&] {
         TempDir root;
         put_file(root.path() / "home/Documents/Kivo/Library/bookmarks.json", deep);
         auto r = run_invoke(root.path(), "bookmarks_load_backup");
         EXPECT_TRUE(WIFEXITED(r.status)) << "kivo-invoke did not end by itself: " << r.status;
         EXPECT_EQ(WEXITSTATUS(r.status), 1);
         return r.err;
       },
       // Set aside as a damaged copy, with the reason (tests/library/index_files_test.cpp).
       "bookmarks.json could not be read: The JSON text is " + too_deep},
      {"media.json",
       [&] {
         FullApp t;
         put_file(t.paths.media_json, deep);
         auto r = t.invoke("media_load_backup");
         return r ? std::string("answered ") + r->dump().substr(0, 40) : r.error();
       },
       "media.json could not be read: The JSON text is " + too_deep},
      {"remote_identity.json",
       [&] {
         TempDir dir;
         put_file(dir.path() / "remote_identity.json", "{\"port\":8123,\"serverId\":" + nested(10000) + "}");
         ModuleLog lines("remote");
         auto id = remote::load_remote_identity(dir.path() / "remote_identity.json");
         EXPECT_FALSE(id.persisted);
         return lines.text();
       },
       "remote_identity.json ignored: The JSON text is nested more than 8 levels deep"},
      {"a phone's socket message",
       [&] {
         RemoteEnv env;
         auto port = env.start();
         if (!port) return std::string("the server did not start");
         const std::string poll = "/socket.io/?EIO=4&transport=polling";
         auto open = http(*port, "GET", poll);
         std::smatch m;
         if (!std::regex_search(open.body, m, std::regex("\"sid\":\"([^\"]+)\""))) return "no session: " + open.body;
         const std::string session = poll + "&sid=" + m[1].str();
         http(*port, "POST", session, {{"Content-Type", "text/plain;charset=UTF-8"}}, "40");
         http(*port, "GET", session);  // the connect reply
         auto sent = http(*port, "POST", session, {{"Content-Type", "text/plain;charset=UTF-8"}},
                          "42[\"remote_command\"," + nested(20000) + "]");
         // The message ended that session ("parse error"); the server still answers a new one.
         auto after = http(*port, "GET", session);
         auto again = http(*port, "GET", poll);
         EXPECT_EQ(again.status, 200);
         EXPECT_NE(again.body.find("\"sid\""), std::string::npos);
         return fmt::format("post {}, then {} {}", sent.status, after.status, after.body);
       },
       // The message is taken, and ends its session as a parse error.
       "post 200, then 400 {\"code\":1,\"message\":\"Session ID unknown\"}"},
      {"a session package's bookmarks.json",
       [&] {
         SessionApp t;
         auto entries = valid_package();
         entries.push_back({"library/bookmarks.json", deep});
         make_zip(t.scratch() / "deep.kivo", entries);
         auto r = t.invoke("session_import", {{"payload", {{"path", t.picked(t.scratch() / "deep.kivo").string()}}}});
         EXPECT_FALSE(fs::exists(t.library() / "bookmarks.json"));
         return r ? std::string("imported") : r.error();
       },
       "Not a valid Kivo session (library/bookmarks.json cannot be read: The JSON text is " + too_deep + ".)"},
      {"a session package's manifest",
       [&] {
         SessionApp t;
         make_zip(t.scratch() / "deep.kivo", valid_package("{\"schema_version\":1,\"x\":" + deep + "}"));
         auto r = t.invoke("session_import", {{"payload", {{"path", t.picked(t.scratch() / "deep.kivo").string()}}}});
         return r ? std::string("imported") : r.error();
       },
       "Not a valid Kivo session (manifest.json cannot be read: The JSON text is " + too_deep + ".)"},
      {"the update feed",
       [&] {
         auto r = update::parse_feed("{\"version\":\"9.0.0\",\"platforms\":" + deep + "}", "linux-x86_64");
         return r ? std::string("parsed") : r.error();
       },
       "The update feed is not valid JSON: The JSON text is " + too_deep},
  };
  for (const auto& door : doors) {
    SCOPED_TRACE(door.name);
    const std::string answer = door.answer();
    EXPECT_NE(answer.find(door.expected), std::string::npos) << answer;
  }
}

TEST(OutsideJson, RepliesBuiltPastTheCapAreRefusedWithoutRecursion) {
  // A value no parse produced (built by code) is still checked before it is written.
  json deep = json::array();
  json* at = &deep;
  for (int i = 0; i < 100000; ++i) {
    at->push_back(json::array());
    at = &(*at)[0];
  }
  EXPECT_EQ(json_reply_problem(deep), "The reply is nested more than 256 levels deep.");
  EXPECT_EQ(json_reply_problem(json{{"a", std::string("\xff")}}), "A text of the reply is not valid UTF-8.");
  EXPECT_EQ(json_reply_problem(json{{"a", {1, 2, {{"b", "ok"}}}}}), "");

  // A command whose reply goes past the cap (300 levels: copying it is still safe here).
  TestApp t;
  t.dispatcher().add({"make_deep", Kind::window_thread,
                      [](Call&) -> Result<json> { return *parse_json_bounded(nested(300), 300); }, ArgList{}});
  auto r = t.invoke("make_deep");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "JSON error: The reply is nested more than 256 levels deep.");
}

TEST(OutsideJson, TheSizeCapComesBeforeTheParse) {
  EXPECT_EQ(parse_json_bounded("[1,2,3]", 256, 4).error(), "The JSON text is larger than 4 bytes.");
  EXPECT_EQ(parse_json_bounded(std::string(2u << 20, ' ') + "1", 256, 1u << 20).error(),
            "The JSON text is larger than 1 MiB.");
  EXPECT_EQ(*parse_json_bounded("[1,2,3]", 256, 7), json({1, 2, 3}));
}

// The core's other readers of JSON text must go through the bounded parse.
// A call to the library's parser is allowed only where the text is not from
// outside, or the reader bounds it itself; each such place is named here.
TEST(OutsideJson, NoOtherParseOfOutsideTextInTheCore) {
  const std::map<std::string, std::string> allowed = {
      {"core/json_limits.cpp", "the one bounded parse"},
      {"bible/records.hpp", "reads back a value the core itself wrote"},
      {"bible/bible_file.cpp", "one string token its own bounded reader has delimited"},
  };
  const std::regex call(R"((json|ordered_json)::(parse|accept|from_cbor|from_msgpack|from_bson|from_ubjson|sax_parse)\s*\()");
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(KIVO_SOURCE_DIR) / "src")) {
    if (!e.is_regular_file()) continue;
    const auto ext = e.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    const std::string rel = fs::relative(e.path(), fs::path(KIVO_SOURCE_DIR) / "src").string();
    const std::string text = read_file(e.path());
    if (std::regex_search(text, call) && !allowed.contains(rel)) found.push_back(rel);
  }
  EXPECT_EQ(found, std::vector<std::string>{});
}

}  // namespace
}  // namespace kivo::test
