// What the operator's live scenes cost while nothing changes, in the real program, by hand (after
// `cmake --build build`; bench/idle_cpu/idle_cpu.sh runs it after its own scenes):
//   build/bench/idle_scenes [--seconds 20] [--settle 8] [--scenes song,verse,picture,lowerthird,game]
//   build/bench/idle_scenes --quick        # two seconds of each after two: the smallest run
//   build/bench/idle_scenes --self-check   # the outputs' web process is killed after the first scene:
//       passes (status 0) only when the bench then refuses to measure, as it must in any run
//   build/bench/idle_scenes --threads      # also each thread's share (0.05 % of a core and more)
//   build/bench/idle_scenes --draws        # also the area each window's web view redrew in each scene
//   BENCH_SCENES_JS='<async function body>' build/bench/idle_scenes --scenes song   # a script run on the
//       console before each scene is measured (it may add a style that stops an animation), its answer printed
// The program's own context, window host, set-up and pages run in this process on an X server with
// four monitors (the X.Org dummy driver and openbox, as the output-window tests use): the console on
// the first, the audience, stage and lower-third windows full screen on the others. The operator's
// steps are taken in the console's page, one scene after the other, each left to settle:
//   nothing live   the console and the three outputs, nothing sent
//   song           a song's first slide live from the Lyrics tab (its LIVE badge on the card)
//   verse          Genesis 1:1 live from the Bible tab (double-clicked on its card)
//   picture        a picture live from the Media tab
//   lowerthird     a speaker's name live on the lower third from the Overlays tab (its Go Live still
//                  enabled and pulsing, the name in the field)
//   game           the live poll shown from the Games tab, nobody voting
// Each scene: the share of one core of the program's whole tree (this process is the core and the
// windows' UI side; the console's and the outputs' web processes; the network process) and of each
// process, with the wake-ups a second of each process's main thread (for this process and the
// reference's window process: their main loop's), over --seconds. Before the program starts, the reference (reference.cpp: four plain web
// views where the program's four windows are, each one line of text and a seconds clock; nothing of
// ours) is measured as long on the same X server, and each scene is printed beside it with the goals:
// at most 1.5 x the reference and at most 2 % of a core. At each scene the program is checked to be
// the one set up (every process of its tree still running, each page answering): a tree that lost a
// process would read low, so the bench stops there with status 1.
// Run by hand; it needs Xorg with the dummy driver, xrandr and openbox. Nothing here is a test.
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cairo.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/desktop_bench.hpp"
#include "bench/typing/reference_run.hpp"
#include "host/acceleration.hpp"
#include "output_gui/screens.hpp"

using namespace kivo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace kivo::bench;

struct Options {
  int seconds = 20;
  int settle = 8;
  std::set<std::string> scenes{"song", "verse", "picture", "lowerthird", "game"};
  bool self_check = false;
  bool threads = false;
  bool draws = false;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--quick") o.seconds = 2, o.settle = 2;
    else if (a == "--seconds") o.seconds = std::max(1, std::atoi(next().c_str()));
    else if (a == "--settle") o.settle = std::max(0, std::atoi(next().c_str()));
    else if (a == "--threads") o.threads = true;
    else if (a == "--draws") o.draws = true;
    else if (a == "--self-check") o.self_check = true, o.seconds = 2, o.settle = 2, o.scenes = {"song", "verse"};
    else if (a == "--scenes") {
      o.scenes.clear();
      std::stringstream list(next());
      for (std::string s; std::getline(list, s, ',');) o.scenes.insert(s);
    }
  }
  return o;
}

// The times a process's main thread has gone to sleep and been woken (its context switches): for
// a window process, its main loop's wake-ups.
using Wakes = std::map<pid_t, long>;
Wakes main_thread_wakes(const std::vector<pid_t>& tree) {
  Wakes w;
  for (pid_t p : tree) {
    std::ifstream in("/proc/" + std::to_string(p) + "/task/" + std::to_string(p) + "/status");
    long n = 0;
    for (std::string line; std::getline(in, line);)
      if (line.find("ctxt_switches:") != std::string::npos) n += std::atol(line.substr(line.find(':') + 1).c_str());
    w[p] = n;
  }
  return w;
}

