/*
 * Plays the window system for tests by keeping one record per label in a map and telling the
 * harness about changes in JSON messages. A request changes the record under the mutex, releases
 * it and then announces, so the harness may call back into the host from the announcement. Queries
 * return copies taken under the same mutex. The monitors are made up in the constructor and stay
 * as they are, and file dialogs are answered from a queue filled beforehand.
 */
#include "testhost/test_window_host.hpp"

namespace kivo::testhost {

namespace {
json rect_json(const Rect& r) { return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}}; }

// The monitor that holds the centre of r, or nullptr when none does.
const MonitorInfo* monitor_holding(const std::vector<MonitorInfo>& monitors, const Rect& r) {
  // The right and bottom edges belong to the next monitor, so neighbours do not both claim a
  // centre. A window at x 1000 and 1920 wide has its centre at 1960, which is on the second
  // monitor (1920 to 3839).
  int cx = r.x + r.width / 2, cy = r.y + r.height / 2;
  for (const auto& m : monitors) {
    const Rect& g = m.geometry;
    if (cx >= g.x && cx < g.x + g.width && cy >= g.y && cy < g.y + g.height) return &m;
  }
  return nullptr;
}
}  // namespace

TestWindowHost::TestWindowHost(int monitor_count,
                               std::function<std::string(const std::string&, const std::string&)> page_url,
                               std::function<void(const json&)> announce, std::function<void()> quit)
    : page_url_(std::move(page_url)), announce_(std::move(announce)), quit_(std::move(quit)) {
  // Monitors side by side, 1920 x 1080 each, the first primary, with a 40 px panel at the bottom.
  for (int i = 0; i < std::max(1, monitor_count); ++i) {
    // At least one monitor is made even for a count of 0 or less; initial_bounds and monitor_of
    // rely on a first one being there.
    MonitorInfo m;
    m.index = i;
    m.name = "TEST-" + std::to_string(i + 1);
    m.geometry = {i * 1920, 0, 1920, 1080};
    m.work_area = {i * 1920, 0, 1920, 1040};
    m.scale = 1.0;
    m.primary = i == 0;
    monitors_.push_back(m);
  }
}

json TestWindowHost::config_json(const WindowConfig& c) {
  json j = {{"label", c.label},          {"url", c.url},
            {"width", c.width},          {"height", c.height},
            {"center", c.center},        {"transparent", c.transparent},
            {"decorations", c.decorations}, {"alwaysOnTop", c.always_on_top},
            {"maximized", c.maximized},  {"visible", c.visible},
            {"resizable", c.resizable},  {"focus", c.focus},
            {"fullscreen", c.fullscreen}, {"skipTaskbar", c.skip_taskbar},
            {"zoom", c.zoom},            {"browserTab", c.browser_tab}};
  // Unset optional values are written as null so that their keys are present; background is the
  // exception and is left out when unset.
  j["title"] = c.title ? json(*c.title) : json(nullptr);
  j["x"] = c.x ? json(*c.x) : json(nullptr);
  j["y"] = c.y ? json(*c.y) : json(nullptr);
  j["monitor"] = c.monitor ? json(*c.monitor) : json(nullptr);
  if (c.background) j["background"] = {c.background->r, c.background->g, c.background->b, c.background->a};
  return j;
}

Rect TestWindowHost::initial_bounds(const WindowConfig& c) const {
  // A monitor index that is unset, negative or too large falls back to the first monitor.
  const MonitorInfo& m =
      (c.monitor && *c.monitor >= 0 && *c.monitor < int(monitors_.size())) ? monitors_[*c.monitor] : monitors_[0];
  // Full screen wins over maximized: the first takes the whole monitor, the second leaves the
  // panel free.
  if (c.fullscreen) return m.geometry;
  if (c.maximized) return m.work_area;
  Rect r{m.work_area.x, m.work_area.y, c.width, c.height};
  if (c.x) r.x = *c.x;
  if (c.y) r.y = *c.y;
  // The centre flag overrides a given position, and a window with neither x nor y is centred too.
  // At 800 x 600 on the first monitor that gives x = (1920 - 800) / 2 = 560 and y = (1040 - 600) /
  // 2 = 220; on the second, x is 1920 + 560 = 2480. With only x given, y stays at the top of the
  // work area.
  if (c.center || (!c.x && !c.y)) {
    r.x = m.work_area.x + (m.work_area.width - c.width) / 2;
    r.y = m.work_area.y + (m.work_area.height - c.height) / 2;
  }
  return r;
}

