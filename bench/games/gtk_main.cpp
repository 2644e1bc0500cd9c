// A game running in the real program, by hand (after `cmake --build build`):
//   build/bench/games [--seconds 5] [--outputs 1|3] [--threads] [--warm 8]
//   build/bench/games --quick      # one second of each, the audience window alone: the smallest run
// The program's own context, window host, set-up and pages run in this process on an X server with
// four monitors (the X.Org dummy driver and openbox, as the output-window tests use): the console
// on the first, the audience (and with --outputs 3 the stage and lower-third) windows full screen
// on the others. In the console's Games tab the live poll goes live and is launched, and picks are
// pressed for --warm seconds (8 by default) so that the page engines have compiled the picks' and
// the states' code before anything is measured (the first seconds of picks compile it: in whichever
// phase came first they would count there alone); then, for the given time each:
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
// with --threads also per thread name; the game states a second each output took (running, and
// fed while drawing) and the bytes of one; the frames a second each window drew; and the goal: running within 1.5 x idle + the game's
// own drawing.
// BENCH_GAMES_JS, BENCH_GAMES_AFTER_JS: scripts run on the console before the phases and after the
// running one (their answers printed), for finding where a state's cost goes.
// BENCH_GAMES_DUMP: prints the last game state the audience took, whole.
// Run by hand; it needs Xorg with the dummy driver, xrandr and openbox. Nothing here is a test.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/gtk_host.hpp"
#include "output_gui/screens.hpp"
#include "bench/desktop_bench.hpp"

using namespace kivo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace kivo::bench;

// ---------------------------------------------------------------- CPU time by process and thread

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

// The frames each window's web view draws (its "draw" signal), by window label.
struct Draws {
  std::map<std::string, int> n;
  static gboolean count(GtkWidget*, cairo_t*, gpointer data) {
    ++*static_cast<int*>(data);
    return FALSE;
  }
};

struct Options {
  int seconds = 5;
  int outputs = 3;
  bool threads = false;
  int warm = 8;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--quick") o.seconds = 1, o.outputs = 1, o.warm = 1;
    else if (a == "--warm") o.warm = std::max(0, std::atoi(next().c_str()));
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
  if (int failed = start_four_monitors(screens, "games bench")) return failed;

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
  if (opt.warm > 0) {
    std::fprintf(stderr, "games bench: warming up for %d s\n", opt.warm);
    p.call(press_picks(opt.warm * 1000));
    p.spin(1s);
  }
  Draws draws;
  std::vector<std::string> windows = {"main"};
  for (auto& t : types) windows.push_back("projection-" + t);
  for (auto& w : windows)
    if (WebKitWebView* v = p.view(w)) g_signal_connect(v, "draw", G_CALLBACK(Draws::count), &draws.n[w]);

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
  // The frames a second each window drew, per phase.
  std::map<std::string, std::map<std::string, double>> frames;
  // Each phase is measured only on the program set up: a web process that ended (and a page loaded
  // again in a new one) would read low; the bench then stops.
  std::vector<std::string> pages{"main"};
  for (auto& t : types) pages.push_back("projection-" + t);
  std::string lost;
  auto measure = [&](const char* phase, const std::function<void()>& during) {
    std::fprintf(stderr, "games bench: %s (pid %d) for %d s\n", phase, getpid(), opt.seconds);
    for (auto& [w, n] : draws.n) n = 0;
    if (auto gone = p.gone(pages); !gone.empty()) lost = std::string(phase) + ": " + gone + " ended before it";
    Sample a = sample(tree);
    during();
    Sample b = sample(tree);
    if (auto gone = p.gone(pages); !gone.empty() && lost.empty()) lost = std::string(phase) + ": " + gone + " ended while it ran";
    double secs = std::chrono::duration<double>(b.at - a.at).count();
    for (auto& [w, n] : draws.n) frames[phase][w] = n / secs;
    return use_between(a, b);
  };

  // For finding where a state's cost goes: a script run on the console before the phases, its answer printed.
  if (const char* js = std::getenv("BENCH_GAMES_JS")) std::printf("BENCH_GAMES_JS: %s\n", p.call(js).dump().c_str());
  // Idle: the scene as it is, nobody voting.
  states_per_s(1);
  Use idle = measure("idle", [&] { p.spin(std::chrono::milliseconds(ms)); });
  if (!lost.empty()) return fail_with("the program measured is not the one set up (" + lost + "); no figure");
  states_per_s(1);
  // Running: picks at 60 a second.
  json presses;
  auto t0 = std::chrono::steady_clock::now();
  Use running = measure("running", [&] { presses = p.call(press_picks(ms)); });
  if (!lost.empty()) return fail_with("the program measured is not the one set up (" + lost + "); no figure");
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
      const t0 = performance.now(), end = t0 + ms;
      const game = window.__feed.liveGameData;
      let n = 0;
      // On the clock of the first one, so that the rate is the one the output took, not a little less.
      const tick = () => {
        if (performance.now() >= end) return ch.close();
        n += 1;
        const votes = (game.votes ?? []).map((v, i) => v + (i === n % 4 ? 1 : 0));
        game.votes = votes;
        game.totalVotes = votes.reduce((a, b) => a + b, 0);
        const payload = { ...window.__feed, liveGameData: { ...game }, syncTimestamp: Date.now() };
        ch.postMessage({ type: "CMD", data: { type: "SYNC", action: "DISPLAY", payload, gsc: n, epoch: "bench-feed", priority: 0, timestamp: Date.now() } });
        setTimeout(tick, Math.max(0, t0 + (n * 1000) / rate - performance.now()));
      };
      tick();
      return true;)", "projection-" + t);
  // The outputs' change from the verse back to the game (its transition) is over before it is measured.
  p.spin(1500ms);
  states_per_s(1);
  auto d0 = std::chrono::steady_clock::now();
  Use drawing = measure("drawing", [&] { p.call(press_picks(ms)); });
  if (!lost.empty()) return fail_with("the program measured is not the one set up (" + lost + "); no figure");
  auto fed = states_per_s(std::chrono::duration<double>(std::chrono::steady_clock::now() - d0).count());

  double load[3] = {0, 0, 0};
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = load[1] = load[2] = 0;
    std::fclose(f);
  }
  std::printf("\nThe live poll, console + %zu output%s, %d s a phase (real GTK host, Xorg dummy); load average %.2f %.2f %.2f\n",
              types.size(), types.size() > 1 ? "s" : "", opt.seconds, load[0], load[1], load[2]);
  std::printf("picks pressed: %s in %.1f s; game states taken a second:", presses.dump().c_str(), run_s);
  for (auto& [t, n] : taken) std::printf(" %s %.1f", t.c_str(), n);
  std::printf("; drawing:");
  for (auto& [t, n] : fed) std::printf(" %s %.1f", t.c_str(), n);
  std::printf("; bytes of one (as JSON): %zu\n", last_state.dump().size());
  if (std::getenv("BENCH_GAMES_DUMP")) std::printf("%s\n", last_state.dump(1).c_str());
  std::printf("frames drawn a second                           idle   running   drawing\n");
  for (auto& w : windows)
    std::printf("  %-47s %6.1f   %6.1f    %6.1f\n", w.c_str(), frames["idle"][w], frames["running"][w], frames["drawing"][w]);
  std::printf("CPU (cores)                                     idle   running   drawing\n");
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