// A tree's share of one core over a span, by process, with each process's main-thread wake-ups a second.
struct Share {
  std::map<pid_t, double> by_process;  // % of one core
  std::map<pid_t, double> wakes;       // a second
  double tree = 0;
};

Share share_between(const std::vector<pid_t>& tree, const TreeTimes& a, const TreeTimes& b, const Wakes& wa, const Wakes& wb,
                    double wall_s) {
  Share s;
  for (pid_t p : tree) {
    if (!a.contains(p) || !b.contains(p)) continue;
    double pc = spent_ms(a, b, p) / 10.0 / wall_s;
    s.by_process[p] = pc;
    s.tree += pc;
    if (wa.contains(p) && wb.contains(p)) s.wakes[p] = static_cast<double>(wb.at(p) - wa.at(p)) / wall_s;
  }
  return s;
}

// The reference, started on the bench's X server, measured as long as one scene is.
std::optional<Share> measure_reference(const Options& opt, std::map<pid_t, std::string>& labels) {
  bool no_compositing = !host::use_acceleration(host::Acceleration::automatic, host::probe_gl_renderer());
  std::vector<std::string> boxes;
  for (auto& m : four_monitors()) boxes.push_back(std::to_string(m.x) + "," + std::to_string(m.y) + "," + std::to_string(m.width) + "," + std::to_string(m.height));
  ReferenceProgram ref(fs::read_symlink("/proc/self/exe").parent_path() / "idle_reference", no_compositing, boxes);
  if (ref.pid() <= 0 || !ref.wait_line("ready", 60s)) {
    std::fprintf(stderr, "idle scenes: the reference program did not start\n");
    return std::nullopt;
  }
  std::this_thread::sleep_for(std::chrono::seconds(opt.settle));
  std::vector<pid_t> tree = program_tree(ref.pid());
  TreeWatch watch(tree);
  auto wa = main_thread_wakes(tree);
  auto a = tree_times(tree);
  auto began = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(opt.seconds));
  auto b = tree_times(tree);
  auto wb = main_thread_wakes(tree);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (auto gone = watch.gone(); !gone.empty()) {
    std::fprintf(stderr, "idle scenes: the reference lost %s while it was measured\n", gone.c_str());
    return std::nullopt;
  }
  for (pid_t p : tree) {
    std::string c = comm_of(p);
    labels[p] = p == ref.pid() ? "reference window process" : c.starts_with("WebKitWebProces") ? "reference web process" : "reference " + c;
  }
  return share_between(tree, a, b, wa, wb, wall);
}

// For finding where a scene's cost goes: the draws of each web view and the area they covered.
struct Draws {
  int count = 0;
  double area = 0;
  std::map<std::string, int> rects;
};
std::map<GtkWidget*, Draws> g_draws;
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
void print_draws(double wall) {
  for (auto& [w, d] : g_draws) {
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    std::printf("    draws of the %dx%d web view: %.1f a second, %.0f px a second\n", a.width, a.height, d.count / wall, d.area / wall);
    std::vector<std::pair<int, std::string>> top;
    for (auto& [r, n] : d.rects) top.push_back({n, r});
    std::sort(top.rbegin(), top.rend());
    for (std::size_t i = 0; i < top.size() && i < 4; ++i) std::printf("        %4d x %s\n", top[i].first, top[i].second.c_str());
  }
  g_draws.clear();
}

// A picture for the Media tab: a plain gradient, written as PNG.
void write_picture(const fs::path& file) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 640, 360);
  cairo_t* cr = cairo_create(s);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 640, 360);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.9, 0.5, 0.1);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.1, 0.2, 0.6);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
}

// Genesis 1 alone from the shipped Bible: the seed fills the database in a moment, before anything
// is measured, and the Bible tab opens on that chapter.
bool write_small_bible(const fs::path& file) {
  std::ifstream in(fs::path(KIVO_SOURCE_DIR) / "resources" / "bibles" / "KJV.json");
  json whole = json::parse(in, nullptr, false);
  if (!whole.is_object() || !whole.contains("books")) return false;
  json small = whole;
  small["books"] = json{{"Genesis", {{"1", whole["books"]["Genesis"]["1"]}}}};
  fs::create_directories(file.parent_path());
  std::ofstream(file) << small.dump();
  return true;
}

