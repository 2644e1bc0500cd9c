#pragma once
// A window host with monitors the test sets: records every window request in
// order and keeps each window's state, so commands can be checked against what
// they asked of the windows (setup/fake_host.hpp adds real GTK windows). Pages
// are reached through a page sink that records each event with the window it
// was addressed to.
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/window_host.hpp"

namespace kivo::test {

inline MonitorInfo monitor(int index, std::string name, Rect geometry, double scale = 1.0, bool primary = false) {
  MonitorInfo m;
  m.index = index;
  m.name = std::move(name);
  m.geometry = geometry;
  m.work_area = {geometry.x, geometry.y, geometry.width, geometry.height - 40};
  m.scale = scale;
  m.primary = primary;
  return m;
}

class FakeWindows : public WindowHost {
 public:
  struct Win {
    WindowConfig config;
    Rect bounds;
    bool visible = false, fullscreen = false, on_top = false, maximized = false, minimized = false;
    double zoom = 1.0;
    void* native = nullptr;  // a toolkit window the test made for it
  };

  std::vector<MonitorInfo> screens;  // set before the commands run, or through set_screens
  void set_screens(std::vector<MonitorInfo> list) {
    std::lock_guard lk(mu_);
    screens = std::move(list);
  }

  // A window the test puts there (the console), not created by a command.
  void add(const std::string& label, Rect bounds = {100, 100, 1280, 800}, bool visible = true,
           void* native = nullptr) {
    std::lock_guard lk(mu_);
    Win w;
    w.config.label = label;
    w.bounds = bounds;
    w.visible = visible;
    w.native = native;
    wins_[label] = w;
  }
  // The window goes away as when its user closes it.
  void destroy(const std::string& label) { close(label); }

  bool create_window(const WindowConfig& c) override {
    record("create " + c.label);
    std::lock_guard lk(mu_);
    if (fail_create || wins_.contains(c.label)) return false;
    Win w;
    w.config = c;
    w.bounds = {c.x.value_or(0), c.y.value_or(0), c.width, c.height};
    w.visible = c.visible;
    wins_[c.label] = w;
    return true;
  }
  bool exists(const std::string& l) const override {
    std::lock_guard lk(mu_);
    return wins_.contains(l);
  }
  std::vector<std::string> labels() const override {
    std::lock_guard lk(mu_);
    std::vector<std::string> out;
    for (auto& [k, v] : wins_) out.push_back(k);
    return out;
  }
  void show(const std::string& l) override { set(l, "show", [](Win& w) { w.visible = true; }); }
  void hide(const std::string& l) override { set(l, "hide", [](Win& w) { w.visible = false; }); }
  void focus(const std::string& l) override { set(l, "focus", [](Win&) {}); }
  void close(const std::string& l) override {
    record("close " + l);
    {
      std::lock_guard lk(mu_);
      if (!wins_.erase(l)) return;
    }
    window_destroyed(l);
  }
  std::optional<bool> is_visible(const std::string& l) const override {
    return get<bool>(l, [](const Win& w) { return w.visible; });
  }
  void set_fullscreen(const std::string& l, bool on) override {
    set(l, on ? "fullscreen on" : "fullscreen off", [on](Win& w) { w.fullscreen = on; });
  }
  std::optional<bool> is_fullscreen(const std::string& l) const override {
    return get<bool>(l, [](const Win& w) { return w.fullscreen; });
  }
  void set_always_on_top(const std::string& l, bool on) override {
    set(l, on ? "on top" : "not on top", [on](Win& w) { w.on_top = on; });
  }
  void set_maximized(const std::string& l, bool on) override { set(l, "maximize", [on](Win& w) { w.maximized = on; }); }
  std::optional<bool> is_maximized(const std::string& l) const override {
    return get<bool>(l, [](const Win& w) { return w.maximized; });
  }
  void minimize(const std::string& l) override { set(l, "minimize", [](Win& w) { w.minimized = true; }); }
  void set_zoom(const std::string& l, double f) override { set(l, "zoom", [f](Win& w) { w.zoom = f; }); }
  std::optional<double> zoom(const std::string& l) const override {
    return get<double>(l, [](const Win& w) { return w.zoom; });
  }
  void set_bounds(const std::string& l, const Rect& r) override {
    set(l, "bounds " + rect(r), [r](Win& w) { w.bounds = r; });
  }
  void set_position(const std::string& l, int x, int y) override {
    set(l, "position " + std::to_string(x) + "," + std::to_string(y), [x, y](Win& w) {
      w.bounds.x = x;
      w.bounds.y = y;
    });
  }
  std::optional<Rect> bounds(const std::string& l) const override {
    return get<Rect>(l, [](const Win& w) { return w.bounds; });
  }
  void set_title(const std::string&, const std::string&) override {}
  void load_url(const std::string&, const std::string&) override {}
  std::vector<MonitorInfo> monitors() const override {
    std::lock_guard lk(mu_);
    return screens;
  }
  std::optional<MonitorInfo> monitor_of(const std::string& l) const override {
    auto b = get<Rect>(l, [](const Win& w) { return w.bounds; });
    if (!b) return std::nullopt;
    std::lock_guard lk(mu_);
    for (auto& m : screens) {
      const Rect& g = m.geometry;
      if (b->x >= g.x && b->x < g.x + g.width && b->y >= g.y && b->y < g.y + g.height) return m;
    }
    return std::nullopt;
  }
  void* native_window(const std::string& l) const override {
    return get<void*>(l, [](const Win& w) { return w.native; }).value_or(nullptr);
  }
  void quit() override {}