std::string TestWindowHost::page_url_of(const Window& w) const {
  // A browser tab opens its address as it stands; other windows get theirs from page_url_. Callers
  // hold mu_, so page_url_ must not call back into this host.
  return w.config.browser_tab ? w.url : page_url_(w.config.label, w.url);
}

void TestWindowHost::add_existing(const WindowConfig& config) {
  std::lock_guard lk(mu_);
  Window w;
  w.config = config;
  w.url = config.url;
  w.bounds = initial_bounds(config);
  w.visible = config.visible;
  w.fullscreen = config.fullscreen;
  w.always_on_top = config.always_on_top;
  w.maximized = config.maximized;
  w.zoom = config.zoom;
  w.title = config.title.value_or("");
  // A record already held under this label is replaced; create_window refuses a duplicate before
  // it gets here.
  windows_[config.label] = std::move(w);
}

bool TestWindowHost::create_window(const WindowConfig& config) {
  if (config.label.empty()) return false;
  json message;
  {
    std::lock_guard lk(mu_);
    // The lock ends with this block because add_existing takes it itself, and a std::mutex locked
    // twice by one thread deadlocks.
    if (windows_.contains(config.label)) return false;
  }
  add_existing(config);
  {
    std::lock_guard lk(mu_);
    const Window& w = windows_.at(config.label);
    message = {{"type", "window-create"},
               {"label", config.label},
               {"url", config.url},
               {"pageUrl", page_url_of(w)},
               {"browserTab", config.browser_tab},
               {"config", config_json(config)}};
  }
  announce_(message);
  return true;
}

bool TestWindowHost::exists(const std::string& label) const {
  std::lock_guard lk(mu_);
  return windows_.contains(label);
}

std::vector<std::string> TestWindowHost::labels() const {
  std::lock_guard lk(mu_);
  std::vector<std::string> out;
  // The map is ordered, so the labels come out sorted, not in order of creation.
  for (auto& [label, w] : windows_) out.push_back(label);
  return out;
}

