// The real program in this process for the desktop benches (typing, games): its context, window
// host, set-up and pages on the X server the bench started, driven from the main thread; and the
// CPU time of the program's processes and threads, read from /proc.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/commands.hpp"
#include "app/setup.hpp"
#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "host/gtk_host.hpp"
#include "host/menu_gtk.hpp"
#include "host/run_app.hpp"
#include "output_gui/screens.hpp"
#include "support/page_calls.hpp"
#include "support/test_app.hpp"

namespace kivo::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---------------------------------------------------------------- processes, threads and their CPU time

inline std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.emplace_back(e->d_name);
    closedir(d);
  }
  return out;
}

inline std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  for (auto& t : entries(dir)) {
    std::ifstream in(dir + "/" + t + "/children");
    for (pid_t c; in >> c;) out.push_back(c);
  }
  return out;
}

inline std::string first_line(const std::string& file) {
  std::ifstream in(file);
  std::string s;
  std::getline(in, s);
  return s;
}

inline std::string comm_of(pid_t pid) { return first_line("/proc/" + std::to_string(pid) + "/comm"); }

// User and system time of a /proc stat file, in nanoseconds, at the clock tick's resolution. For
// a process its threads that ended are included (the kernel keeps their time in its own count).
inline std::uint64_t stat_ns(const std::string& file) {
  std::string text = first_line(file);
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  std::uint64_t utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  static const double ns_per_tick = 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return static_cast<std::uint64_t>(static_cast<double>(utime + stime) * ns_per_tick);
}

// Time on the CPU of each live thread of a process, in nanoseconds (the scheduler's own count,
// /proc/<pid>/task/<tid>/schedstat): fine enough for the work of one key, where the clock tick
// of the stat files (10 ms) is not.
using ThreadTimes = std::map<pid_t, std::uint64_t>;
inline ThreadTimes thread_ns(pid_t pid) {
  ThreadTimes out;
  std::string dir = "/proc/" + std::to_string(pid) + "/task/";
  for (auto& t : entries(dir)) {
    std::ifstream in(dir + t + "/schedstat");
    std::uint64_t ns = 0;
    if (in >> ns) out[static_cast<pid_t>(std::stoi(t))] = ns;
  }
  return out;
}
// The CPU time a process spent between two readings: its threads' growth, a thread begun since
// counted from nothing. A thread that ended between them loses what it spent since the first.
inline std::uint64_t spent_ns(const ThreadTimes& before, const ThreadTimes& after) {
  std::uint64_t sum = 0;
  for (auto& [tid, ns] : after) {
    auto b = before.find(tid);
    std::uint64_t from = b == before.end() ? 0 : b->second;
    sum += ns - std::min(ns, from);
  }
  return sum;
}
// The threads' times of each process of a tree, and what one process spent between two readings.
using TreeTimes = std::map<pid_t, ThreadTimes>;
inline TreeTimes tree_times(const std::vector<pid_t>& pids) {
  TreeTimes s;
  for (pid_t p : pids) s[p] = thread_ns(p);
  return s;
}
inline double spent_ms(const TreeTimes& a, const TreeTimes& b, pid_t pid) { return static_cast<double>(spent_ns(a.at(pid), b.at(pid))) / 1e6; }

// The program's tree: this process (or `root`) and the web engine's processes below it (the X
// server, the window manager and the tools a bench starts are not the program's).
inline std::vector<pid_t> program_tree(pid_t root = getpid()) {
  std::vector<pid_t> all{root}, frontier{root};
  while (!frontier.empty()) {
    std::vector<pid_t> next;
    for (pid_t p : frontier)
      for (pid_t c : children_of(p))
        if (comm_of(c).starts_with("WebKit")) {
          next.push_back(c);
          all.push_back(c);
        }
    frontier = std::move(next);
  }
  return all;
}

// This process's resident size now and at its peak since the last reset (/proc/self/clear_refs),
// in MiB.
inline std::pair<double, double> resident() {
  std::ifstream in("/proc/self/status");
  double rss = 0, hwm = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmRSS:")) rss = std::stod(line.substr(6)) / 1024;
    if (line.starts_with("VmHWM:")) hwm = std::stod(line.substr(6)) / 1024;
  }
  return {rss, hwm};
}

