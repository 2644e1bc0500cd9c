// The phone server of the real program at the usual limit of 1,024 descriptors
// (prlimit), under its own X server: strangers on the loopback hold polling
// sessions with data requests that come at a byte a second and upgrades that
// never probe, by the thousand. While they hold on and after they have gone, a
// new phone pairs and is answered by the console, the console window keeps
// drawing (its clock), and the console page's library and media commands
// work; the program never holds more than half its descriptors.
// The program runs as a child process (this test binary run again) with the
// real window host, set-up hook and pages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <glib.h>
#include <webkit2/webkit2.h>

#include "app/setup.hpp"
#include "core/app.hpp"
#include "host/menu_gtk.hpp"
#include "host/run_app.hpp"
#include "support/page_calls.hpp"
#include "support/run_capture.hpp"
#include "support/test_app.hpp"
#include "support/xvfb.hpp"

using namespace kivo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kDescriptors = 1024;
constexpr const char* kMainTitle = "KIVODEX";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_atomically(const fs::path& p, const std::string& text) {
  const fs::path tmp = p.string() + ".tmp";
  std::ofstream(tmp, std::ios::binary) << text;
  std::error_code ec;
  fs::rename(tmp, p, ec);
}

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return cond();
}

// ---- the program's side ----

// What the test asks of the console page: a note written into the library and
// the media player's folder listed, through the page's own command bridge.
constexpr const char* kLibraryCheck = R"(
  const host = window.__kivoHost;
  try {
    const saved = await host.invoke("note_save_file", { payload: { filename: "door-check.txt", content: "still here" } });
    const files = await host.invoke("media_player_list_files", {});
    return { ok: true, saved: String(saved), files: files.length };
  } catch (e) {
    return { ok: false, error: String(e && e.message ? e.message : e) };
  })";

struct ChildHooks {
  App* app;
  WindowHost* host;
  fs::path dir;
  bool told = false;
  int asked = 0;
};

// Every 200 ms on the window thread: the PIN and port once known, and the
// page's library check whenever the test asks for one.
gboolean child_tick(gpointer data) {
  auto* h = static_cast<ChildHooks*>(data);
  if (!h->told) {
    h->app->dispatcher().dispatch("remote_get_status", json::object(), "main", [h](Result<json> status) {
      const json got = status.value_or(json());
      if (!got.is_object() || !got["pin"].is_string()) return;
      const std::string pin = got["pin"];
      h->app->dispatcher().dispatch("remote_get_info", json::object(), "main", [h, pin](Result<json> info) {
        const json where = info.value_or(json());
        if (h->told || !where.is_object() || !where["port"].is_number()) return;
        h->told = true;
        write_atomically(h->dir / "phone.json", json{{"pin", pin}, {"port", where["port"]}}.dump());
      });
    });
  }
  const fs::path ask = h->dir / "ask";
  std::error_code ec;
  if (fs::exists(ask, ec) && fs::remove(ask, ec)) {
    struct Call {
      fs::path out;
    };
    auto* call = new Call{h->dir / ("answer-" + std::to_string(++h->asked) + ".json")};
    auto* view = test::find_web_view(h->host->native_window("main"));
    if (!view) {
      write_atomically(call->out, json{{"ok", false}, {"error", "no console window"}}.dump());
      delete call;
      return G_SOURCE_CONTINUE;
    }
    webkit_web_view_call_async_javascript_function(
        view, kLibraryCheck, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Call> c(static_cast<Call*>(data));
          GError* err = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
          json out = json{{"ok", false}, {"error", err ? err->message : "no value"}};
          if (v) {
            gchar* s = jsc_value_to_json(v, 0);
            if (s) out = json::parse(s, nullptr, false);
            g_free(s);
            g_object_unref(v);
          }
          if (err) g_error_free(err);
          write_atomically(c->out, out.dump());
        },
        call);
  }
  return G_SOURCE_CONTINUE;
}

// ---- the test's side ----