// The common path of the setters. An unknown label is ignored and not announced. fn runs with mu_
// held, so it may change the record but must not call methods that lock. A known window is
// announced even if the value did not change.
void TestWindowHost::update(const std::string& label, const json& change, const std::function<void(Window&)>& fn) {
  {
    std::lock_guard lk(mu_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    fn(it->second);
  }
  announce_({{"type", "window-update"}, {"label", label}, {"change", change}});
}

void TestWindowHost::show(const std::string& label) {
  update(label, {{"visible", true}}, [](Window& w) { w.visible = true; });
}
void TestWindowHost::hide(const std::string& label) {
  update(label, {{"visible", false}}, [](Window& w) { w.visible = false; });
}
void TestWindowHost::focus(const std::string& label) {
  // The record has no focus state, so the empty function only checks that the window exists before
  // the request is announced.
  update(label, {{"focused", true}}, [](Window&) {});
}

void TestWindowHost::close(const std::string& label) {
  {
    std::lock_guard lk(mu_);
    // The record goes first: a second close of the same label stops here, and exists() is already
    // false when the harness and window_destroyed hear of it.
    if (windows_.erase(label) == 0) return;
  }
  announce_({{"type", "window-close"}, {"label", label}});
  window_destroyed(label);
}

std::optional<bool> TestWindowHost::is_visible(const std::string& label) const {
  std::lock_guard lk(mu_);
  auto it = windows_.find(label);
  // An unknown window gives no value, which callers can tell from a hidden one; the other state
  // queries do the same.
  if (it == windows_.end()) return std::nullopt;
  return it->second.visible;
}

void TestWindowHost::set_fullscreen(const std::string& label, bool on) {
  // The message carries only the flag, while the record also takes the monitor's rectangle. A
  // window at x 1500 and 1000 wide has its centre at 2000 and so fills the second monitor; one
  // whose centre is on no monitor keeps its bounds.
  update(label, {{"fullscreen", on}}, [&](Window& w) {
    w.fullscreen = on;
    if (!on) return;
    // Full screen on the monitor that holds the window's centre.
    if (const MonitorInfo* m = monitor_holding(monitors_, w.bounds)) w.bounds = m->geometry;
  });
}

std::optional<bool> TestWindowHost::is_fullscreen(const std::string& label) const {
  std::lock_guard lk(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.fullscreen;
}

void TestWindowHost::set_always_on_top(const std::string& label, bool on) {
  update(label, {{"alwaysOnTop", on}}, [&](Window& w) { w.always_on_top = on; });
}
void TestWindowHost::set_maximized(const std::string& label, bool on) {
  update(label, {{"maximized", on}}, [&](Window& w) { w.maximized = on; });
}
std::optional<bool> TestWindowHost::is_maximized(const std::string& label) const {
  std::lock_guard lk(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.maximized;
}
void TestWindowHost::minimize(const std::string& label) {
  update(label, {{"minimized", true}}, [](Window&) {});
}
void TestWindowHost::set_zoom(const std::string& label, double factor) {
  update(label, {{"zoom", factor}}, [&](Window& w) { w.zoom = factor; });
}

std::optional<double> TestWindowHost::zoom(const std::string& label) const {
  std::lock_guard lk(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.zoom;
}

void TestWindowHost::set_bounds(const std::string& label, const Rect& bounds) {
  // The rectangle is stored as given, even off every monitor, so lookups by centre have to cope
  // with finding none.
  update(label, {{"bounds", rect_json(bounds)}}, [&](Window& w) { w.bounds = bounds; });
}

std::optional<Rect> TestWindowHost::bounds(const std::string& label) const {
  std::lock_guard lk(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.bounds;
}

void TestWindowHost::set_title(const std::string& label, const std::string& title) {
  update(label, {{"title", title}}, [&](Window& w) { w.title = title; });
}

void TestWindowHost::load_url(const std::string& label, const std::string& url) {
  json message;
  {
    std::lock_guard lk(mu_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // Stored before the message is built, because page_url_of reads the address from the record.
    // The configuration keeps the address the window was created with.
    it->second.url = url;
    message = {{"type", "window-load"}, {"label", label}, {"url", url}, {"pageUrl", page_url_of(it->second)}};
  }
  announce_(message);
}

// Needs no lock, as the list does not change after construction.
std::vector<MonitorInfo> TestWindowHost::monitors() const { return monitors_; }

std::optional<MonitorInfo> TestWindowHost::monitor_of(const std::string& label) const {
  std::lock_guard lk(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  const MonitorInfo* m = monitor_holding(monitors_, it->second.bounds);
  // A known window has a monitor even when its centre lies outside all of them: the first one. No
  // value means an unknown label.
  return m ? *m : monitors_.front();
}

// There is no native window behind a record, so callers have to handle null.
void* TestWindowHost::native_window(const std::string&) const { return nullptr; }

void TestWindowHost::quit() { quit_(); }

void TestWindowHost::queue_file_dialog_answer(std::vector<std::string> paths) {
  std::lock_guard lk(mu_);
  dialog_answers_.push_back(std::move(paths));
}

void TestWindowHost::file_dialog(const FileDialogRequest&, std::function<void(Result<std::vector<std::string>>)> done) {
  // Optional, because an empty list is a valid queued answer (a cancel) and must differ from
  // having no answer queued.
  std::optional<std::vector<std::string>> answer;
  {
    std::lock_guard lk(mu_);
    if (!dialog_answers_.empty()) {
      answer = std::move(dialog_answers_.front());
      dialog_answers_.pop_front();
    }
  }
  // done is called before this method returns and with the lock released, so it may queue another
  // answer or open another dialog.
  if (!answer) return done(fail("The file dialog is not available in the test host"));
  done(std::move(*answer));
}

}  // namespace kivo::testhost
