// Typing a speaker name in the real program, by hand (after `cmake --build build`):
//   build/bench/typing [--rounds 8] [--name "Sam Lee Okonkwo"] [--key-ms 50]
//   build/bench/typing --quick      # one round of "Sam Lee": the smallest run
//   build/bench/typing --reference-only   # the reference alone; --no-reference leaves it out
//   BENCH_TYPING_START_JS='...' build/bench/typing --quick   # a script at the console's document start
//   BENCH_TYPING_JS='<async function body>' build/bench/typing --quick   # a script before typing, its answer printed
//   build/bench/typing --field "song lyrics" [--field ...]   # those fields alone (fields.hpp), no Go Live
//   BENCH_TYPING_SETTLE_TRACE=1 build/bench/typing --quick   # each wait for a quiet tree: the CPU of its windows, quiet or not
// The program's own context, window host, set-up and pages run in this process on an X server with
// four monitors (the X.Org dummy driver and openbox, as the output-window tests use): the console
// on the first, the audience, stage and lower-third windows full screen on the others, a verse
// live. In the console's Overlays tab the name is typed into the Speaker Name field with real key
// events (XTest) at one key every --key-ms; Go Live is clicked (XTest too) one key interval after the
// last key. Prints, per round and over all rounds: the CPU time per key of each process of the program's
// tree (this process is the core and the windows' UI side; the web processes of the console and
// of the outputs, and the network process, by pid; from the first key until every key has reached
// the field and half a second more, the Go Live's own work included), p50/p95 over the rounds; then
// the same scene idle for 5 s, and the CPU per key net of it (a round's CPU less what the idle tree
// spends over as long a time), beside the goal of under 5 ms a key for the tree; the same cut at the
// Go Live press: the keys alone per key, and the one Go Live in all; the time from the Go Live press to the whole name on the lower
// third (in its page, and at the frame after) p50/p95, beside one frame (16.7 ms); whether the lower
// third ever showed less than the whole name; and, typed once more with a counter on the event bus
// and on the console's broadcast channel, the messages and bytes relayed per key. Before the
// program starts, the reference (reference.cpp: one text field in a plain web view, nothing of
// ours; started once, its field changed to each kind in turn) is typed into on the same X server
// with the same keys at the same pace, and its CPU per key net of its own idle use is printed
// beside the keys alone, as a ratio. Then every other console text field (fields.hpp: the
// speaker's title, the song and note editors, the Bible search, the voice hub's search) is typed
// into the same way, in the one program, moving between fields by the console's own tabs and
// buttons, each beside a reference field of its kind holding the same text, typed before the
// program starts; each field's rounds, and the reference's, are net of the tree's idle use over as
// long a span just before each round. The bench says whether each is within 1.5x of its
// reference, p50 and p95. Between rounds it waits for the pages to answer and the tree's CPU to go
// quiet, not for fixed times. It exits 1 when the program stops answering or a field never holds
// what was typed (no figure is printed as met for a program that is gone).
// Run by hand; it needs Xorg with the dummy driver, xrandr and openbox. Nothing here is a test.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/desktop_bench.hpp"
#include "bench/typing/fields.hpp"
#include "bench/typing/reference_run.hpp"
#include "host/acceleration.hpp"
#include "host/gtk_host.hpp"
#include "output_gui/screens.hpp"

using namespace kivo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace kivo::bench;

// ---------------------------------------------------------------- the page steps

const char* kSpeakerText = ".kivo-lower-third .kivo-lt-speaker .kivo-lt-text";

// In the lower third: every change of the speaker tag's text, when it happened and at the next frame.
std::string watch_lower_third() {
  return std::string(R"(
    window.__typing = [];
    let last = null;
    const look = () => {
      const el = document.querySelector(")") + kSpeakerText + R"(");
      const text = el ? el.textContent : "";
      if (text === last) return;
      last = text;
      const at = Date.now();
      requestAnimationFrame(() => window.__typing.push({ text, at, painted: Date.now() }));
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
    look();
    return true;)";
}

