/*
 * Runs the browser tabs, which are separate borderless windows laid over the console window and
 * driven by page commands. A command reads its arguments first, then does its window work through
 * on_window_thread and uses the result at once. Tabs report back through the handlers given at
 * creation, which update the history and send events to the pages. The history and the last
 * placement are shared through browser_state; its lock guards the placement and the watching flag,
 * and is not held during calls to the window host.
 */
#include "browser/commands.hpp"

#include <cmath>

#include "browser/history.hpp"
#include "core/app.hpp"
#include "core/log.hpp"
#include "core/window_calls.hpp"
#include "core/window_host.hpp"

namespace kivo {
namespace {

using namespace browser;

// The window whose client area the tabs are placed over and whose moves they follow. A tab's owner
// is a separate matter: browser_create takes the calling window for that.
constexpr const char* kConsole = "main";

// Sent both when a tab reports a navigation and after a back or forward step, so a page can set
// its buttons from the flags without asking.
void emit_navigated(App& app, const std::string& id, const std::string& url, Flags f) {
  app.events().emit("browser_navigated",
                    json{{"id", id}, {"url", url}, {"canGoBack", f.can_go_back}, {"canGoForward", f.can_go_forward}});
}

void emit_loading(App& app, const std::string& id, bool loading) {
  app.events().emit("browser_loading", json{{"id", id}, {"isLoading", loading}});
}

// What every tab window reports to, bound to its tab id.
TabHandlers tab_handlers(App& app, const std::string& id) {
  // The handlers go into the window's configuration and run long after this call, so they hold the
  // App by pointer and their own copy of the id. The App must outlive the tab windows.
  App* a = &app;
  TabHandlers h;
  h.navigated = [a, id](const std::string& url) {
    // Recorded before the event is sent, because the back and forward flags in the event come from
    // the history as it is after this navigation.
    Flags f = browser_state(*a).history.record(id, url);
    emit_navigated(*a, id, url, f);
    emit_loading(*a, id, true);
  };
  h.finished = [a, id] {
    browser_state(*a).history.clear_pending(id);
    emit_loading(*a, id, false);
  };
  h.title = [a, id](const std::string& title) { a->events().emit("browser_title", json{{"id", id}, {"title", title}}); };
  h.refused = [a, id](const std::string& url) {
    log::warn("browser", "[browser] tab {} refused to open {}; loading the home page", id, url);
    std::string home = browser_state(*a).home_url();
    // After the refusal is answered: the window may not start a load inside its decision.
    a->post([a, id, home] {
      // The host is looked up again when the posted work runs, and may be null by then. A failed
      // load of the home page is not reported.
      if (WindowHost* host = a->windows()) (void)host->navigate(tab_label(id), home);
    });
  };
  return h;
}

Result<json> browser_create(Call& c) {
  std::string id = c.text("id");
  std::string url = c.text("url");
  WindowHost& host = windows_of(c);
  App& app = c.app();
  std::string owner = c.window();
  std::string target = parse_browser_url(url, browser_state(app).home_url());
  return on_window_thread(c, [&]() -> Result<json> {
    std::string label = tab_label(id);
    // Creating a tab twice is no error: the existing window stays, and the new url is not loaded.
    // Use browser_load_url for that.
    if (host.exists(label)) return json(nullptr);
    if (!host.native_window(owner)) return fail("The calling window " + owner + " has no native window to own a browser tab.");
    WindowConfig cfg;
    cfg.label = label;
    cfg.url = target;
    cfg.browser_tab = true;
    cfg.owner = owner;
    cfg.decorations = false;
    cfg.skip_taskbar = true;
    // The tab starts hidden, without size and far off the screen, so nothing flashes up before
    // browser_show gives it a rectangle.
    cfg.visible = false;
    cfg.focus = false;
    cfg.width = 0;
    cfg.height = 0;
    cfg.x = -10000;
    cfg.y = -10000;
    // Set before create_window, so that reports made during the first load have somewhere to go.
    cfg.tab = tab_handlers(app, id);
    if (!host.create_window(cfg)) return fail("The browser tab " + id + " could not be created.");
    return json(nullptr);
  });
}

// Sets the tab to its rectangle over the console's client area; logical
// values become whole physical pixels with the tab's own scale factor.
Result<void> place(WindowHost& host, const BrowserState::Placement& p, double viewport_height) {
  std::string label = tab_label(p.id);
  if (!host.exists(kConsole)) return fail("Main window not found");
  auto origin = browser_origin(host, kConsole, viewport_height);
  if (!origin) return fail(origin.error());
  // An unknown or non-positive scale counts as 1, which keeps the rectangle from collapsing or
  // turning over.
  double scale = host.scale_factor(label).value_or(1.0);
  if (scale <= 0) scale = 1.0;
  // The offset is added before scaling, and each value is rounded by itself. With an origin x of
  // 100, a tab x of 20 and a scale of 1.25, the left edge is 120 * 1.25 = 150; a width of 333
  // gives 416.25, so 416.
  Rect r{static_cast<int>(std::lround((origin->x + p.x) * scale)), static_cast<int>(std::lround((origin->y + p.y) * scale)),
         static_cast<int>(std::lround(p.width * scale)), static_cast<int>(std::lround(p.height * scale))};
  host.set_bounds(label, r);
  return {};
}

// The shown tab follows the console when the console moves.
void follow_console(App& app, WindowHost& host) {
  auto& st = browser_state(app);
  {
    // The flag is tested and set under one lock, so repeated shows register the handlers once for
    // a console window. The lock ends before the handlers are registered.
    std::lock_guard lk(st.mu);
    if (st.watching_console) return;
    st.watching_console = true;
  }
  App* a = &app;
  WindowHost* h = &host;
  host.on_moved(kConsole, [a, h] {
    auto& s = browser_state(*a);
    std::optional<BrowserState::Placement> p;
    {
      std::lock_guard lk(s.mu);
      // Copied out so the lock is free again before the window is moved.
      p = s.placed;
    }
    // A hidden tab keeps its placement but is not moved; a tab whose visibility is unknown is
    // skipped too.
    if (!p || h->is_visible(tab_label(p->id)) != true) return;
    if (auto r = place(*h, *p, 0); !r) log::warn("browser", "[browser] could not follow the console: {}", r.error());
  });
  host.on_destroyed(kConsole, [a] {
    auto& s = browser_state(*a);
    std::lock_guard lk(s.mu);
    // The handlers belonged to the window that has gone. Clearing the flag lets the next show
    // register them on a new console window.
    s.watching_console = false;
  });
}

// What a show or a resize asks for: the tab's rectangle and the console's viewport height.
struct PlacementArgs {
  BrowserState::Placement placement;
  double viewport_height = 0;
};

// Reads the arguments that kPlace declares; names and types must agree in both. A missing
// viewportHeight becomes 0.
PlacementArgs placement_args(Call& c) {
  PlacementArgs a;
  a.placement.id = c.text("id");
  a.placement.x = c.i32("x");
  a.placement.y = c.i32("y");
  a.placement.width = c.u32("width");
  a.placement.height = c.u32("height");
  a.viewport_height = c.opt_f64("viewportHeight").value_or(0);
  return a;
}

// Places the tab and keeps the placement, which the tab then follows the console with.
Result<void> place_and_keep(App& app, WindowHost& host, const PlacementArgs& a) {
  // A failed placement returns here, so the rectangle kept before stays in force.
  if (auto r = place(host, a.placement, a.viewport_height); !r) return r;
  auto& st = browser_state(app);
  std::lock_guard lk(st.mu);
  st.placed = a.placement;
  return {};
}

Result<json> browser_show(Call& c) {
  auto args = placement_args(c);
  WindowHost& host = windows_of(c);
  App& app = c.app();
  return on_window_thread(c, [&]() -> Result<json> {
    std::string label = tab_label(args.placement.id);
    // The other tabs are hidden first, even when the requested one turns out not to exist, so two
    // tabs do not lie over the console together.
    for (const auto& l : host.labels())
      if (is_tab_label(l) && l != label) host.hide(l);
    if (!host.exists(label)) return json(nullptr);
    // Placed before it is shown, so the tab appears at its new rectangle and not at the old one or
    // off the screen.
    if (auto r = place_and_keep(app, host, args); !r) return fail(r.error());
    follow_console(app, host);
    host.show(label);
    host.focus(label);
    return json(nullptr);
  });
}

Result<json> browser_resize(Call& c) {
  auto args = placement_args(c);
  WindowHost& host = windows_of(c);
  App& app = c.app();
  return on_window_thread(c, [&]() -> Result<json> {
    // For a hidden or missing tab this answers null and keeps nothing; the next browser_show
    // brings its own rectangle.
    if (host.is_visible(tab_label(args.placement.id)) != true) return json(nullptr);
    if (auto r = place_and_keep(app, host, args); !r) return fail(r.error());
    return json(nullptr);
  });
}

// Hides the tabs without closing them, so their pages and history stay. The kept placement stays
// as well, and the move handler passes over it while the tab is hidden.
Result<json> browser_hide(Call& c) {
  WindowHost& host = windows_of(c);
  return on_window_thread(c, [&]() -> Result<json> {
    for (const auto& l : host.labels())
      if (is_tab_label(l)) host.hide(l);
    return json(nullptr);
  });
}

Result<json> browser_destroy(Call& c) {
  std::string id = c.text("id");
  WindowHost& host = windows_of(c);
  App& app = c.app();
  on_window_thread(c, [&] {
    std::string label = tab_label(id);
    if (host.exists(label)) host.close(label);
    auto& st = browser_state(app);
    std::lock_guard lk(st.mu);
    // Another tab may be the placed one, and its rectangle must survive this.
    if (st.placed && st.placed->id == id) st.placed.reset();
  });
  // Forgotten after the window is closed: a navigation reported in between would otherwise put the
  // id back into the history. This also runs when the tab had no window.
  browser_state(app).history.forget(id);
  return json(nullptr);
}

Result<json> browser_load_url(Call& c) {
  std::string id = c.text("id");
  std::string url = parse_browser_url(c.text("url"), browser_state(c.app()).home_url());
  WindowHost& host = windows_of(c);
  return on_window_thread(c, [&]() -> Result<json> {
    std::string label = tab_label(id);
    if (!host.exists(label)) return json(nullptr);
    if (auto r = host.navigate(label, url); !r) return fail(r.error());
    return json(nullptr);
  });
}

Result<json> browser_reload(Call& c) {
  std::string id = c.text("id");
  WindowHost& host = windows_of(c);
  // The answer is null whether or not such a tab exists.
  on_window_thread(c, [&] { host.reload(tab_label(id)); });
  return json(nullptr);
}

// Moves the tab's history by one entry and takes the tab there. A step the
// window refuses is undone, so the history keeps matching the page shown.
Result<json> step_browser_history(Call& c, int delta) {
  std::string id = c.text("id");
  WindowHost& host = windows_of(c);
  App& app = c.app();
  auto& st = browser_state(app);
  // The history moves before the window does, since the step supplies the address to load. With no
  // entry in that direction nothing is loaded and no event is sent.
  auto s = st.history.step(id, delta);
  if (!s) return json(nullptr);
  std::string target = parse_browser_url(s->target, st.home_url());
  auto loaded = on_window_thread(c, [&]() -> Result<void> {
    std::string label = tab_label(id);
    if (!host.exists(label)) return {};
    return host.navigate(label, target);
  });
  if (!loaded) {
    // Needs the step's own result to take back exactly that move.
    st.history.undo(id, *s);
    return fail(loaded.error());
  }
  emit_navigated(app, id, s->target, s->flags);
  return json(nullptr);
}

Result<json> browser_go_back(Call& c) { return step_browser_history(c, -1); }
Result<json> browser_go_forward(Call& c) { return step_browser_history(c, +1); }

Result<json> browser_get_url(Call& c) {
  std::string id = c.text("id");
  WindowHost& host = windows_of(c);
  auto url = on_window_thread(c, [&] { return host.current_url(tab_label(id)); });
  // A tab without a known address answers with empty text, not null, to keep to the declared text
  // result.
  return json(url.value_or(""));
}

using A = ArgType;
const TypeSpec kNone{A::null};
const ArgList kId = {{"id", A::text}};
// Shared by show and resize. The false marks viewportHeight as optional, which is why it is read
// with opt_f64.
const ArgList kPlace = {{"id", A::text},    {"x", A::i32},      {"y", A::i32},
                        {"width", A::u32},  {"height", A::u32}, {"viewportHeight", A::f64, false}};

}  // namespace

// The table that ties command names to their functions. The argument lists must name the keys the
// functions read, and the result type what they return: kNone for those that answer null.
std::vector<CommandDef> browser_commands() {
  return {
      {"browser_create", Kind::async_task, browser_create, ArgList{{"id", A::text}, {"url", A::text}}, kNone},
      {"browser_show", Kind::async_task, browser_show, kPlace, kNone},
      {"browser_resize", Kind::async_task, browser_resize, kPlace, kNone},
      {"browser_hide", Kind::async_task, browser_hide, ArgList{}, kNone},
      {"browser_destroy", Kind::async_task, browser_destroy, kId, kNone},
      {"browser_load_url", Kind::async_task, browser_load_url, ArgList{{"id", A::text}, {"url", A::text}}, kNone},
      {"browser_reload", Kind::async_task, browser_reload, kId, kNone},
      {"browser_go_back", Kind::async_task, browser_go_back, kId, kNone},
      {"browser_go_forward", Kind::async_task, browser_go_forward, kId, kNone},
      {"browser_get_url", Kind::async_task, browser_get_url, kId, TypeSpec{A::text}},
  };
}

}  // namespace kivo
