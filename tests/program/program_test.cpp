// The real program under Xvfb: the hand-over from the splash window to the
// console on `ready` or by the fallback, the menu bar and its accelerators.
// The program runs as a child process (this test binary run again), with the
// real window host and set-up hook and small fixture pages in place of the UI.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/menu_gtk.hpp"
#include "host/run_app.hpp"
#include "app/setup.hpp"
#include "core/log.hpp"
#include "setup/gtk_harness.hpp"
#include "support/test_app.hpp"
#include "support/run_capture.hpp"

using namespace kivo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using test::run_capture;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit = 30s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return cond();
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// One X server for this test process.
const std::string& display() {
  static test::Xvfb* server = new test::Xvfb;
  return server->display();
}

// The program, started as a child of this test.
class Program {
 public:
  /** The fallback time of a program started in "ready" mode. */
  static constexpr auto kReadyFallback = std::chrono::milliseconds(15000);

  Program(const std::string& mode, const fs::path& dir) : started_(std::chrono::steady_clock::now()), err_(dir / "stderr.txt") {
    std::string self = fs::read_symlink("/proc/self/exe").string();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      int out = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(out, 2);
      setenv("KIVO_PROGRAM_CHILD", mode.c_str(), 1);
      setenv("KIVO_CHILD_DATA", dir.c_str(), 1);
      setenv("HOME", (dir / "home").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
      setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:9", 1);
      setenv("VITE_UPDATE_FEED_URL", "https://127.0.0.1:9/latest.json", 1);
      // 20 s of fallback become 400 ms; with a page that emits ready, 15 s, so
      // that a slow page on a busy machine still beats the fallback.
      setenv("KIVO_TIME_SCALE", mode == "silent" ? "0.02" : "0.75", 1);
      execl(self.c_str(), self.c_str(), "--gtest_filter=ProgramChild.Run", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string stderr_text() const { return read_file(err_); }
  // The window of this process with exactly this title.
  std::string window(const std::string& title) const {
    std::istringstream ids(run_capture("xdotool search --pid " + std::to_string(pid_) + " 2>/dev/null"));
    for (std::string id; std::getline(ids, id);)
      if (run_capture("xdotool getwindowname " + id + " 2>/dev/null") == title + "\n") return id;
    return "";
  }
  bool viewable(const std::string& id) const {
    return !id.empty() && run_capture("xwininfo -id " + id + " 2>/dev/null").find("IsViewable") != std::string::npos;
  }
  std::optional<int> exit_status(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }
  pid_t pid() const { return pid_; }
  // The program's web processes (its children of WebKit's web-process program).
  std::vector<pid_t> web_processes() const {
    std::vector<pid_t> out;
    std::error_code ec;
    for (auto& task : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
      std::ifstream children(task.path() / "children");
      for (pid_t child; children >> child;)
        if (read_file("/proc/" + std::to_string(child) + "/comm").starts_with("WebKitWebProces")) out.push_back(child);
    }
    return out;
  }
  std::chrono::steady_clock::time_point started() const { return started_; }

 private:
  std::chrono::steady_clock::time_point started_;
  fs::path err_;
  pid_t pid_ = -1;
  bool exited_ = false;
};

constexpr const char* kSplashTitle = "Kivodex";
constexpr const char* kMainTitle = "KIVODEX";
constexpr const char* kHandOver = "[Startup] handing the screen over to the console window";
constexpr const char* kWarning = "Frontend never emitted 'ready'; showing main window via fallback";

// Whether a process runs (an ended one that nobody has reaped yet does not).
bool running(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// The fixture pages: "ready" emits `ready` twice (the second as a reloaded
// page would); "silent" never does; "busy" emits it once and then never lets
// its page's thread go.
host::HttpResponse page(std::string_view path, const std::string& mode) {
  host::HttpResponse r;
  std::string body;
  if (path == "/index.html" || path == "/splashscreen.html") {
    r.mime = "text/html; charset=utf-8";
    body = path == "/index.html" ? "<!doctype html><title>console</title><script src=\"/console.js\"></script>"
                                 : "<!doctype html><title>splash</title><p>starting</p>";
  } else if (path == "/console.js") {
    r.mime = "text/javascript";
    body = mode == "ready"  ? "window.__kivoHost.emit('ready', null);\n"
                              "setTimeout(() => window.__kivoHost.emit('ready', null), 300);\n"
           : mode == "busy" ? "window.__kivoHost.emit('ready', null);\n"
                              "setTimeout(() => { document.title = 'busy'; for (;;) {} }, 300);\n"
                            : "";
  } else {
    r.status = 404;
    r.mime = "text/plain";
  }
  r.body.assign(body.begin(), body.end());
  return r;
}

}  // namespace

// Child side; runs only when a test above starts it.
TEST(ProgramChild, Run) {
  const char* mode_env = std::getenv("KIVO_PROGRAM_CHILD");
  if (!mode_env) GTEST_SKIP() << "started only by the program tests";
  std::string mode = mode_env;
  std::string dir = std::string(std::getenv("KIVO_CHILD_DATA")) + "/data";
  std::string flag = "--data-dir";
  char* argv[] = {const_cast<char*>("kivodex"), flag.data(), dir.data(), nullptr};
  auto build = [mode](const AppPaths& paths) {
    DesktopContext ctx = build_context(paths);
    ctx.host.serve_app = [mode](std::string_view path) { return page(path, mode); };
    return ctx;
  };
  auto setup = [](App& app, WindowHost& host) -> Result<void> {
    auto r = run_setup_hook(app, host, host::install_app_menu);
    // Native listeners: what the menu raises, and every `ready` that arrives.
    for (const char* e : {"ready", "menu_file_open", "menu_file_export", "menu_quit"})
      app.events().listen(e, [e](const json&) { log::info("test", "EVENT {}", e); });
    return r;
  };
  std::exit(run_app(3, argv, build, setup));
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(display().empty()) << "Xvfb did not start"; }
  test::TempDir dir_;
};

TEST_F(ProgramTest, ReadyHandsOverOnceAndTheFallbackStaysQuiet) {
  Program p("ready", dir_.path());
  ASSERT_TRUE(wait_until([&] { return count(p.stderr_text(), "EVENT ready") >= 2; }))
      << "the console page did not emit ready twice\n"
      << p.stderr_text();
  std::string main = p.window(kMainTitle);
  EXPECT_TRUE(p.viewable(main)) << "console not shown";
  EXPECT_TRUE(p.window(kSplashTitle).empty()) << "splash not closed";
  auto focus = run_capture("xdotool getwindowfocus 2>/dev/null");
  EXPECT_EQ(focus, main + "\n");
  std::this_thread::sleep_until(p.started() + Program::kReadyFallback + 500ms);  // past the (scaled) fallback time
  auto err = p.stderr_text();
  EXPECT_EQ(count(err, kHandOver), 1u) << err;
  EXPECT_EQ(count(err, kWarning), 0u) << err;
  // The same lines are kept in the log file of the app data folder.
  EXPECT_EQ(count(read_file(dir_.path() / "data" / "logs" / "kivodex.log"), kHandOver), 1u);
}

TEST_F(ProgramTest, WithoutAWindowManagerTheConsoleFillsItsWorkArea) {
  Program p("ready", dir_.path());
  std::string main;
  ASSERT_TRUE(wait_until([&] { return p.viewable(main = p.window(kMainTitle)); })) << p.stderr_text();
  // No window manager runs here: the screen is the work area.
  std::string geometry;
  EXPECT_TRUE(wait_until([&] {
    geometry = run_capture("xdotool getwindowgeometry " + main + " 2>/dev/null");
    return geometry.find("Position: 0,0") != std::string::npos && geometry.find("Geometry: 1920x1080") != std::string::npos;
  }, 10s)) << geometry;
  EXPECT_NE(p.stderr_text().find("does not fill the work area 1920x1080 @(0,0) (no window manager sized it); sizing "
                                 "it to the work area"),
            std::string::npos)
      << p.stderr_text();
}

TEST_F(ProgramTest, WithoutReadyTheFallbackWarnsAndHandsOver) {
  Program p("silent", dir_.path());
  ASSERT_TRUE(wait_until([&] { return p.viewable(p.window(kMainTitle)); })) << p.stderr_text();
  ASSERT_TRUE(wait_until([&] { return p.window(kSplashTitle).empty(); }));
  auto err = p.stderr_text();
  EXPECT_EQ(count(err, kWarning), 1u) << err;
  EXPECT_EQ(count(err, kHandOver), 1u) << err;
  // The warning comes before the hand-over it causes.
  EXPECT_LT(err.find(kWarning), err.find(kHandOver));
}

TEST_F(ProgramTest, MenuClickEmitsItsEventAndCtrlQQuits) {
  Program p("ready", dir_.path());
  std::string main;
  ASSERT_TRUE(wait_until([&] { return p.viewable(main = p.window(kMainTitle)); })) << p.stderr_text();
  run_capture("xdotool windowfocus --sync " + main + " 2>/dev/null");

  // Click "File" at the left of the menu bar, then its first item "Open…".
  run_capture("xdotool mousemove --window " + main + " 20 10 click 1 2>/dev/null");
  std::this_thread::sleep_for(300ms);
  run_capture("xdotool key Down Return 2>/dev/null");
  ASSERT_TRUE(wait_until([&] { return count(p.stderr_text(), "EVENT menu_file_open") == 1; }, 10s))
      << p.stderr_text();

  // An accelerator, pressed on the keyboard.
  run_capture("xdotool windowfocus --sync " + main + " key ctrl+k 2>/dev/null");
  ASSERT_TRUE(wait_until([&] { return count(p.stderr_text(), "EVENT menu_file_export") == 1; }, 10s))
      << p.stderr_text();

  run_capture("xdotool windowfocus --sync " + main + " key ctrl+q 2>/dev/null");
  auto status = p.exit_status(15s);
  ASSERT_TRUE(status) << "Ctrl+Q did not end the program\n" << p.stderr_text();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(count(p.stderr_text(), "EVENT menu_quit"), 1u);
}

// A page that never lets its thread go still has its web process ended with the program: by the
// time the program has exited, none of its web processes runs on.
TEST_F(ProgramTest, QuitEndsTheWebProcessOfABusyPage) {
  Program p("busy", dir_.path());
  std::string main;
  ASSERT_TRUE(wait_until([&] { return p.viewable(main = p.window(kMainTitle)); })) << p.stderr_text();
  std::vector<pid_t> web;
  ASSERT_TRUE(wait_until([&] { return !(web = p.web_processes()).empty(); })) << "no web process";
  std::this_thread::sleep_for(1s);  // the page is in its loop by now
  run_capture("xdotool windowfocus --sync " + main + " key ctrl+q 2>/dev/null");
  auto status = p.exit_status(30s);
  ASSERT_TRUE(status) << "Ctrl+Q did not end the program\n" << p.stderr_text();
  EXPECT_EQ(*status, 0);
  for (pid_t w : web) EXPECT_FALSE(running(w)) << "web process " << w << " outlived the program";
}

// A file that is not a database is set aside and the program starts on a new one (the console's
// words about it are checked with the real pages in startup_gui).
TEST_F(ProgramTest, NotADatabaseIsSetAsideAndTheConsoleComesUp) {
  fs::create_directories(dir_ / "data");
  const std::string text = "plain text where the database should be, long enough to matter";
  std::ofstream(dir_ / "data" / "kivo.db") << text;
  Program p("ready", dir_.path());
  ASSERT_TRUE(wait_until([&] { return p.viewable(p.window(kMainTitle)); })) << p.stderr_text();
  fs::path kept;
  for (auto& e : fs::directory_iterator(dir_ / "data"))
    if (e.path().filename().string().starts_with("kivo.damaged-")) kept = e.path();
  ASSERT_FALSE(kept.empty()) << p.stderr_text();
  EXPECT_EQ(read_file(kept), text);
  EXPECT_NE(p.stderr_text().find("[db] the damaged database was kept as " + kept.string()), std::string::npos) << p.stderr_text();
}
