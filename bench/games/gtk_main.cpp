// Games in the real program, by hand (after `cmake --build build`):
//   build/bench/games [--seconds 5] [--outputs 1|3] [--threads] [--warm 8] [--no-scenes] [--scene ID]...
//   build/bench/games --quick      # one second of each, the audience window alone, the poll only
// The program's own context, window host, set-up and pages run in this process on an X server with
// four monitors (the X.Org dummy driver and openbox, as the output-window tests use): the console
// on the first, the audience (and with --outputs 3 the stage and lower-third) windows full screen
// on the others. The update feed and the asset server are loopback addresses that answer nothing,
// so nothing goes out while it measures.
//
// First a game running: in the console's Games tab the live poll goes live and is launched, and
// picks are pressed for --warm seconds (8 by default) so that the page engines have compiled the
// picks' and the states' code before anything is measured (the first seconds of picks compile it:
// in whichever phase came first they would count there alone); then, for the given time each:
//   idle     the same scene, nobody voting, once the poll has come to rest on every window (its
//            looping decorations paused: the bench waits for it and prints how long it took);
//   running  picks at 60 a second, pressed in the console page itself (a key event dispatched on
//            its window, as a key press arrives there; no input tool's own work is counted);
//   drawing  the same picks with a verse live instead: the console's preview draws its game view and
//            relays nothing; each output is fed the last whole game state it held, a pick more each
//            time, alone in a full message (the first one the whole live state it took last, which
//            puts the game back on screen), at the rate it took them, by a timer in its own page on
//            the shared channel, so that it takes and draws them without the core or the console.
//            What the tree spends here beyond
//            idle is the game's own drawing (the console's small live monitor of the game is not
//            drawn then: the figure is a little low and the goal a little strict).
// Goal: running within 1.5 x idle + the game's own drawing.
//
// Then every game on screen with nobody playing (tests/support/game_scenes.json: each game's first
// screen and its play screen, a clock counting down where it has one), each put live from the
// Games tab and measured for the given time once it has come to rest on the console and the
// audience; beside them, in the same run, the same windows with no game: a verse live (the
// reference). Goal: each scene at most 2 % of a core for the whole tree. The tree counts a game's
// music where its play screen plays one (tug of war, guess the word); the "music" column shows
// what the media pipeline's threads of it took.
//
// Prints the CPU of each process of the program's tree in cores, by name (the core and windows
// are this process; the web processes of the console and of the outputs; the network process),
// read from the scheduler's own count per thread, with --threads also per thread name; the game
// states a second each output took (running, and fed while drawing) and the bytes of one; the
// frames a second each window drew (the "draw" signals of its web view); and each goal, met or not.
// Before and after every measured phase it checks that every process of the tree is the one it
// was and that each window's page answers: a process that died or was started again fails the
// bench (exit 3) instead of reading as no CPU at all.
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
#include <sstream>
#include <string>
#include <vector>

#include "host/gtk_host.hpp"
#include "output_gui/screens.hpp"
#include "bench/desktop_bench.hpp"
#include "support/game_scenes.hpp"

using namespace kivo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace kivo::bench;

// ---------------------------------------------------------------- CPU time by process and thread