// Fills a field the way typing does, so that the page's own handlers take the value; then clicks
// the button with the text given.
std::string type_and_press(const std::string& field, const std::string& value, const std::string& scope, const std::string& button) {
  return "const el = document.querySelector(" + json(field).dump() + "); if (!el) return false;"
         "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, " + json(value).dump() + ");"
         "el.dispatchEvent(new Event('input', { bubbles: true }));"
         "const b = [...document.querySelectorAll(" + json(scope + " button").dump() + ")].find((x) => x.textContent.trim() === " +
         json(button).dump() + " && !x.disabled); if (!b) return false; b.click(); return true;";
}

std::string click(const std::string& selector) {
  return "const el = document.querySelector(" + json(selector).dump() + "); if (!el) return false; el.click(); return true;";
}
std::string double_click(const std::string& selector) {
  return "const el = document.querySelector(" + json(selector).dump() + "); if (!el) return false;"
         "el.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }));"
         "el.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 2 }));"
         "el.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, detail: 2 })); return true;";
}
std::string shows(const std::string& text) { return "return document.body.innerText.includes(" + json(text).dump() + ");"; }

// One step of a scene: a script run on a page until it answers true.
struct Step {
  std::string page, script;
};
struct Scene {
  std::string key, title;
  std::vector<Step> steps;
};

std::vector<Scene> scenes() {
  const std::string song = "#subpanel-song-item-0";
  return {
      {"song", "song live (Lyrics tab)",
       {{"main", click(".kivo-header-tab[data-tab='songs']")},
        {"main", "const r = [...document.querySelectorAll('.kivo-lib-row')].find((x) => x.textContent.includes('Grace')); if (!r) return false; r.click(); return true;"},
        {"main", double_click(song)},
        {"main", "return !!document.querySelector('" + song + "[data-live] .kivo-cv-live');"},
        {"projection-main", shows("First lyric")}}},
      {"verse", "verse live (Bible tab)",
       {{"main", click(".kivo-header-tab[data-tab='bible']")},
        {"main", double_click(".kivo-verse-card")},
        {"main", "return !!document.querySelector('.kivo-verse-card__live');"},
        {"projection-main", shows("In the beginning God created")}}},
      {"picture", "picture live (Media tab)",
       {{"main", click(".kivo-header-tab[data-tab='media_player']")},
        {"main", click("[data-path$='/Sunrise.png']")},
        {"main", "return !!document.querySelector('[data-role=\"preview\"][data-path$=\"/Sunrise.png\"]');"},
        {"main", click("[data-role='go-live']")},
        {"projection-main", "return [...document.images].some((i) => decodeURIComponent(i.src).includes('Sunrise') && i.complete && i.naturalWidth > 0);"}}},
      {"lowerthird", "lower third live (Overlays tab)",
       {{"main", click(".kivo-header-tab[data-tab='overlays']")},
        {"main", type_and_press("[data-overlays-tab] input[aria-label='Speaker Name']", "Sam Lee", "[data-overlays-tab]", "Go Live")},
        {"projection-lowerthird", shows("Sam Lee")}}},
      {"game", "game shown, not played (Games tab)",
       {{"main", click(".kivo-header-tab[data-tab='games']")},
        {"main", double_click(".kivo-game-card[data-game='game:live-poll']")},
        {"main", "return !!document.querySelector('.kivo-preview-panel #kivo-poll-question');"},
        {"projection-main", "return !!document.querySelector('[class*=\"poll\"]');"}}},
  };
}

}  // namespace

