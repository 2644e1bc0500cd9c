// A game running in the real program, by hand (after `cmake --build build`):
//   build/bench/games [--seconds 5] [--outputs 1|3] [--threads]
//   build/bench/games --quick      # one second of each, the audience window alone: the smallest run
// The program's own context, window host, set-up and pages run in this process on an X server with
// four monitors (the X.Org dummy driver and openbox, as the output-window tests use): the console
// on the first, the audience (and with --outputs 3 the stage and lower-third) windows full screen
// on the others. In the console's Games tab the live poll goes live and is launched; then, for the
// given time each:
//   idle     the same scene, nobody voting;
//   running  picks at 60 a second, pressed in the console page itself (a key event dispatched on
//            its window, as a key press arrives there; no input tool's own work is counted);
//   drawing  the same picks with a verse live instead: the console's preview draws its game view and
//            relays nothing; each output is fed the last whole state it took, a pick more each time,
//            at the rate it took them, by a timer in its own page on the shared channel, so that it
//            takes and draws them without the core or the console. What the tree spends here beyond
//            idle is the game's own drawing (the console's small live monitor of the game is not
//            drawn then: the figure is a little low and the goal a little strict).
// Prints the CPU of each process of the program's tree in cores, by name (the core and windows
// are this process; the web processes of the console and of the outputs; the network process),
// with --threads also per thread name; the game states a second each output took; and the goal:
// running within 1.5 x idle + the game's own drawing.
// BENCH_GAMES_JS, BENCH_GAMES_AFTER_JS: scripts run on the console before the phases and after the
// running one (their answers printed), for finding where a state's cost goes.
// Run by hand; it needs Xorg with the dummy driver, xrandr and openbox. Nothing here is a test.
#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "app/setup.hpp"
#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "host/gtk_host.hpp"
#include "host/menu_gtk.hpp"
#include "host/run_app.hpp"
#include "output_gui/screens.hpp"
#include "support/test_app.hpp"

using namespace kivo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- processes, threads and their CPU time

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.emplace_back(e->d_name);
    closedir(d);
  }
  return out;
}

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  for (auto& t : entries(dir)) {
    std::ifstream in(dir + "/" + t + "/children");
    for (pid_t c; in >> c;) out.push_back(c);
  }
  return out;
}

std::string first_line(const std::string& file) {
  std::ifstream in(file);
  std::string s;
  std::getline(in, s);
  return s;
}

// User and system time of a /proc stat file, in nanoseconds, at the clock tick's resolution. For
// a process its threads that ended are included (the kernel keeps their time in its own count).
std::uint64_t stat_ns(const std::string& file) {
  std::string text = first_line(file);
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  std::uint64_t utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  static const double ns_per_tick = 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return static_cast<std::uint64_t>(static_cast<double>(utime + stime) * ns_per_tick);
}

// The program's tree: this process and the web engine's processes below it.
std::vector<pid_t> program_tree() {
  std::vector<pid_t> all{getpid()}, frontier{getpid()};
  while (!frontier.empty()) {
    std::vector<pid_t> next;
    for (pid_t p : frontier)
      for (pid_t c : children_of(p))
        if (first_line("/proc/" + std::to_string(c) + "/comm").starts_with("WebKit")) {
          next.push_back(c);
          all.push_back(c);
        }
    frontier = std::move(next);
  }
  return all;
}

struct Sample {
  std::map<pid_t, std::uint64_t> process;
  // Per process, per thread name, over the threads alive at the time.
  std::map<pid_t, std::map<std::string, std::uint64_t>> threads;
  std::chrono::steady_clock::time_point at;
};
Sample sample(const std::vector<pid_t>& pids) {
  Sample s;
  for (pid_t p : pids) {
    std::string dir = "/proc/" + std::to_string(p);
    s.process[p] = stat_ns(dir + "/stat");
    for (auto& t : entries(dir + "/task")) {
      std::string name = first_line(dir + "/task/" + t + "/comm");
      if (t == std::to_string(p)) name = "(main thread)";
      s.threads[p][name] += stat_ns(dir + "/task/" + t + "/stat");
    }
  }
  s.at = std::chrono::steady_clock::now();
  return s;
}