// In the console: counts what the broker posts on the projection channel, by bytes.
const char* kCountChannel = R"(
  if (!window.__channelBytes) {
    window.__channelBytes = { posts: 0, bytes: 0 };
    const post = BroadcastChannel.prototype.postMessage;
    BroadcastChannel.prototype.postMessage = function (m) {
      if (this.name === "kivo_projection_sync") {
        window.__channelBytes.posts += 1;
        window.__channelBytes.bytes += JSON.stringify(m).length;
      }
      return post.call(this, m);
    };
  }
  window.__channelBytes.posts = 0;
  window.__channelBytes.bytes = 0;
  return true;)";

struct Round {
  std::map<pid_t, double> ms_per_key;
  // The same round cut at the press: the keys alone (first key to the press), per key, and the
  // Go Live alone (the press to the end of the round), in all.
  std::map<pid_t, double> keys_ms_per_key, go_live_ms;
  double keys_wall_s = 0, go_live_wall_s = 0;
  double tree_ms_per_key = 0;
  // The round's span, so that the tree's idle use over as long a time can be set against it.
  double wall_s = 0;
  std::optional<double> shown_ms, painted_ms;
  bool partial = false;
};

// For finding where a key's cost goes: the area each web view redraws (BENCH_TYPING_DRAWS=1).
struct Draws {
  int count = 0;
  double area = 0;
  std::map<std::string, int> rects;
};
std::map<GtkWidget*, Draws> g_draws;
std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> g_events;
gboolean note_draw(GtkWidget* w, cairo_t* cr, gpointer) {
  Draws& d = g_draws[w];
  d.count += 1;
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
  if (list->status == CAIRO_STATUS_SUCCESS)
    for (int i = 0; i < list->num_rectangles; ++i) {
      const cairo_rectangle_t& r = list->rectangles[i];
      d.area += r.width * r.height;
      char key[96];
      std::snprintf(key, sizeof key, "%.0f,%.0f %.0fx%.0f", r.x, r.y, r.width, r.height);
      d.rects[key] += 1;
      if (r.width * r.height > 100000) g_events.push_back({std::chrono::steady_clock::now(), std::string("draw ") + key});
    }
  cairo_rectangle_list_destroy(list);
  return FALSE;
}
void watch_draws(GtkWidget* w) {
  if (WEBKIT_IS_WEB_VIEW(w)) g_signal_connect(w, "draw", G_CALLBACK(note_draw), nullptr);
  if (GTK_IS_CONTAINER(w)) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* k = kids; k; k = k->next) watch_draws(GTK_WIDGET(k->data));
    g_list_free(kids);
  }
}