int main(int argc, char** argv) {
  Options opt = parse(argc, argv);
  if (auto why = test::Screens::missing(); !why.empty()) {
    std::fprintf(stderr, "idle scenes: %s\n", why.c_str());
    return 2;
  }
  setenv("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:512,pulsesink:0,alsasink:0,openalsink:0", 1);
  test::Screens screens;
  if (int failed = start_four_monitors(screens, "idle scenes")) return failed;

  std::map<pid_t, std::string> ref_labels;
  std::optional<Share> reference = measure_reference(opt, ref_labels);
  if (!reference) return 1;
  std::printf("reference (four plain web views, one line of text and a seconds clock each; load average %s)\n",
              first_line("/proc/loadavg").substr(0, 14).c_str());
  for (auto& [pid, pc] : reference->by_process)
    std::printf("    %-34s %6.2f %%  %6.1f main-thread wake-ups/s\n", ref_labels[pid].c_str(), pc, reference->wakes[pid]);
  std::printf("  %-36s %6.2f %% of one core\n", "the reference's tree", reference->tree);

  test::TempDir root;
  setenv("HOME", (root.path() / "home").c_str(), 1);
  AppPaths where = test::app_paths_in(root.path());
  fs::create_directories(where.documents / "Kivo" / "Library" / "Songs");
  std::ofstream(where.documents / "Kivo" / "Library" / "Songs" / "Grace.txt")
      << "TITLE: Grace\n\nFirst lyric line\nof the first slide\n\n\nSecond lyric\n\n\nThird lyric\n";
  fs::create_directories(where.app_data / "MediaPlayer");
  write_picture(where.app_data / "MediaPlayer" / "Sunrise.png");
  if (!write_small_bible(where.resources / "bibles" / "KJV.json")) {
    std::fprintf(stderr, "idle scenes: the shipped Bible could not be read\n");
    return 1;
  }
  Program p(root.path());
  auto fail_with = [](const std::string& what) {
    std::fprintf(stderr, "idle scenes: %s\n", what.c_str());
    return 1;
  };

  // The console, past the connect-a-phone dialog.
  if (auto why = p.console_past_phone_dialog()) return fail_with(*why);
  std::set<pid_t> console_web;
  for (pid_t pid : program_tree())
    if (comm_of(pid).starts_with("WebKitWebProces")) console_web.insert(pid);

  // The three outputs on their own monitors.
  json monitors = p.invoke("display_get_all", json::object()).value_or(json::array());
  std::vector<std::string> others;
  for (auto& m : monitors)
    if (!m.value("isPrimary", false)) others.push_back(m.value("id", ""));
  const char* types[] = {"main", "stage", "lowerthird"};
  std::vector<std::string> pages{"main"};
  for (std::size_t i = 0; i < 3; ++i) {
    json args = {{"outputType", types[i]}};
    if (i < others.size()) args["monitorId"] = others[i];
    if (!p.invoke("window_open_projection", args)) return fail_with("an output did not open");
    pages.push_back(std::string("projection-") + types[i]);
  }
  for (std::size_t i = 1; i < pages.size(); ++i)
    if (!p.wait_for("return document.querySelector('.kivo-output-page')?.dataset.settings === 'loaded';", pages[i], 60s))
      return fail_with("an output page did not load");
  // The Bible's chapter is in the database before anything is measured.
  if (!p.wait_for("return typeof window.__kivoHost === 'object';", "main", 10s)) return fail_with("no bridge in the console");
  if (auto gone = p.gone(pages); !gone.empty()) return fail_with("set up, the program already lost " + gone);
  if (opt.draws) {
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next) watch_draws(GTK_WIDGET(t->data));
    g_list_free(tops);
  }

  auto label_of = [&](pid_t pid) -> std::string {
    if (pid == getpid()) return "core and windows (this process)";
    std::string name = comm_of(pid);
    if (name.starts_with("WebKitWebProces")) return console_web.contains(pid) ? "console web process" : "outputs web process";
    if (name.starts_with("WebKitNetwork")) return "network process";
    return name;
  };

  struct Row {
    std::string title;
    double share;
  };
  std::vector<Row> rows;
  bool killed = false;
  // Measures the scene on screen, having checked that the program is the one set up before and after.
  auto measure = [&](const std::string& title) -> bool {
    if (const char* js = std::getenv("BENCH_SCENES_JS")) std::printf("BENCH_SCENES_JS: %s\n", p.call(js).dump().c_str());
    p.spin(std::chrono::seconds(opt.settle));
    if (auto gone = p.gone(pages); !gone.empty()) {
      std::fprintf(stderr, "idle scenes: %s: the program measured is not the one set up: %s ended; no figure for it\n", title.c_str(), gone.c_str());
      return false;
    }
    std::vector<pid_t> tree = program_tree();
    g_draws.clear();
    auto wa = main_thread_wakes(tree);
    auto a = tree_times(tree);
    auto began = std::chrono::steady_clock::now();
    p.spin(std::chrono::seconds(opt.seconds));
    auto b = tree_times(tree);
    auto wb = main_thread_wakes(tree);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (auto gone = p.gone(pages); !gone.empty()) {
      std::fprintf(stderr, "idle scenes: %s: %s ended while it was measured; no figure for it\n", title.c_str(), gone.c_str());
      return false;
    }
    Share s = share_between(tree, a, b, wa, wb, wall);
    std::printf("%-38s %6.2f %% of one core (%.2f x the reference; load average %s)\n", title.c_str(), s.tree,
                reference->tree > 0 ? s.tree / reference->tree : 0.0, first_line("/proc/loadavg").substr(0, 14).c_str());
    for (auto& [pid, pc] : s.by_process) {
      std::printf("    %-34s %6.2f %%  %6.1f main-thread wake-ups/s\n", (label_of(pid) + " " + std::to_string(pid)).c_str(), pc, s.wakes[pid]);
      if (!opt.threads) continue;
      for (auto& [tid, ns] : b.at(pid)) {
        auto from = a.at(pid).find(tid);
        double tpc = static_cast<double>(ns - (from == a.at(pid).end() ? 0 : std::min(ns, from->second))) / 1e7 / wall;
        if (tpc >= 0.05) std::printf("        %6.2f %%  %s\n", tpc, first_line("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/comm").c_str());
      }
    }
    if (opt.draws) print_draws(wall);
    rows.push_back({title, s.tree});
    if (opt.self_check && !killed) {
      // The outputs' shared web process ends as a crash would end it; the next scene must refuse.
      for (pid_t pid : tree)
        if (comm_of(pid).starts_with("WebKitWebProces") && !console_web.contains(pid)) {
          std::printf("self-check: the outputs' web process (pid %d) is killed\n", pid);
          kill(pid, SIGKILL);
          killed = true;
          break;
        }
    }
    return true;
  };

  if (!measure("nothing live (console + 3 outputs)")) return 1;
  for (auto& scene : scenes()) {
    if (!opt.scenes.contains(scene.key)) continue;
    for (auto& step : scene.steps)
      if (!p.wait_for(step.script, step.page, 60s)) {
        if (killed) break;  // the self-check's killed page may never answer: the measure below says so
        return fail_with(scene.title + ": a step did not take: " + step.script.substr(0, 120) + " on " + step.page);
      }
    if (!measure(scene.title)) {
      if (killed) {
        std::printf("self-check: the scene after the kill was refused, as it must be\n");
        return 0;
      }
      return 1;
    }
  }
  if (opt.self_check) {
    std::fprintf(stderr, "self-check FAILED: the bench measured a scene after the outputs' web process was killed\n");
    return 1;
  }

  std::printf("goals (each scene at most 1.5 x the reference's %.2f %%, and at most 2 %% of a core):\n", reference->tree);
  for (auto& r : rows) {
    double ratio = reference->tree > 0 ? r.share / reference->tree : 0.0;
    std::printf("  %-38s %6.2f %%  %.2f x, %s;  %s\n", r.title.c_str(), r.share, ratio, ratio <= 1.5 ? "met" : "NOT met",
                r.share <= 2 ? "under 2 %: met" : "under 2 %: NOT met");
  }
  // Four bare views with a clock are the least this engine spends on four windows: a goal under them is out of its reach.
  if (reference->tree > 2)
    std::printf("  (the reference alone takes %.2f %%: four plain views of this engine and toolkit are already above 2 %% here)\n", reference->tree);
  return 0;
}