// Cores per process, and per thread name, between two samples.
struct Use {
  std::map<pid_t, double> process;
  std::map<pid_t, std::map<std::string, double>> threads;
  double total = 0;
};
Use use_between(const Sample& a, const Sample& b) {
  Use u;
  double secs = std::chrono::duration<double>(b.at - a.at).count();
  for (auto& [pid, ns] : b.process) {
    double c = static_cast<double>(ns - std::min(ns, a.process.count(pid) ? a.process.at(pid) : ns)) / 1e9 / secs;
    u.process[pid] = c;
    u.total += c;
  }
  for (auto& [pid, names] : b.threads)
    for (auto& [name, ns] : names) {
      std::uint64_t before = 0;
      if (auto p = a.threads.find(pid); p != a.threads.end())
        if (auto n = p->second.find(name); n != p->second.end()) before = n->second;
      u.threads[pid][name] = static_cast<double>(ns - std::min(ns, before)) / 1e9 / secs;
    }
  return u;
}

// ---------------------------------------------------------------- the program

class Program {
 public:
  explicit Program(const fs::path& root) : paths_(paths_in(root)), app_(paths_, main_, 4) {
    register_all_commands(app_.dispatcher());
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

  // The program's resources without the Bible seed: nothing fills the database while it is measured.
  static AppPaths paths_in(const fs::path& root) {
    AppPaths p = test::app_paths_in(root);
    fs::path assets = fs::path(KIVO_BINARY_DIR) / "resources" / "assets";
    if (fs::exists(assets)) fs::create_directory_symlink(assets, p.resources / "assets");
    return p;
  }

  App& app() { return app_; }

  void spin(std::chrono::milliseconds for_) {
    auto end = std::chrono::steady_clock::now() + for_;
    guint tick = g_timeout_add(5, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
  }
  bool run_until(const std::function<bool()>& pred, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    guint tick = g_timeout_add(20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = pred();
    while (!ok && std::chrono::steady_clock::now() < end) {
      g_main_context_iteration(nullptr, TRUE);
      ok = pred();
    }
    g_source_remove(tick);
    return ok;
  }

  Result<json> invoke(const std::string& name, json args, const std::string& window = "main") {
    std::optional<Result<json>> out;
    app_.dispatcher().dispatch(name, std::move(args), window, [&](Result<json> r) { app_.post([&out, r = std::move(r)] { out = r; }); });
    run_until([&] { return out.has_value(); }, 60s);
    return out ? *out : Result<json>(fail("no answer"));
  }

  WebKitWebView* view(const std::string& label) {
    std::function<GtkWidget*(GtkWidget*)> find = [&](GtkWidget* w) -> GtkWidget* {
      if (!w) return nullptr;
      if (WEBKIT_IS_WEB_VIEW(w)) return w;
      if (!GTK_IS_CONTAINER(w)) return nullptr;
      GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
      GtkWidget* found = nullptr;
      for (GList* k = kids; k && !found; k = k->next) found = find(static_cast<GtkWidget*>(k->data));
      g_list_free(kids);
      return found;
    };
    auto* w = find(static_cast<GtkWidget*>(host_->native_window(label)));
    return w ? WEBKIT_WEB_VIEW(w) : nullptr;
  }

  // The body of an async function run in the page; its value as JSON.
  json call(const std::string& body, const std::string& label = "main") {
    WebKitWebView* v = view(label);
    if (!v) return json{{"__error", "no window " + label}};
    std::optional<json> out;
    webkit_web_view_call_async_javascript_function(
        v, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer data) {
          auto* o = static_cast<std::optional<json>*>(data);
          GError* err = nullptr;
          JSCValue* r = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
          if (!r) {
            *o = json{{"__error", err ? err->message : "?"}};
            if (err) g_error_free(err);
            return;
          }
          gchar* s = jsc_value_is_undefined(r) ? nullptr : jsc_value_to_json(r, 0);
          *o = s ? json::parse(s, nullptr, false) : json(nullptr);
          g_free(s);
          g_object_unref(r);
        },
        &out);
    run_until([&] { return out.has_value(); }, 30s);
    return out.value_or(json{{"__error", "no answer"}});
  }
  bool wait_for(const std::string& body, const std::string& label, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (call(body, label) == json(true)) return true;
      spin(100ms);
    }
    return false;
  }

 private:
  AppPaths paths_;
  host::GtkMainThread main_;
  App app_;
  std::unique_ptr<host::GtkHost> host_;
};

// ---------------------------------------------------------------- the page steps

// In an output page: counts the game states it takes (a full state whose game part differs from the
// last one taken), on whichever route, once per run and number as its receiver admits them.
const char* kCountGameStates = R"(
  if (!window.__games) {
    window.__games = { states: 0, last: null };
    let epoch = null, gsc = 0;
    const take = (msg) => {
      const cmd = msg && msg.type === "CMD" ? msg.data : null;
      if (!cmd || cmd.type !== "SYNC" || !cmd.payload) return;
      if (cmd.epoch !== epoch) { epoch = cmd.epoch; gsc = 0; }
      if (cmd.gsc <= gsc) return;
      gsc = cmd.gsc;
      const game = JSON.stringify(cmd.payload.liveGameData);
      if (game !== window.__games.last) window.__games.states += 1;
      window.__games.last = game;
      window.__games.payload = cmd.payload;
    };
    new BroadcastChannel("kivo_projection_sync").addEventListener("message", (e) => take(e.data));
    window.__kivoHost.listen("sync_projection_data", take);
  }
  window.__games.states = 0;
  return true;)";