struct Sample {
  // Each live thread's time, per process.
  TreeTimes times;
  // Each thread's name, per process ("(main thread)" for the process's own).
  std::map<pid_t, std::map<pid_t, std::string>> names;
  std::chrono::steady_clock::time_point at;
};
// From the scheduler's count per thread (fine enough for a scene that costs 1 % of a core). A
// process's time is its threads' growth thread by thread: a thread that ends between two samples
// loses what it spent since the first, and takes nothing of the others' growth with it.
Sample sample(const std::vector<pid_t>& pids) {
  Sample s;
  s.times = tree_times(pids);
  for (auto& [p, threads] : s.times) {
    std::string dir = "/proc/" + std::to_string(p) + "/task/";
    for (auto& [tid, ns] : threads) s.names[p][tid] = tid == p ? "(main thread)" : first_line(dir + std::to_string(tid) + "/comm");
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
  static const ThreadTimes none;
  for (auto& [pid, after] : b.times) {
    auto found = a.times.find(pid);
    const ThreadTimes& before = found == a.times.end() ? none : found->second;
    double c = static_cast<double>(spent_ns(before, after)) / 1e9 / secs;
    u.process[pid] = c;
    u.total += c;
    auto& by_name = u.threads[pid];
    for (auto& [tid, ns] : after) {
      auto was = before.find(tid);
      std::uint64_t from = was == before.end() ? 0 : was->second;
      by_name[b.names.at(pid).at(tid)] += static_cast<double>(ns - std::min(ns, from)) / 1e9 / secs;
    }
  }
  return u;
}

// A thread of the media framework's pipelines (a game's music playing): its streaming threads are
// named after an element and its pad ("queue0:src"), which the kernel cuts to 15 characters
// ("mpegaudioparse3" of "mpegaudioparse3:src"). Counted in the tree; the scenes show it apart.
bool media_thread(const std::string& name) {
  static const char* const kElements[] = {"mpegaudioparse", "aqueue", "queue", "typefind", "decodebin", "multiqueue", "webkitwebsrc"};
  if (name.find(':') != std::string::npos) return true;
  for (const char* e : kElements)
    if (name.starts_with(e)) return true;
  return false;
}

// ---------------------------------------------------------------- the page steps

// In an output page: counts the game states it takes, on whichever route: each change on the
// game's own route, and a full state whose game part differs from the last one taken (once per run
// and number, as its receiver admits them). Keeps the whole game state as the page holds it (a
// change placed on the one before) and the size of the last message that carried it.
const char* kCountGameStates = R"(
  if (!window.__games) {
    window.__games = { states: 0, last: null, game: null, bytes: 0 };
    let epoch = null, gsc = 0;
    const take = (msg) => {
      const cmd = msg && msg.type === "CMD" ? msg.data : null;
      if (!cmd || cmd.type !== "SYNC" || !cmd.payload) return;
      if (cmd.epoch !== epoch) { epoch = cmd.epoch; gsc = 0; }
      if (cmd.gsc <= gsc) return;
      gsc = cmd.gsc;
      window.__games.payload = cmd.payload;
      const game = JSON.stringify(cmd.payload.liveGameData);
      if (game === window.__games.last || !cmd.payload.liveGameData) return;
      window.__games.states += 1;
      window.__games.last = game;
      window.__games.game = cmd.payload.liveGameData;
      window.__games.bytes = JSON.stringify(cmd.payload).length;
    };
    new BroadcastChannel("kivo_projection_sync").addEventListener("message", (e) => take(e.data));
    window.__kivoHost.listen("sync_projection_data", take);
    window.__kivoHost.listen("sync_game_state", (g) => {
      if (!g || typeof g !== "object") return;
      window.__games.states += 1;
      window.__games.game = g.gameBase === undefined ? g : { ...window.__games.game, ...g };
      delete window.__games.game.gameBase;
      window.__games.last = JSON.stringify(window.__games.game);
      window.__games.bytes = JSON.stringify(g).length;
    });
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
// With BENCH_GAMES_DRAWS, also the area each one redraws (its clip rectangles), for finding what a
// frame paints.
struct Draws {
  struct Window {
    int frames = 0;
    double area = 0;
    std::map<std::string, int> rects;
  };
  std::map<std::string, Window> n;
  static gboolean count(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* w = static_cast<Window*>(data);
    ++w->frames;
    if (!std::getenv("BENCH_GAMES_DRAWS")) return FALSE;
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    if (list->status == CAIRO_STATUS_SUCCESS)
      for (int i = 0; i < list->num_rectangles; ++i) {
        const cairo_rectangle_t& r = list->rectangles[i];
        w->area += r.width * r.height;
        char key[96];
        std::snprintf(key, sizeof key, "%.0f,%.0f %.0fx%.0f", r.x, r.y, r.width, r.height);
        w->rects[key] += 1;
      }
    cairo_rectangle_list_destroy(list);
    return FALSE;
  }
};

// Turns the main loop for a while with no timer of its own but the one that ends the wait: the
// program's own wakeups only (the pages' drivers tick every few milliseconds, which at rest would
// be most of what the core does).
void quiet_spin(std::chrono::milliseconds t) {
  bool done = false;
  g_timeout_add(static_cast<guint>(t.count()), +[](gpointer d) -> gboolean {
    *static_cast<bool*>(d) = true;
    return G_SOURCE_REMOVE;
  }, &done);
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

struct Options {
  int seconds = 5;
  int outputs = 3;
  bool threads = false;
  int warm = 8;
  bool scenes = true;
  // Only these scenes (by id), when any are named.
  std::set<std::string> only;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--quick") o.seconds = 1, o.outputs = 1, o.warm = 1, o.scenes = false;
    else if (a == "--no-scenes") o.scenes = false;
    else if (a == "--scene") o.only.insert(next());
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
  // Nothing goes out while it measures: the update check and the asset server answer nothing here.
  setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:9", 1);
  setenv("VITE_UPDATE_FEED_URL", "https://127.0.0.1:9/latest.json", 1);
  test::Screens screens;
  if (int failed = start_four_monitors(screens, "games bench")) return failed;

  test::TempDir root;
  setenv("HOME", (root.path() / "home").c_str(), 1);
  // The windows' frame counts outlive the program: its windows go on drawing until its host has
  // ended them, in the program's own teardown, and each draw adds to its window's count.
  Draws draws;
  Program p(root.path());
  auto fail_with = [](const std::string& what) {
    std::fprintf(stderr, "games bench: %s\n", what.c_str());
    return 1;
  };

  // The console, past the connect-a-phone dialog.
  if (auto why = p.console_past_phone_dialog()) return fail_with(*why);
  std::set<pid_t> console_web;
  for (pid_t pid : program_tree())
    if (comm_of(pid).starts_with("WebKitWebProces")) console_web.insert(pid);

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
  // The whole live state once, as a window asks for it, so that the audience holds one to feed from.
  p.call("window.__kivoHost.invoke('sync_request_initial_data', {}); return true;", "projection-main");
  if (!p.wait_for("return !!window.__games.payload;", "projection-main", 20s)) return fail_with("the audience took no full state");
  p.spin(3s);
  if (opt.warm > 0) {
    std::fprintf(stderr, "games bench: warming up for %d s\n", opt.warm);
    p.call(press_picks(opt.warm * 1000));
    p.spin(1s);
  }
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
  // The program measured is still the one there was (every process of its tree running, each page
  // answering), or the bench ends here.
  p.gone(windows);
  auto gone = [&]() -> std::string { return p.gone(windows); };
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
  // Runs what takes the phase's time while the main loop keeps turning, and measures the tree; the
  // frames a second each window drew, per phase. Nothing when the program is gone.
  std::map<std::string, std::map<std::string, double>> frames;
  std::string lost;
  auto measure = [&](const std::string& phase, const std::function<void()>& during) -> std::optional<Use> {
    if (lost = gone(); !lost.empty()) return std::nullopt;
    std::fprintf(stderr, "games bench: %s (pid %d) for %d s\n", phase.c_str(), getpid(), opt.seconds);
    for (auto& [w, n] : draws.n) n = {};
    Sample a = sample(tree);
    during();
    Sample b = sample(tree);
    double secs = std::chrono::duration<double>(b.at - a.at).count();
    for (auto& [w, n] : draws.n) {
      frames[phase][w] = n.frames / secs;
      if (!std::getenv("BENCH_GAMES_DRAWS")) continue;
      std::printf("%s, %s: %d frames, %.0f px redrawn a second:", phase.c_str(), w.c_str(), n.frames, n.area / secs);
      for (auto& [r, k] : n.rects) std::printf(" [%s]x%d", r.c_str(), k);
      std::printf("\n");
    }
    if (lost = gone(); !lost.empty()) return std::nullopt;
    return use_between(a, b);
  };
  auto program_gone = [&]() {
    std::fprintf(stderr, "games bench: the program measured is gone: %s\n", lost.c_str());
    return 3;
  };
  const test::PageCall page = [&](const std::string& body, const std::string& label) { return p.call(body, label); };
  const test::Spin spin = [&](std::chrono::milliseconds t) { p.spin(t); };
  // Until the game shown rests on the console and the audience (its looping decorations paused).
  auto rest = [&]() -> std::string {
    auto t0 = std::chrono::steady_clock::now();
    if (auto why = test::wait_for_rest(page, spin, "projection-main", 60s); !why.empty()) return why;
    std::fprintf(stderr, "games bench: at rest after %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    // A window's last frame before it rested is drawn before the phase begins.
    p.spin(500ms);
    return {};
  };

  // For finding where a state's cost goes: a script run on the console before the phases, its answer printed.
  if (const char* js = std::getenv("BENCH_GAMES_JS")) std::printf("BENCH_GAMES_JS: %s\n", p.call(js).dump().c_str());
  // Idle: the scene as it is, nobody voting, once the poll rests.
  if (auto why = rest(); !why.empty()) return fail_with(why);
  states_per_s(1);
  auto idle = measure("idle", [&] { quiet_spin(std::chrono::milliseconds(ms)); });
  if (!idle) return program_gone();
  states_per_s(1);
  // Running: picks at 60 a second.
  json presses;
  auto t0 = std::chrono::steady_clock::now();
  auto running = measure("running", [&] { presses = p.call(press_picks(ms)); });
  if (!running) return program_gone();
  double run_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  p.spin(300ms);
  auto taken = states_per_s(run_s);
  if (const char* js = std::getenv("BENCH_GAMES_AFTER_JS")) std::printf("BENCH_GAMES_AFTER_JS (after running): %s\n", p.call(js).dump().c_str());
  json last_state = p.call("return window.__games.game ?? null;", "projection-main");
  if (!last_state.is_object()) return fail_with("the audience took no game state");
  json last_bytes = p.call("return window.__games.bytes;", "projection-main");
  // The last full state the audience took: the feed's first message puts the game back on screen.
  json last_payload = p.call("return window.__games.payload ?? null;", "projection-main");
  if (!last_payload.is_object()) return fail_with("the audience took no full state");

  auto verse_live = [&](int verse, const std::string& text) {
    p.app().events().emit("remote_command_project_scripture",
                          {{"book", "John"}, {"chapter", 3}, {"verse", verse}, {"version", "KJV"}, {"text", text}});
    return p.wait_for("return document.body.innerText.includes(" + json(text.substr(0, 20)).dump() + ");", "projection-main", 30s);
  };

  // The reference: the same windows with no game, a verse live (as a phone sends it, so that it takes
  // the preview too and the poll, shown nowhere, is let go) and the console on its Songs tab.
  if (!verse_live(17, "For God sent not his Son into the world to condemn the world.")) return fail_with("the reference's verse did not go live");
  p.call("document.querySelector('.kivo-header-tab[data-tab=\"songs\"]')?.click(); return true;");
  // The outputs' change to the verse (its transition) is over before it is measured.
  p.spin(3s);
  auto reference = measure("reference", [&] { quiet_spin(std::chrono::milliseconds(ms)); });
  if (!reference) return program_gone();

  // Every game on screen with nobody playing, each once it rests.
  struct Scene {
    std::string id, label;
    Use use;
  };
  std::vector<Scene> scenes;
  if (opt.scenes) {
    for (auto& scene : test::game_scenes()) {
      std::fprintf(stderr, "games bench: scene %s\n", scene.id.c_str());
      bool measured = opt.only.empty() || opt.only.contains(scene.id);
      if (auto why = test::set_scene(scene, page, spin, "projection-main", 60s); !why.empty()) return fail_with(scene.id + ": " + why);
      if (!measured) continue;
      if (auto why = rest(); !why.empty()) return fail_with(scene.id + ": " + why);
      auto use = measure(scene.id, [&] { quiet_spin(std::chrono::milliseconds(ms)); });
      if (!use) return program_gone();
      scenes.push_back({scene.id, scene.label, *use});
    }
  }

  // Drawing, last (an output fed under a run of the bench's own takes nothing of the console's run
  // after it): a verse goes live (as a phone sends it), so the console relays no game state; its
  // preview keeps the poll, which draws the picks; each output is fed game states of the same size
  // and rate by a timer of its own.
  if (!verse_live(16, "For God so loved the world, that he gave his only begotten Son.")) return fail_with("the verse did not go live");
  // The phone's verse takes the preview too: the poll is put back in it and launched there, not live.
  p.call("document.querySelector('.kivo-header-tab[data-tab=\"games\"]')?.click(); return true;");
  p.wait_for("return !!document.querySelector(\".kivo-game-card[data-game='game:live-poll']\");", "main", 10s);
  p.call("document.querySelector(\".kivo-game-card[data-game='game:live-poll']\").dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 })); return true;");
  p.wait_for("return !!document.querySelector('.kivo-preview-panel #kivo-poll-question');", "main", 10s);
  p.call(kLaunchPoll);
  if (!p.wait_for("return !!document.querySelector('.kivo-preview-panel .kivo-poll-end');", "main", 10s))
    return fail_with("the poll is not back in the preview: " + p.call("return document.querySelector('.kivo-preview-panel')?.innerText.slice(0, 300);").dump());
  p.spin(1s);
  const int feed_ms = ms + 2500;
  for (auto& t : types)
    p.call("window.__feed = " + last_state.dump() + "; window.__feedPayload = " + last_payload.dump() + R"(;
      const ms = )" + std::to_string(feed_ms) + R"(, rate = )" + std::to_string(taken[t] > 0 ? taken[t] : 1) + R"(;
      // The same game state with a pick more each time, alone in a full message (unnumbered, so that
      // each is taken) but for the first, which is the last full state taken (the game back on
      // screen); under a run of the page's own, on the shared channel (another channel object of
      // the page hears it).
      const ch = new BroadcastChannel("kivo_projection_sync");
      const t0 = performance.now(), end = t0 + ms;
      const game = window.__feed;
      delete game.gameRun;
      delete game.gameSeq;
      let n = 0;
      // On the clock of the first one, so that the rate is the one the output took, not a little less.
      const tick = () => {
        if (performance.now() >= end) return ch.close();
        n += 1;
        const votes = (game.votes ?? []).map((v, i) => v + (i === n % 4 ? 1 : 0));
        game.votes = votes;
        game.totalVotes = votes.reduce((a, b) => a + b, 0);
        const payload = { ...(n === 1 ? window.__feedPayload : {}), liveGameData: { ...game }, syncTimestamp: Date.now() };
        ch.postMessage({ type: "CMD", data: { type: "SYNC", action: "DISPLAY", payload, gsc: n, epoch: "bench-feed", priority: 0, timestamp: Date.now() } });
        setTimeout(tick, Math.max(0, t0 + (n * 1000) / rate - performance.now()));
      };
      tick();
      return true;)", "projection-" + t);
  // The outputs' change from the verse back to the game (its transition) is over before it is measured.
  p.spin(1500ms);
  states_per_s(1);
  auto d0 = std::chrono::steady_clock::now();
  auto drawing = measure("drawing", [&] { p.call(press_picks(ms)); });
  if (!drawing) return program_gone();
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
  std::printf("; bytes of the last message that carried one (as JSON): %s; of the whole game state: %zu\n", last_bytes.dump().c_str(),
              last_state.dump().size());
  if (std::getenv("BENCH_GAMES_DUMP")) std::printf("%s\n", last_state.dump(1).c_str());
  std::printf("frames drawn a second                           idle   running   drawing\n");
  for (auto& w : windows)
    std::printf("  %-47s %6.1f   %6.1f    %6.1f\n", w.c_str(), frames["idle"][w], frames["running"][w], frames["drawing"][w]);
  std::printf("CPU (cores)                                     idle   running   drawing\n");
  for (pid_t pid : tree) {
    std::printf("  %-34s pid %-7d %6.3f   %6.3f    %6.3f\n", label_of(pid).c_str(), pid, idle->process[pid], running->process[pid],
                drawing->process[pid]);
    if (!opt.threads) continue;
    std::vector<std::pair<double, std::string>> top;
    for (auto& [name, c] : running->threads[pid]) top.push_back({c, name});
    std::sort(top.rbegin(), top.rend());
    for (auto& [c, name] : top)
      if (c >= 0.002 || idle->threads[pid][name] >= 0.002)
        std::printf("      %-36s        %6.3f   %6.3f    %6.3f\n", name.c_str(), idle->threads[pid][name], c, drawing->threads[pid][name]);
  }
  std::printf("  %-34s             %6.3f   %6.3f    %6.3f\n", "the whole tree", idle->total, running->total, drawing->total);
  // The game's own drawing: what the drawing phase spends beyond the idle scene.
  double own = std::max(0.0, drawing->total - idle->total);
  double bound = 1.5 * idle->total + own;
  std::printf("the game's own drawing (the drawing phase less idle): %.3f cores\n", own);
  std::printf("goal: running <= 1.5 x idle + drawing = %.3f cores: %s (ratio %.2f)\n", bound, running->total <= bound ? "met" : "NOT met",
              running->total / bound);

  // A game on screen that nobody plays, scene by scene, beside the same windows with no game.
  constexpr double kIdleGoal = 0.02;
  std::printf("\nA game on screen, nobody playing, once at rest; %d s each; CPU in cores; goal <= %.3f for the whole tree\n", opt.seconds, kIdleGoal);
  std::printf("  %-56s %7s %8s %8s %8s %7s  %s  %s\n", "scene", "tree", "core", "console", "outputs", "music", "frames/s console audience", "x reference");
  auto row = [&](const std::string& label, const std::string& phase, const Use& u) {
    double core = 0, con = 0, outs = 0, music = 0;
    for (pid_t pid : tree) {
      std::string l = label_of(pid);
      (l.starts_with("core") ? core : l.starts_with("console") ? con : l.starts_with("outputs") ? outs : core) += u.process.at(pid);
      for (auto& [name, c] : u.threads.at(pid))
        if (media_thread(name)) music += c;
    }
    std::printf("  %-56s %7.4f %8.4f %8.4f %8.4f %7.4f  %8.1f %8.1f   %11.2f  %s\n", label.c_str(), u.total, core, con, outs, music, frames[phase]["main"],
                frames[phase]["projection-main"], reference->total > 0 ? u.total / reference->total : 0.0, phase == "reference" ? "" : u.total <= kIdleGoal ? "met" : "NOT met");
    if (!opt.threads) return;
    for (pid_t pid : tree)
      for (auto& [name, c] : u.threads.at(pid))
        if (c >= 0.001) std::printf("      %-30s %-30s %7.4f\n", label_of(pid).c_str(), name.c_str(), c);
  };
  row("the live poll, voting, nobody picking (the idle phase)", "idle", *idle);
  std::size_t met = idle->total <= kIdleGoal ? 1 : 0;
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    row(scenes[i].label, scenes[i].id, scenes[i].use);
    met += scenes[i].use.total <= kIdleGoal;
  }
  row("reference: no game, a verse live, the console on its Songs tab", "reference", *reference);
  std::printf("goal: a game nobody plays <= %.3f cores for the tree: met in %zu of %zu scenes\n", kIdleGoal, met, scenes.size() + 1);
  return 0;
}