// The p-th percentile of `xs` (nearest rank).
inline double pct(std::vector<double> xs, double p) {
  if (xs.empty()) return 0;
  std::sort(xs.begin(), xs.end());
  std::size_t i = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(xs.size())));
  return xs[std::min(xs.size() - 1, i == 0 ? 0 : i - 1)];
}

inline std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- is the program still the one set up

// When a process began (clock ticks since boot, field 22 of its stat file), or nothing when it has
// ended or is a zombie waiting to be reaped.
inline std::optional<std::uint64_t> started_at(pid_t pid) {
  std::string text = first_line("/proc/" + std::to_string(pid) + "/stat");
  auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
    if (i == 3 && (field == "Z" || field == "X")) return std::nullopt;
    if (i == 22) return std::stoull(field);
  }
  return std::nullopt;
}

// The processes of a program's tree as a bench found them once it was set up, checked again at
// each scene. A process that ended (a web process the engine lost, the program itself) means the
// scene measured is not the one set up: a dead tree reads 0 % and 0 MiB, and a page loaded again
// in a new process starts from nothing. `gone()` names what ended, or is empty.
class TreeWatch {
 public:
  TreeWatch() = default;
  explicit TreeWatch(const std::vector<pid_t>& tree) { add(tree); }
  // Processes that joined the tree since (the outputs' own process, once they open).
  void add(const std::vector<pid_t>& tree) {
    for (pid_t p : tree)
      if (!known_.contains(p))
        if (auto at = started_at(p)) known_[p] = {*at, comm_of(p)};
  }
  std::string gone() const {
    std::string out;
    for (auto& [pid, was] : known_)
      if (started_at(pid) != was.first) out += (out.empty() ? "" : ", ") + was.second + " (pid " + std::to_string(pid) + ")";
    return out;
  }
  std::vector<pid_t> pids() const {
    std::vector<pid_t> out;
    for (auto& [pid, was] : known_) out.push_back(pid);
    return out;
  }

 private:
  std::map<pid_t, std::pair<std::uint64_t, std::string>> known_;
};

// Outside requests while a bench measures would be its figures too: the update feed and the Bible
// catalogue are pointed at a loopback port where nothing listens (a request fails at once), as the
// idle bench does for the program it starts. An address the caller set is kept.
inline void loopback_stand_ins() {
  setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:9", 0);
  setenv("VITE_UPDATE_FEED_URL", "https://127.0.0.1:9/latest.json", 0);
}

// ---------------------------------------------------------------- the screens

// The X server of the desktop benches: four monitors (the X.Org dummy driver and openbox, as the
// output-window tests use), the console's first. 0 when it is up; else what to exit with, having
// said why under the bench's name (2: this machine lacks what it needs).
// Their outputs, sizes and places: a reference program puts its windows where the program's go.
inline const std::vector<test::Head>& four_monitors() {
  static const std::vector<test::Head> heads{{"DUMMY0", 1600, 900, 0, 0}, {"DUMMY1", 1280, 720, 1600, 0},
                                             {"DUMMY2", 1024, 768, 2880, 0}, {"DUMMY3", 1280, 720, 3904, 0}};
  return heads;
}
inline int start_four_monitors(test::Screens& screens, const char* bench) {
  if (!screens.ok() || !screens.layout(four_monitors())) {
    std::fprintf(stderr, "%s: the X server with four monitors did not start\n", bench);
    return 1;
  }
  return host::GtkHost::init_toolkit() ? 0 : 1;
}

// ---------------------------------------------------------------- the program