// Fills a field the way typing does, so that the page's own handlers take the value.
const char* kLaunchPoll = R"(
  const panel = document.querySelector(".kivo-preview-panel");
  const set = (el, value) => {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const question = panel?.querySelector("#kivo-poll-question");
  if (!question) return "no question field";
  set(question, "Which song shall we sing next Sunday morning?");
  await new Promise((r) => setTimeout(r, 50));
  const answers = ["Amazing Grace", "Be Thou My Vision", "It Is Well With My Soul", "How Great Thou Art"];
  [...panel.querySelectorAll(".kivo-poll-answer-field")].forEach((f, i) => set(f, answers[i]));
  await new Promise((r) => setTimeout(r, 50));
  const launch = panel.querySelector(".kivo-poll-launch");
  if (!launch || launch.disabled) return "the poll cannot launch";
  launch.click();
  document.activeElement?.blur?.();
  return true;)";

// Picks at 60 a second for `ms`, as key presses reaching the console's window.
std::string press_picks(int ms) {
  return R"(
    const end = performance.now() + )" + std::to_string(ms) + R"(;
    let n = 0;
    await new Promise((done) => {
      const t0 = performance.now();
      const next = () => {
        if (performance.now() >= end) return done();
        window.dispatchEvent(new KeyboardEvent("keydown", { key: String((n % 4) + 1), bubbles: true, cancelable: true }));
        n += 1;
        setTimeout(next, Math.max(0, t0 + (n * 1000) / 60 - performance.now()));
      };
      next();
    });
    return n;)";
}

struct Options {
  int seconds = 5;
  int outputs = 3;
  bool threads = false;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--quick") o.seconds = 1, o.outputs = 1;
    else if (a == "--seconds") o.seconds = std::max(1, std::atoi(next().c_str()));
    else if (a == "--outputs") o.outputs = std::atoi(next().c_str()) >= 3 ? 3 : 1;
    else if (a == "--threads") o.threads = true;
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt = parse(argc, argv);
  if (auto why = test::Screens::missing(); !why.empty()) {
    std::fprintf(stderr, "games bench: %s\n", why.c_str());
    return 2;
  }
  setenv("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:512,pulsesink:0,alsasink:0,openalsink:0", 1);
  test::Screens screens;
  if (!screens.ok() || !screens.layout({{"DUMMY0", 1600, 900, 0, 0}, {"DUMMY1", 1280, 720, 1600, 0},
                                        {"DUMMY2", 1024, 768, 2880, 0}, {"DUMMY3", 1280, 720, 3904, 0}})) {
    std::fprintf(stderr, "games bench: the X server with four monitors did not start\n");
    return 1;
  }
  if (!host::GtkHost::init_toolkit()) return 1;

  test::TempDir root;
  setenv("HOME", (root.path() / "home").c_str(), 1);
  Program p(root.path());
  auto fail_with = [](const std::string& what) {
    std::fprintf(stderr, "games bench: %s\n", what.c_str());
    return 1;
  };

  // The console, past the connect-a-phone dialog.
  if (!p.wait_for("return !!document.querySelector('#kivo-bottom-status-bar');", "main", 180s)) return fail_with("the console did not come up");
  p.wait_for("return !!document.querySelector('.kivo-startup-modal');", "main", 30s);
  p.call("const b = [...document.querySelectorAll('.kivo-startup-modal button')].find((x) => /continue/i.test(x.textContent)); b?.click(); return true;");
  if (!p.wait_for("return !document.querySelector('.kivo-startup-modal');", "main", 30s)) return fail_with("the phone dialog stayed");
  std::set<pid_t> console_web;
  for (pid_t pid : program_tree())
    if (first_line("/proc/" + std::to_string(pid) + "/comm").starts_with("WebKitWebProces")) console_web.insert(pid);