// The program, started under prlimit as a child of this test.
class Program {
 public:
  explicit Program(const fs::path& dir) : dir_(dir) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      int err = open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(err, 2);
      setenv("KIVO_DOOR_CHILD", dir.c_str(), 1);
      setenv("HOME", (dir / "home").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
      setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
      setenv("KIVO_RESOURCE_DIR", (fs::path(KIVO_BINARY_DIR) / "resources").c_str(), 1);
      setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:9", 1);
      setenv("VITE_UPDATE_FEED_URL", "https://127.0.0.1:9/latest.json", 1);
      const std::string limit = "--nofile=" + std::to_string(kDescriptors);
      execl("/usr/bin/prlimit", "prlimit", limit.c_str(), "--", self.c_str(), "--gtest_filter=RemoteGuiChild.Run",
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  bool running() const {
    int st = 0;
    return waitpid(pid_, &st, WNOHANG) == 0;
  }
  std::string stderr_tail() const {
    std::string err = read_file(dir_ / "stderr.txt");
    return err.size() > 6000 ? err.substr(err.size() - 6000) : err;
  }
  // Descriptors the program holds now.
  int descriptors() const {
    std::error_code ec;
    int n = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      ++n;
    return n;
  }
  std::string window() const {
    std::istringstream ids(test::run_capture("xdotool search --pid " + std::to_string(pid_) + " 2>/dev/null"));
    for (std::string id; std::getline(ids, id);)
      if (test::run_capture("xdotool getwindowname " + id + " 2>/dev/null") == std::string(kMainTitle) + "\n") return id;
    return "";
  }
  // The console page's library check, answered within `limit` (null when it was not).
  json library_check(std::chrono::seconds limit) {
    const fs::path answer = dir_ / ("answer-" + std::to_string(++asked_) + ".json");
    std::ofstream(dir_ / "ask") << "1";
    json got;
    wait_until([&] {
      if (!fs::exists(answer)) return false;
      got = json::parse(read_file(answer), nullptr, false);
      return true;
    }, limit);
    return got;
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  int asked_ = 0;
};

// Whether the window's picture changes within `limit` (its clock draws every second).
bool draws(const std::string& window, std::chrono::seconds limit) {
  std::set<std::string> pictures;
  return wait_until([&] {
    const std::string sum = test::run_capture("import -window " + window + " png:- 2>/dev/null | md5sum");
    if (sum.size() > 32) pictures.insert(sum.substr(0, 32));
    return pictures.size() >= 2;
  }, limit);
}

// A node helper of door.mjs; its first line of output, read within `limit`.
class Node {
 public:
  Node(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      setenv("KIVO_UI_DIR", (fs::path(KIVO_SOURCE_DIR) / "ui").c_str(), 1);
      const std::string script = (fs::path(KIVO_SOURCE_DIR) / "tests" / "remote_gui" / "door.mjs").string();
      std::vector<const char*> argv{"node", script.c_str()};
      for (const auto& a : args) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      execvp("node", const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Node() {
    end_input();
    if (from_ >= 0) close(from_);
    if (pid_ > 0 && !wait_exit(10s)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  json line(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (buffer_.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return json();
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(from_, buf, sizeof buf);
      if (n <= 0) return json();
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
    const auto nl = buffer_.find('\n');
    json v = json::parse(buffer_.substr(0, nl), nullptr, false);
    buffer_.erase(0, nl + 1);
    return v;
  }
  void end_input() {
    if (to_ >= 0) close(std::exchange(to_, -1));
  }
  // Whether it ended within `limit` (it is reaped then).
  bool wait_exit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return true;
    return wait_until([&] {
      if (waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
      pid_ = -1;
      return true;
    }, limit);
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

// The most descriptors the program held while it lived.
class PeakSampler {
 public:
  explicit PeakSampler(const Program& p) : peak_(p.descriptors()) {
    thread_ = std::thread([this, &p] {
      while (!stop_) {
        peak_ = std::max(peak_.load(), p.descriptors());
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  ~PeakSampler() { stop(); }
  int stop() {
    if (!stop_.exchange(true)) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_ = false;
  std::atomic<int> peak_;
  std::thread thread_;
};

// A new phone pairs and the console answers it.
json new_phone(int port, const std::string& pin) {
  Node phone({"phone", std::to_string(port), pin});
  return phone.line(60s);
}

}  // namespace

// Child side; runs only when the test below starts it.
TEST(RemoteGuiChild, Run) {
  const char* dir_env = std::getenv("KIVO_DOOR_CHILD");
  if (!dir_env) GTEST_SKIP() << "started only by the phone server's window test";
  const fs::path dir = dir_env;
  std::string data = (dir / "data").string();
  std::string flag = "--data-dir";
  char* argv[] = {const_cast<char*>("kivodex"), flag.data(), data.data(), nullptr};
  static ChildHooks hooks;
  auto setup = [dir](App& app, WindowHost& host) -> Result<void> {
    auto r = run_setup_hook(app, host, host::install_app_menu);
    hooks = ChildHooks{&app, &host, dir};
    g_timeout_add(200, child_tick, &hooks);
    return r;
  };
  std::exit(run_app(3, argv, &build_context, setup));
}

TEST(RemoteGui, StrangersHoldingThePhonePortLeaveTheProgramItsDescriptors) {
  test::Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  test::TempDir dir;
  Program p(dir.path());

  // The console is up and drawing, the phone server bound.
  json phone;
  ASSERT_TRUE(wait_until([&] {
    phone = json::parse(read_file(dir.path() / "phone.json"), nullptr, false);
    return phone.is_object() || !p.running();
  }, 180s) && phone.is_object()) << p.stderr_tail();
  const int port = phone["port"];
  const std::string pin = phone["pin"];
  std::string window;
  ASSERT_TRUE(wait_until([&] { return !(window = p.window()).empty(); }, 60s)) << p.stderr_tail();
  ASSERT_TRUE(draws(window, 30s)) << "the console did not draw before the test began";
  const int base = p.descriptors();

  // The peak of the program's descriptors while the strangers come and hold on.
  PeakSampler sampler(p);
  {
    Node attack({"attack", std::to_string(port)});
    const json holding = attack.line(120s);
    ASSERT_TRUE(holding.is_object()) << "the strangers never got their requests out";
    std::cerr << "[ strangers ] " << holding.dump() << "; the program holds " << p.descriptors() << " descriptors (at start "
              << base << ")\n";

    const json during = new_phone(port, pin);
    EXPECT_EQ(during.value("paired", false), true) << during.dump() << "\n" << p.stderr_tail();
    EXPECT_TRUE(during["songs"].is_number()) << during.dump();
    const json library = p.library_check(60s);
    EXPECT_EQ(library.value("ok", false), true) << library.dump();
    EXPECT_TRUE(draws(window, 30s)) << "the console stopped drawing while strangers held the phone port";
    std::cerr << "[ while held ] phone " << during.dump() << ", library " << library.dump() << ", "
              << p.descriptors() << " descriptors\n";
    attack.end_input();
    EXPECT_TRUE(attack.wait_exit(30s));
  }
  const int peak = sampler.stop();

  // Afterwards, everything as before.
  EXPECT_TRUE(draws(window, 30s)) << "the console did not draw again after the strangers left";
  const json after = new_phone(port, pin);
  EXPECT_EQ(after.value("paired", false), true) << after.dump() << "\n" << p.stderr_tail();
  // The console published its live state while no phone was paired; the record a phone is
  // welcomed with is made from it then (the Bible version is the console's, not the server's own).
  const json& welcomed = after["state"];
  EXPECT_TRUE(welcomed.is_object() && welcomed.contains("selectedBibleVersion") && welcomed.value("timestamp", std::int64_t{0}) > 0)
      << after.dump();
  const json library = p.library_check(60s);
  EXPECT_EQ(library.value("ok", false), true) << library.dump();
  std::cerr << "[ after ] phone " << after.dump() << ", library " << library.dump() << "; peak " << peak
            << " descriptors of " << kDescriptors << "\n";
  // The phone server keeps to half the limit (and a few it is closing to make room): the rest
  // stays the program's.
  EXPECT_LE(peak - base, kDescriptors / 2 + 16) << "descriptors at the peak";
  EXPECT_TRUE(p.running()) << p.stderr_tail();
}