class Program {
 public:
  // `with_bible`: the shipped Bible is imported at the start, as on a first start (the Bible
  // fields of the typing bench search it).
  explicit Program(const fs::path& root, bool with_bible = false) : paths_(paths_in(root, with_bible)), app_(paths_, main_, 4) {
    register_all_commands(app_.dispatcher());
    // The tour is done: a later start, as an operator's.
    invoke("settings_set", {{"key", "tour_completed"}, {"value", "true"}});
    DesktopContext ctx = build_context(paths_);
    host_ = std::make_unique<host::GtkHost>(app_, std::move(ctx.host));
    host_->on_last_window_closed([] {});
    app_.set_windows(host_.get());
    for (auto& w : ctx.windows) host_->create_window(w);
    if (auto r = run_setup_hook(app_, *host_, host::install_app_menu); !r) std::fprintf(stderr, "set-up: %s\n", r.error().c_str());
  }
  ~Program() {
    app_.set_windows(nullptr);
    host_.reset();
  }

  // The program's resources without the Bible seed unless asked: nothing fills the database while
  // it is measured. The core reads the stand-ins' addresses from the environment, so they are set
  // before it starts.
  static AppPaths paths_in(const fs::path& root, bool with_bible = false) {
    loopback_stand_ins();
    AppPaths p = test::app_paths_in(root);
    fs::path assets = fs::path(KIVO_BINARY_DIR) / "resources" / "assets";
    // (A later run in the same folder finds the link made by the first.)
    std::error_code made;
    if (fs::exists(assets)) fs::create_directory_symlink(assets, p.resources / "assets", made);
    fs::path bibles = fs::path(KIVO_BINARY_DIR) / "resources" / "bibles";
    if (with_bible && fs::exists(bibles)) fs::create_directory_symlink(bibles, p.resources / "bibles", made);
    return p;
  }

  App& app() { return app_; }
  host::GtkHost& host() { return *host_; }

  void spin(std::chrono::milliseconds for_) { test::spin(for_); }
  bool run_until(const std::function<bool()>& pred, std::chrono::seconds limit) { return test::run_until(pred, limit); }

  Result<json> invoke(const std::string& name, json args, const std::string& window = "main") {
    // Shared with the answer: one that comes after the wait has given up lands in this slot.
    auto out = std::make_shared<std::optional<Result<json>>>();
    app_.dispatcher().dispatch(name, std::move(args), window, [this, out](Result<json> r) { app_.post([out, r = std::move(r)] { *out = r; }); });
    run_until([&] { return out->has_value(); }, 60s);
    return *out ? **out : Result<json>(fail("no answer"));
  }

  WebKitWebView* view(const std::string& label) { return test::find_web_view(host_->native_window(label)); }

  // The body of an async function run in the page; its value as JSON.
  json call(const std::string& body, const std::string& label = "main") { return test::call_page(view(label), body); }

  // Empty while the program measured is the one set up: every process of its tree found so far
  // still runs (the tree is looked at again first: processes begun since join it) and each page
  // named answers; else what is gone.
  std::string gone(const std::vector<std::string>& labels = {"main"}) {
    watch_.add(program_tree());
    std::string out = watch_.gone();
    for (auto& l : labels)
      if (test::call_page(view(l), "return true;", 10s) != json(true)) out += (out.empty() ? "the page " : ", the page ") + l;
    return out;
  }

  bool wait_for(const std::string& body, const std::string& label, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (call(body, label) == json(true)) return true;
      spin(100ms);
    }
    return false;
  }

  // Waits for the console, then closes the connect-a-phone dialog it opens at start. Answers what
  // went wrong, or nothing once the console stands with no dialog over it.
  std::optional<std::string> console_past_phone_dialog() {
    if (!wait_for("return !!document.querySelector('#kivo-bottom-status-bar');", "main", 180s)) return "the console did not come up";
    wait_for("return !!document.querySelector('.kivo-startup-modal');", "main", 30s);
    call("const b = [...document.querySelectorAll('.kivo-startup-modal button')].find((x) => /continue/i.test(x.textContent)); b?.click(); return true;");
    if (!wait_for("return !document.querySelector('.kivo-startup-modal');", "main", 30s)) return "the phone dialog stayed";
    return std::nullopt;
  }

 private:
  AppPaths paths_;
  host::GtkMainThread main_;
  App app_;
  std::unique_ptr<host::GtkHost> host_;
  TreeWatch watch_;
};

}  // namespace kivo::bench