  // The live poll live, then the outputs on their own monitors.
  p.call("document.querySelector('.kivo-header-tab[data-tab=\"games\"]')?.click(); return true;");
  if (!p.wait_for("return !!document.querySelector(\".kivo-game-card[data-game='game:live-poll']\");", "main", 30s)) return fail_with("no Games tab");
  // A double click: two clicks within the double-click time, the second one's count two.
  p.call("const c = document.querySelector(\".kivo-game-card[data-game='game:live-poll']\"); "
         "c.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 })); c.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 2 })); return true;");
  if (!p.wait_for("return !!document.querySelector('.kivo-preview-panel #kivo-poll-question');", "main", 30s)) return fail_with("the poll is not in the preview");
  json monitors = p.invoke("display_get_all", json::object()).value_or(json::array());
  std::vector<std::string> others;
  for (auto& m : monitors)
    if (!m.value("isPrimary", false)) others.push_back(m.value("id", ""));
  std::vector<std::string> types = {"main"};
  if (opt.outputs == 3) types = {"main", "stage", "lowerthird"};
  for (std::size_t i = 0; i < types.size(); ++i) {
    json args = {{"outputType", types[i]}};
    if (i < others.size()) args["monitorId"] = others[i];
    if (!p.invoke("window_open_projection", args)) return fail_with("an output did not open");
  }
  for (auto& t : types)
    if (!p.wait_for("return document.querySelector('.kivo-output-page')?.dataset.settings === 'loaded';", "projection-" + t, 60s))
      return fail_with("an output page did not load");
  json launched = p.call(kLaunchPoll);
  if (launched != json(true)) return fail_with("launch: " + launched.dump());
  if (!p.wait_for("return !!document.querySelector('.kivo-preview-panel .kivo-poll-end');", "main", 20s)) return fail_with("the poll did not launch");
  for (auto& t : types) p.call(kCountGameStates, "projection-" + t);
  p.spin(3s);

  std::vector<pid_t> tree = program_tree();
  auto label_of = [&](pid_t pid) -> std::string {
    if (pid == getpid()) return "core and windows (this process)";
    std::string name = first_line("/proc/" + std::to_string(pid) + "/comm");
    if (name.starts_with("WebKitWebProces")) return console_web.contains(pid) ? "console web process" : "outputs web process";
    if (name.starts_with("WebKitNetwork")) return "network process";
    return name;
  };
  const int ms = opt.seconds * 1000;
  // The states the outputs took, per second of the phase just measured.
  auto states_per_s = [&](double secs) {
    std::map<std::string, double> out;
    for (auto& t : types) {
      json n = p.call("const n = window.__games.states; window.__games.states = 0; return n;", "projection-" + t);
      out[t] = (n.is_number() ? n.get<double>() : 0) / secs;
    }
    return out;
  };
  // Runs a page script that takes `ms` while the main loop keeps turning, and measures the tree.
  auto measure = [&](const char* phase, const std::function<void()>& during) {
    std::fprintf(stderr, "games bench: %s (pid %d) for %d s\n", phase, getpid(), opt.seconds);
    Sample a = sample(tree);
    during();
    Sample b = sample(tree);
    return use_between(a, b);
  };

  // For finding where a state's cost goes: a script run on the console before the phases, its answer printed.
  if (const char* js = std::getenv("BENCH_GAMES_JS")) std::printf("BENCH_GAMES_JS: %s\n", p.call(js).dump().c_str());
  // Idle: the scene as it is, nobody voting.
  states_per_s(1);
  Use idle = measure("idle", [&] { p.spin(std::chrono::milliseconds(ms)); });
  states_per_s(1);
  // Running: picks at 60 a second.
  json presses;
  auto t0 = std::chrono::steady_clock::now();
  Use running = measure("running", [&] { presses = p.call(press_picks(ms)); });
  double run_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  p.spin(300ms);
  auto taken = states_per_s(run_s);
  if (const char* js = std::getenv("BENCH_GAMES_AFTER_JS")) std::printf("BENCH_GAMES_AFTER_JS (after running): %s\n", p.call(js).dump().c_str());
  json last_state = p.call("return window.__games.payload ?? null;", "projection-main");
  if (!last_state.is_object() || !last_state["liveGameData"].is_object()) return fail_with("the audience took no game state");