  // Requests in order, e.g. "fullscreen on projection-main".
  std::vector<std::string> calls() const {
    std::lock_guard lk(mu_);
    return calls_;
  }
  // The requests made to one window, without the label.
  std::vector<std::string> calls_to(const std::string& label) const {
    std::vector<std::string> out;
    for (auto& c : calls()) {
      auto sp = c.rfind(' ');
      if (sp != std::string::npos && c.substr(sp + 1) == label) out.push_back(c.substr(0, sp));
    }
    return out;
  }
  // How often exactly this request was made.
  int count(const std::string& call) const {
    std::lock_guard lk(mu_);
    return static_cast<int>(std::ranges::count(calls_, call));
  }
  void clear_calls() {
    std::lock_guard lk(mu_);
    calls_.clear();
  }
  std::optional<Win> window(const std::string& l) const {
    std::lock_guard lk(mu_);
    auto it = wins_.find(l);
    if (it == wins_.end()) return std::nullopt;
    return it->second;
  }

  bool fail_create = false;

  static std::string rect(const Rect& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
           std::to_string(r.y);
  }

 protected:
  void record(std::string s) {
    std::lock_guard lk(mu_);
    calls_.push_back(std::move(s));
  }

 private:
  template <class F>
  void set(const std::string& l, const std::string& what, F f) {
    std::lock_guard lk(mu_);
    auto it = wins_.find(l);
    if (it == wins_.end()) return;
    calls_.push_back(what + " " + l);
    f(it->second);
  }
  template <class T, class F>
  std::optional<T> get(const std::string& l, F f) const {
    std::lock_guard lk(mu_);
    auto it = wins_.find(l);
    if (it == wins_.end()) return std::nullopt;
    return f(it->second);
  }

  mutable std::mutex mu_;
  std::map<std::string, Win> wins_;
  std::vector<std::string> calls_;
};

// What the pages heard: each emit with the windows it was addressed to ("*"
// for every page, "*-main" for every page but main's, "a,b" for those two).
class PageRecorder {
 public:
  struct Heard {
    std::string target, event;
    json payload;
    EventTarget to;
  };
  explicit PageRecorder(App& app) : app_(app) {
    id_ = app.events().add_page_sink([this](const EventTarget& to, const std::string& event, const json& payload) {
      std::string target = to.kind == EventTarget::Kind::all ? "*" : to.kind == EventTarget::Kind::except ? "*-" : "";
      for (std::size_t i = 0; i < to.labels.size(); ++i) target += (i ? "," : "") + to.labels[i];
      std::lock_guard lk(mu_);
      heard_.push_back({target, event, payload, to});
    });
  }
  ~PageRecorder() { app_.events().remove_page_sink(id_); }

  std::vector<Heard> heard(const std::string& event = "") const {
    std::lock_guard lk(mu_);
    std::vector<Heard> out;
    for (auto& h : heard_)
      if (event.empty() || h.event == event) out.push_back(h);
    return out;
  }
  // How often the page of `window` hears `event`: its addressed copies and every broadcast.
  int copies(const std::string& window, const std::string& event) const {
    int n = 0;
    for (auto& h : heard(event)) n += h.to.reaches(window);
    return n;
  }
  void clear() {
    std::lock_guard lk(mu_);
    heard_.clear();
  }

 private:
  App& app_;
  EventBus::ListenerId id_ = 0;
  mutable std::mutex mu_;
  std::vector<Heard> heard_;
};

}  // namespace kivo::test