struct Options {
  int rounds = 8;
  std::string name = "Sam Lee Okonkwo";
  int key_ms = 50;
  bool reference = true;
  bool reference_only = false;
  bool quick = false;
  std::vector<std::string> fields;  // only these fields, without the speaker's Go Live; all when empty
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--quick") {
      o.rounds = 1;
      o.name = "Sam Lee";
      o.quick = true;
    } else if (a == "--rounds") o.rounds = std::max(1, std::atoi(next().c_str()));
    else if (a == "--name") o.name = next();
    else if (a == "--key-ms") o.key_ms = std::max(1, std::atoi(next().c_str()));
    else if (a == "--no-reference") o.reference = false;
    else if (a == "--reference-only") o.reference_only = true;
    else if (a == "--field") o.fields.push_back(next());
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt = parse(argc, argv);
  if (auto why = test::Screens::missing(); !why.empty()) {
    std::fprintf(stderr, "typing bench: %s\n", why.c_str());
    return 2;
  }
  setenv("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:512,pulsesink:0,alsasink:0,openalsink:0", 1);
  test::Screens screens;
  if (int failed = start_four_monitors(screens, "typing bench")) return failed;
  Keyboard keys;
  if (!keys.ok()) return 1;

  // The reference first, on the same X server, with the same keys at the same pace, before any of
  // the program runs; its web process draws as the program's would (composited or not).
  ReferenceRun reference;
  auto print_reference = [&](const std::vector<double>& keys_tree) {
    std::printf("The reference (one field in a plain web view with the engine's defaults, a window of the console's size; the same X "
                "server, keys and pace), CPU per key net of its idle use (%.1f ms a second), p50 / p95:\n",
                reference.idle_ms_per_s);
    for (auto& [label, xs] : reference.by_process)
      std::printf("  %-34s             %7.2f / %.2f ms\n", label.c_str(), pct(xs, 50), pct(xs, 95));
    double ref50 = pct(reference.tree, 50);
    std::printf("  %-34s             %7.2f / %.2f ms\n", "the reference's tree", ref50, pct(reference.tree, 95));
    if (!keys_tree.empty())
      std::printf("The keys alone against the reference (p50 / p50): %.2f\n", ref50 > 0 ? pct(keys_tree, 50) / ref50 : 0.0);
  };
  std::vector<Field> fields;
  for (auto& f : console_fields(opt.quick))
    if (opt.fields.empty() || std::ranges::find(opt.fields, f.name) != opt.fields.end()) fields.push_back(f);
  const bool go_live = opt.fields.empty();
  std::vector<FieldResult> measured(fields.size());
  if (opt.reference || opt.reference_only) {
    bool no_compositing = !host::use_acceleration(host::Acceleration::automatic, host::probe_gl_renderer());
    const fs::path exe = fs::read_symlink("/proc/self/exe").parent_path() / "typing_reference";
    auto type = [&](char ch) { keys.type(ch); };
    // One reference program for the run, its field changed to each field's kind: it ends before
    // the program starts.
    ReferenceProgram program(exe, no_compositing);
    if (auto why = start_reference(program, exe); !why.empty()) {
      std::fprintf(stderr, "typing bench: %s\n", why.c_str());
      return 1;
    }
    if (go_live) {
      reference = run_reference(program, opt.name, opt.rounds, opt.key_ms, type);
      if (!reference.failed.empty()) {
        std::fprintf(stderr, "typing bench: %s\n", reference.failed.c_str());
        return 1;
      }
    }
    // Each field's reference: a field of its kind, from the same text, typed with the same keys.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      measured[i].reference = run_reference(program, fields[i].typed, opt.rounds, opt.key_ms, type, {fields[i].kind, fields[i].start});
      if (!measured[i].reference.failed.empty()) {
        std::fprintf(stderr, "typing bench: %s (%s)\n", measured[i].reference.failed.c_str(), fields[i].name);
        return 1;
      }
    }
    if (opt.reference_only) {
      if (go_live) print_reference({});
      for (std::size_t i = 0; i < fields.size(); ++i)
        std::printf("The reference of the %s field: %.2f / %.2f ms\n", fields[i].name, pct(measured[i].reference.tree, 50),
                    pct(measured[i].reference.tree, 95));
      return 0;
    }
  }

  test::TempDir root;
  setenv("HOME", (root.path() / "home").c_str(), 1);
  Program p(root.path(), true);
  auto fail_with = [](const char* what) {
    std::fprintf(stderr, "typing bench: %s\n", what);
    return 1;
  };

  // For finding what a page's own script sets going: a script run at the start of the console's
  // document, before the page's own (it may wrap a constructor or a method to turn a part off); the
  // console is loaded again with it.
  if (const char* js = std::getenv("BENCH_TYPING_START_JS")) {
    WebKitWebView* console = p.view("main");
    WebKitUserScript* us = webkit_user_script_new(js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(console), us);
    webkit_user_script_unref(us);
    webkit_web_view_reload(console);
  }
  // The console, past the connect-a-phone dialog.
  if (auto why = p.console_past_phone_dialog()) return fail_with(why->c_str());
  std::set<pid_t> console_web;
  for (pid_t pid : program_tree())
    if (comm_of(pid).starts_with("WebKitWebProces")) console_web.insert(pid);
  // The shipped Bible imported and searchable before anything is measured.
  if (!p.run_until([&] {
        json found = p.invoke("bible_search", {{"query", "loved the world"}, {"version", "KJV"}}).value_or(json::array());
        return found.is_array() && !found.empty();
      }, 300s))
    return fail_with("the shipped Bible was not imported");

  // A verse live, as a phone sends it; then the three outputs on their own monitors.
  p.app().events().emit("remote_command_project_scripture",
                        {{"book", "John"}, {"chapter", 3}, {"verse", 16}, {"version", "KJV"},
                         {"text", "For God so loved the world, that he gave his only begotten Son."}});
  json monitors = p.invoke("display_get_all", json::object()).value_or(json::array());
  std::vector<std::string> others;
  for (auto& m : monitors)
    if (!m.value("isPrimary", false)) others.push_back(m.value("id", ""));
  const char* types[] = {"main", "stage", "lowerthird"};
  for (std::size_t i = 0; i < 3; ++i) {
    json args = {{"outputType", types[i]}};
    if (i < others.size()) args["monitorId"] = others[i];
    if (!p.invoke("window_open_projection", args)) return fail_with("an output did not open");
  }
  for (auto* t : types)
    if (!p.wait_for("return document.querySelector('.kivo-output-page')?.dataset.settings === 'loaded';", std::string("projection-") + t, 60s))
      return fail_with("an output page did not load");
  if (!p.wait_for("return document.body.innerText.includes('For God so loved');", "projection-main", 60s)) return fail_with("the verse is not live");
  p.call(watch_lower_third(), "projection-lowerthird");

  std::vector<pid_t> tree = program_tree();
  const std::vector<std::string> pages{"main", "projection-main", "projection-stage", "projection-lowerthird"};
  if (auto gone = p.gone(pages); !gone.empty()) return fail_with(("set up, the program already lost " + gone).c_str());
  auto label_of = [&](pid_t pid) -> std::string {
    if (pid == getpid()) return "core and windows (this process)";
    std::string name = comm_of(pid);
    if (name.starts_with("WebKitWebProces")) return console_web.contains(pid) ? "console web process" : "outputs web process";
    if (name.starts_with("WebKitNetwork")) return "network process";
    return name;
  };

  if (go_live) {
    // The Overlays tab, its name field in focus in the focused console window.
    p.call("const t = [...document.querySelectorAll('[role=\"tab\"]')].find((x) => /overlays/i.test(x.textContent)); t?.click(); return !!t;");
    if (!p.wait_for("return !!document.querySelector('[data-overlays-tab] input[aria-label=\"Speaker Name\"]');", "main", 30s)) return fail_with("no Overlays tab");
    // For finding where a key's cost goes: a script run on the console before typing (it may add a
    // style that hides a region), its answer printed.
    if (const char* js = std::getenv("BENCH_TYPING_JS")) std::printf("BENCH_TYPING_JS: %s\n", p.call(js).dump().c_str());
    if (const char* js = std::getenv("BENCH_TYPING_LT_JS")) std::printf("BENCH_TYPING_LT_JS: %s\n", p.call(js, "projection-lowerthird").dump().c_str());
    if (std::getenv("BENCH_TYPING_DRAWS")) {
      GList* tops = gtk_window_list_toplevels();
      for (GList* t = tops; t; t = t->next) watch_draws(GTK_WIDGET(t->data));
      g_list_free(tops);
    }
    auto spin = [&](std::chrono::milliseconds d) { p.spin(d); };
    settle(tree, spin, 3s);

    auto type_name = [&](const std::string& name) {
      for (char ch : name) {
        if (std::getenv("BENCH_TYPING_DRAWS")) g_events.push_back({std::chrono::steady_clock::now(), std::string("key ") + ch});
        keys.type(ch);
        p.spin(std::chrono::milliseconds(opt.key_ms));
      }
    };
    // A dialog the console opened by itself (a notice of its background work, the tour) is closed
    // before the first round; one that opens later, before the round it would stand over.
    close_dialogs_until_quiet(p);
    auto ready_field = [&] {
      if (json dialog = p.call(kCloseNoticeDialog); dialog.is_string())
        std::printf("(a dialog was open and is closed: %s)\n", dialog.get<std::string>().c_str());
      p.call(R"(
        const tab = document.querySelector('[data-overlays-tab]');
        [...tab.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Clear Live')?.click();
        [...tab.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Clear')?.click();
        // A plain field put in its place (BENCH_TYPING_JS) is emptied here, as Clear empties the real one.
        const field = document.querySelector('input[aria-label="Speaker Name"]');
        if (field.value) field.value = '';
        field.focus();
        if (!window.__keysSeen) {
          window.__keysSeen = [];
          const note = (e) => window.__keysSeen.push(e.type + ":" + e.key + "@" + (document.activeElement?.getAttribute("aria-label") || document.activeElement?.tagName));
          window.addEventListener("keydown", note, true);
          window.addEventListener("blur", () => window.__keysSeen.push("window blur"), true);
        }
        window.__keysSeen.length = 0;
        return true;)");
      p.host().focus("main");
      p.wait_for(std::string("return !document.querySelector('") + kSpeakerText + "');", "projection-lowerthird", 20s);
      // The tag's way out drawn on every window, the tree back at rest, before the first key.
      settle(tree, spin, 1500ms);
    };
    // Where the console's page starts on the screen: the window's own origin is above the menu bar,
    // so the pointer is moved onto the page and the page says where it saw it.
    std::optional<std::pair<int, int>> page_origin;
    auto find_page_origin = [&]() -> std::optional<std::pair<int, int>> {
      auto origin = p.host().client_origin("main");
      if (!origin) return std::nullopt;
      p.call("window.__pointer = null; window.addEventListener('mousemove', (e) => { window.__pointer = [e.clientX, e.clientY]; }, { once: true }); return true;");
      const int sx = origin->x + 300, sy = origin->y + 300;
      keys.move(sx - 1, sy - 1);
      p.spin(50ms);
      keys.move(sx, sy);
      if (!p.wait_for("return window.__pointer !== null;", "main", 5s)) return std::nullopt;
      json at = p.call("return window.__pointer;");
      return std::pair{sx - static_cast<int>(at[0].get<double>()), sy - static_cast<int>(at[1].get<double>())};
    };
    // The Go Live button's middle on the screen: the operator's own click, in line with the keys.
    auto go_live_at = [&]() -> std::optional<std::pair<int, int>> {
      json box = p.call(R"(
        const b = [...document.querySelectorAll('[data-overlays-tab] button')].find((x) => x.textContent.trim() === 'Go Live');
        if (!b) return null;
        const r = b.getBoundingClientRect();
        return [r.x + r.width / 2, r.y + r.height / 2];)");
      if (!page_origin) page_origin = find_page_origin();
      if (!box.is_array() || !page_origin) return std::nullopt;
      return std::pair{page_origin->first + static_cast<int>(box[0].get<double>()), page_origin->second + static_cast<int>(box[1].get<double>())};
    };
    const std::string field_holds = "return document.querySelector('input[aria-label=\"Speaker Name\"]')?.value === " +
                                    json(opt.name).dump() + ";";

    std::vector<Round> rounds;
    double out_wall = 0;
    // The first round warms up and is not counted.
    for (int r = -1; r < opt.rounds; ++r) {
      ready_field();
      p.call("window.__typing = []; return true;", "projection-lowerthird");
      TreeTimes before = tree_times(tree);
      auto began = std::chrono::steady_clock::now();
      type_name(opt.name);
      // Go Live one key interval after the last key, as a click of the operator's. The button is
      // looked up now: a name in the field moves it.
      auto button = go_live_at();
      if (!button) return fail_with("no Go Live button");
      // The pointer rests on the button first; the time runs from the press itself.
      keys.move(button->first, button->second);
      p.spin(20ms);
      TreeTimes at_press = tree_times(tree);
      auto press_at = std::chrono::steady_clock::now();
      std::int64_t pressed = now_ms();
      keys.press();
      std::string want = opt.name;
      bool shown = p.wait_for("return (window.__typing || []).some((e) => e.text === " + json(want).dump() + ");", "projection-lowerthird", 20s);
      // Every key has reached the page and the work it caused is done before the CPU is read again.
      if (!p.wait_for(field_holds, "main", 30s))
        std::printf("round %d: the field never held the whole name; the page saw %s\n", r + 1, p.call("return window.__keysSeen;").dump().c_str());
      p.spin(500ms);
      TreeTimes after = tree_times(tree);
      out_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      // A round counts only on the program set up: a web process that ended would read low.
      if (auto gone = p.gone(pages); !gone.empty())
        return fail_with(("round " + std::to_string(r + 1) + ": the program measured is not the one set up: " + gone + " ended; no figure").c_str());
      json seen = p.call("return window.__typing;", "projection-lowerthird");
      Round out;
      out.wall_s = out_wall;
      double keys_n = static_cast<double>(opt.name.size());
      out.keys_wall_s = std::chrono::duration<double>(press_at - began).count();
      out.go_live_wall_s = out_wall - out.keys_wall_s;
      for (pid_t pid : tree) {
        double ms = spent_ms(before, after, pid) / keys_n;
        out.ms_per_key[pid] = ms;
        out.tree_ms_per_key += ms;
        out.keys_ms_per_key[pid] = spent_ms(before, at_press, pid) / keys_n;
        out.go_live_ms[pid] = spent_ms(at_press, after, pid);
      }
      if (seen.is_array())
        for (auto& e : seen) {
          std::string text = e.value("text", "");
          if (text == want && shown && !out.shown_ms) {
            out.shown_ms = static_cast<double>(e.value("at", std::int64_t{0}) - pressed);
            out.painted_ms = static_cast<double>(e.value("painted", std::int64_t{0}) - pressed);
          } else if (!text.empty() && text != want) {
            out.partial = true;
          }
        }
      p.call("window.__typing = []; return true;", "projection-lowerthird");
      if (r < 0) continue;
      rounds.push_back(out);
      std::printf("round %d: %.2f ms of CPU per key for the tree; Go Live to the name on the lower third: %s ms\n", r + 1,
                  out.tree_ms_per_key, out.shown_ms ? std::to_string(static_cast<int>(*out.shown_ms)).c_str() : "never");
    }

    if (!g_events.empty())
      for (auto& [at, what] : g_events)
        std::printf("  %8.0f ms %s\n", std::chrono::duration<double, std::milli>(at - g_events.front().first).count(), what.c_str());
    for (auto& [w, d] : g_draws) {
      GtkAllocation a;
      gtk_widget_get_allocation(w, &a);
      std::printf("draws of a %dx%d web view: %d, %.0f px in all\n", a.width, a.height, d.count, d.area);
      std::vector<std::pair<int, std::string>> top;
      for (auto& [r, n] : d.rects) top.push_back({n, r});
      std::sort(top.rbegin(), top.rend());
      for (std::size_t i = 0; i < top.size() && i < 8; ++i) std::printf("    %4d x %s\n", top[i].first, top[i].second.c_str());
    }
    if (const char* js = std::getenv("BENCH_TYPING_AFTER_JS")) std::printf("BENCH_TYPING_AFTER_JS: %s\n", p.call(js).dump().c_str());
    if (const char* js = std::getenv("BENCH_TYPING_LT_AFTER_JS"))
      std::printf("BENCH_TYPING_LT_AFTER_JS: %s\n", p.call(js, "projection-lowerthird").dump().c_str());
    if (const char* shot = std::getenv("BENCH_TYPING_SHOT")) {
      p.spin(1s);
      std::string cmd = std::string("import -window root -crop 1600x900+0+0 ") + shot;
      if (std::system(cmd.c_str()) != 0) std::printf("the screenshot failed\n");
    }

    // The same scene with nobody typing, the field focused: what the tree spends anyway, per second.
    ready_field();
    TreeTimes idle0 = tree_times(tree);
    auto idle_began = std::chrono::steady_clock::now();
    p.spin(5000ms);
    TreeTimes idle1 = tree_times(tree);
    if (auto gone = p.gone(pages); !gone.empty())
      return fail_with(("idle: the program measured is not the one set up: " + gone + " ended; no figure").c_str());
    double idle_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - idle_began).count();
    std::map<pid_t, double> idle_ms_per_s;
    double idle_tree_ms_per_s = 0;
    for (pid_t pid : tree) {
      idle_ms_per_s[pid] = spent_ms(idle0, idle1, pid) / idle_s;
      idle_tree_ms_per_s += idle_ms_per_s[pid];
    }

    std::printf("\n\"%s\" typed %d times at one key every %d ms, console + three outputs with a verse live (real GTK host, Xorg dummy)\n",
                opt.name.c_str(), opt.rounds, opt.key_ms);
    std::printf("CPU per key, by process (mean over rounds; p50 / p95 over rounds):\n");
    for (pid_t pid : tree) {
      std::vector<double> xs;
      for (auto& r : rounds) xs.push_back(r.ms_per_key[pid]);
      double mean = 0;
      for (double x : xs) mean += x / static_cast<double>(xs.size());
      std::printf("  %-34s pid %-7d %7.2f ms   (%.2f / %.2f)\n", label_of(pid).c_str(), pid, mean, pct(xs, 50), pct(xs, 95));
    }
    std::vector<double> tree_ms, shown_ms, painted_ms;
    int partial = 0, missing = 0;
    for (auto& r : rounds) {
      tree_ms.push_back(r.tree_ms_per_key);
      if (r.shown_ms) shown_ms.push_back(*r.shown_ms), painted_ms.push_back(*r.painted_ms);
      else ++missing;
      partial += r.partial;
    }
    std::printf("  %-34s             %7.2f ms   (p50 %.2f / p95 %.2f; goal under 5 ms)\n", "the whole tree", pct(tree_ms, 50),
                pct(tree_ms, 50), pct(tree_ms, 95));
    // Net of idle: a round's CPU less what the same scene spends idle over as long a time, per key.
    double keys_n = static_cast<double>(opt.name.size());
    std::printf("The same scene idle (5 s, nobody typing): %.1f ms of CPU a second for the tree", idle_tree_ms_per_s);
    for (pid_t pid : tree)
      if (idle_ms_per_s[pid] >= 0.5) std::printf("; %s %.1f", label_of(pid).c_str(), idle_ms_per_s[pid]);
    std::printf("\nCPU per key net of idle (a round's CPU less the idle use over the round's span, per key; p50 / p95):\n");
    for (pid_t pid : tree) {
      std::vector<double> xs;
      for (auto& r : rounds) xs.push_back(r.ms_per_key[pid] - idle_ms_per_s[pid] * r.wall_s / keys_n);
      std::printf("  %-34s pid %-7d %7.2f / %.2f ms\n", label_of(pid).c_str(), pid, pct(xs, 50), pct(xs, 95));
    }
    std::vector<double> net;
    for (auto& r : rounds) net.push_back(r.tree_ms_per_key - idle_tree_ms_per_s * r.wall_s / keys_n);
    std::printf("  %-34s             %7.2f / %.2f ms   (goal under 5 ms)\n", "the whole tree", pct(net, 50), pct(net, 95));
    // The round cut at the press, net of idle: what the keys cost and what the one Go Live costs.
    std::printf("The keys alone (first key to the Go Live press), CPU per key net of idle, p50 / p95:\n");
    std::vector<double> keys_tree, go_tree;
    keys_tree.assign(rounds.size(), 0);
    go_tree.assign(rounds.size(), 0);
    for (pid_t pid : tree) {
      std::vector<double> xs;
      for (std::size_t i = 0; i < rounds.size(); ++i) {
        auto& r = rounds[i];
        double x = r.keys_ms_per_key[pid] - idle_ms_per_s[pid] * r.keys_wall_s / keys_n;
        xs.push_back(x);
        keys_tree[i] += x;
        go_tree[i] += r.go_live_ms[pid] - idle_ms_per_s[pid] * r.go_live_wall_s;
      }
      std::printf("  %-34s pid %-7d %7.2f / %.2f ms\n", label_of(pid).c_str(), pid, pct(xs, 50), pct(xs, 95));
    }
    std::printf("  %-34s             %7.2f / %.2f ms   (goal under 5 ms)\n", "the whole tree", pct(keys_tree, 50), pct(keys_tree, 95));
    if (opt.reference) print_reference(keys_tree);
    std::printf("The Go Live alone (the press to the round's end: the tag going up on every window), CPU net of idle for the tree: "
                "p50 %.1f ms / p95 %.1f ms in all\n", pct(go_tree, 50), pct(go_tree, 95));
    std::printf("Go Live (pressed one key interval after the last key), from the press to the whole name on the lower third:\n");
    std::printf("  in its page p50 %.0f ms / p95 %.0f ms; at the next frame p50 %.0f ms / p95 %.0f ms (one frame: 16.7 ms)\n",
                pct(shown_ms, 50), pct(shown_ms, 95), pct(painted_ms, 50), pct(painted_ms, 95));
    std::printf("  rounds whose lower third showed a part of the name: %d; never showed the name: %d\n", partial, missing);

    // The bytes of one more typing of the name: what the core relays to pages and the phone server,
    // and what the console posts on the channel.
    ready_field();
    struct Count {
      int emits = 0, copies = 0;
      std::size_t bytes = 0;
    };
    std::map<std::string, Count> relayed;
    auto labels = p.host().labels();
    auto sink = p.app().events().add_page_sink([&](const EventTarget& to, const std::string& event, const json& payload) {
      if (event != "sync_projection_data" && event != "sync_bible_data" && event != "broadcast-state") return;
      int reached = 0;
      for (auto& l : labels) reached += to.reaches(l) && l.starts_with("projection-") ? 1 : 0;
      Count& c = relayed[event];
      c.emits += 1;
      c.copies += reached;
      c.bytes += payload.dump().size() * static_cast<std::size_t>(std::max(reached, 1));
    });
    p.call(kCountChannel);
    type_name(opt.name);
    p.spin(500ms);
    p.app().events().remove_page_sink(sink);
    json channel = p.call("return window.__channelBytes;");
    double n = static_cast<double>(opt.name.size());
    std::printf("Relayed per key (typing \"%s\" once more):\n", opt.name.c_str());
    std::printf("  broadcast channel: %.1f posts, %.0f bytes posted (heard by each output)\n", channel.value("posts", 0.0) / n,
                channel.value("bytes", 0.0) / n);
    for (auto& [event, c] : relayed)
      std::printf("  core %-22s %.1f emits, %.1f copies to output pages, %.0f bytes%s\n", event.c_str(), c.emits / n, c.copies / n,
                  static_cast<double>(c.bytes) / n, event == "broadcast-state" ? " (to the phone server)" : "");
  }

  // Every console text field, in the same scene: typed into as the speaker name was, each beside
  // its reference. A dialog the console opened meanwhile (a notice of its background work, the
  // tour) is closed first.
  if (!fields.empty()) close_dialogs_until_quiet(p);
  if (!go_live && std::getenv("BENCH_TYPING_DRAWS")) {
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next) watch_draws(GTK_WIDGET(t->data));
    g_list_free(tops);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    ReferenceRun ref = std::move(measured[i].reference);
    measured[i] = measure_field(p, keys, fields[i], opt.rounds, opt.key_ms, tree, label_of);
    measured[i].reference = std::move(ref);
    if (!measured[i].failed.empty()) {
      std::fprintf(stderr, "typing bench: the %s field: %s\n", fields[i].name, measured[i].failed.c_str());
      return 1;
    }
    // A field counts only on the program set up: a web process that ended would read low.
    if (auto gone = p.gone(pages); !gone.empty())
      return fail_with(("the " + std::string(fields[i].name) + " field: the program measured is not the one set up: " + gone + " ended; no figure").c_str());
  }
  if (!go_live)
    for (auto& [w, d] : g_draws) {
      std::printf("draws of a web view: %d, %.0f px in all\n", d.count, d.area);
      std::vector<std::pair<int, std::string>> top;
      for (auto& [r, n] : d.rects) top.push_back({n, r});
      std::sort(top.rbegin(), top.rend());
      for (std::size_t k = 0; k < top.size() && k < 8; ++k) std::printf("    %4d x %s\n", top[k].first, top[k].second.c_str());
    }
  print_fields(measured, 1.5);
  return 0;
}