  // Drawing: a verse goes live (as a phone sends it), so the console relays no game state; its
  // preview keeps the poll, which draws the picks; each output is fed game states of the same size
  // and rate by a timer of its own.
  p.app().events().emit("remote_command_project_scripture",
                        {{"book", "John"}, {"chapter", 3}, {"verse", 16}, {"version", "KJV"},
                         {"text", "For God so loved the world, that he gave his only begotten Son."}});
  if (!p.wait_for("return document.body.innerText.includes('For God so loved');", "projection-main", 30s)) return fail_with("the verse did not go live");
  // The phone's verse takes the preview too: the poll is put back in it and launched there, not live.
  p.call("document.querySelector('.kivo-header-tab[data-tab=\"games\"]')?.click(); return true;");
  p.wait_for("return !!document.querySelector(\".kivo-game-card[data-game='game:live-poll']\");", "main", 10s);
  p.call("document.querySelector(\".kivo-game-card[data-game='game:live-poll']\").dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 })); return true;");
  p.wait_for("return !!document.querySelector('.kivo-preview-panel #kivo-poll-question');", "main", 10s);
  p.call(kLaunchPoll);
  if (!p.wait_for("return !!document.querySelector('.kivo-preview-panel .kivo-poll-end');", "main", 10s))
    return fail_with("the poll is not back in the preview: " + p.call("return document.querySelector('.kivo-preview-panel')?.innerText.slice(0, 300);").dump());
  p.spin(1s);
  for (auto& t : types)
    p.call("window.__feed = " + last_state.dump() + R"(;
      const ms = )" + std::to_string(ms + 2500) + R"(, rate = )" + std::to_string(taken[t] > 0 ? taken[t] : 1) + R"(;
      // The same whole state with a pick more each time, under a run of the page's own, on the
      // shared channel (another channel object of the page hears it).
      const ch = new BroadcastChannel("kivo_projection_sync");
      const end = performance.now() + ms;
      const game = window.__feed.liveGameData;
      let n = 0;
      const tick = () => {
        if (performance.now() >= end) return ch.close();
        n += 1;
        const votes = (game.votes ?? []).map((v, i) => v + (i === n % 4 ? 1 : 0));
        game.votes = votes;
        game.totalVotes = votes.reduce((a, b) => a + b, 0);
        const payload = { ...window.__feed, liveGameData: { ...game }, syncTimestamp: Date.now() };
        ch.postMessage({ type: "CMD", data: { type: "SYNC", action: "DISPLAY", payload, gsc: n, epoch: "bench-feed", priority: 0, timestamp: Date.now() } });
        setTimeout(tick, 1000 / rate);
      };
      tick();
      return true;)", "projection-" + t);
  // The outputs' change from the verse back to the game (its transition) is over before it is measured.
  p.spin(1500ms);
  Use drawing = measure("drawing", [&] { p.call(press_picks(ms)); });

  double load[3] = {0, 0, 0};
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = load[1] = load[2] = 0;
    std::fclose(f);
  }
  std::printf("\nThe live poll, console + %zu output%s, %d s a phase (real GTK host, Xorg dummy); load average %.2f %.2f %.2f\n",
              types.size(), types.size() > 1 ? "s" : "", opt.seconds, load[0], load[1], load[2]);
  std::printf("picks pressed: %s in %.1f s; game states taken a second:", presses.dump().c_str(), run_s);
  for (auto& [t, n] : taken) std::printf(" %s %.1f", t.c_str(), n);
  std::printf("\nCPU (cores)                                     idle   running   drawing\n");
  for (pid_t pid : tree) {
    std::printf("  %-34s pid %-7d %6.3f   %6.3f    %6.3f\n", label_of(pid).c_str(), pid, idle.process[pid], running.process[pid],
                drawing.process[pid]);
    if (!opt.threads) continue;
    std::vector<std::pair<double, std::string>> top;
    for (auto& [name, c] : running.threads[pid]) top.push_back({c, name});
    std::sort(top.rbegin(), top.rend());
    for (auto& [c, name] : top)
      if (c >= 0.002 || idle.threads[pid][name] >= 0.002)
        std::printf("      %-36s        %6.3f   %6.3f    %6.3f\n", name.c_str(), idle.threads[pid][name], c, drawing.threads[pid][name]);
  }
  std::printf("  %-34s             %6.3f   %6.3f    %6.3f\n", "the whole tree", idle.total, running.total, drawing.total);
  // The game's own drawing: what the drawing phase spends beyond the idle scene.
  double own = std::max(0.0, drawing.total - idle.total);
  double bound = 1.5 * idle.total + own;
  std::printf("the game's own drawing (the drawing phase less idle): %.3f cores\n", own);
  std::printf("goal: running <= 1.5 x idle + drawing = %.3f cores: %s (ratio %.2f)\n", bound, running.total <= bound ? "met" : "NOT met",
              running.total / bound);
  return 0;
}
