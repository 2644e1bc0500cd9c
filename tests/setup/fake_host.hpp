#pragma once
// A window host for the set-up and menu tests: records what the core asks of
// its windows. With GTK running, each window also has a real GtkWindow, so the
// menu bar and the accelerators are the real ones.
#include <gtk/gtk.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/window_host.hpp"

namespace kivo::test {

class FakeHost : public WindowHost {
 public:
  struct Win {
    bool visible = false;
    bool fullscreen = false;
    double zoom = 1.0;
    Rect bounds{0, 0, 1280, 800};
    GtkWidget* gtk = nullptr;
  };

  // with_gtk: make a real (unmapped until shown) GtkWindow for the label.
  void add(const std::string& label, bool visible, bool with_gtk = false) {
    Win w;
    w.visible = visible;
    if (with_gtk) {
      w.gtk = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_container_add(GTK_CONTAINER(w.gtk), gtk_label_new("page"));
      gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(w.gtk)));
    }
    std::lock_guard lk(mu);
    wins[label] = w;
  }

  bool create_window(const WindowConfig& c) override {
    record("create " + c.label);
    add(c.label, c.visible);
    return true;
  }
  bool exists(const std::string& l) const override {
    std::lock_guard lk(mu);
    return wins.contains(l);
  }
  std::vector<std::string> labels() const override {
    std::lock_guard lk(mu);
    std::vector<std::string> out;
    for (auto& [k, v] : wins) out.push_back(k);
    return out;
  }
  void show(const std::string& l) override { set(l, "show", [](Win& w) { w.visible = true; }); }
  void hide(const std::string& l) override { set(l, "hide", [](Win& w) { w.visible = false; }); }
  void focus(const std::string& l) override { set(l, "focus", [](Win&) {}); }
  void close(const std::string& l) override {
    record("close " + l);
    std::lock_guard lk(mu);
    wins.erase(l);
  }
  std::optional<bool> is_visible(const std::string& l) const override {
    std::lock_guard lk(mu);
    auto it = wins.find(l);
    if (it == wins.end()) return std::nullopt;
    return it->second.visible;
  }
  void set_fullscreen(const std::string& l, bool on) override {
    set(l, on ? "fullscreen on" : "fullscreen off", [on](Win& w) { w.fullscreen = on; });
  }
  std::optional<bool> is_fullscreen(const std::string& l) const override {
    std::lock_guard lk(mu);
    auto it = wins.find(l);
    if (it == wins.end()) return std::nullopt;
    return it->second.fullscreen;
  }
  void set_always_on_top(const std::string&, bool) override {}
  void set_maximized(const std::string&, bool) override {}
  void set_zoom(const std::string& l, double f) override {
    set(l, "zoom " + std::to_string(f).substr(0, 4), [f](Win& w) { w.zoom = f; });
  }
  std::optional<double> zoom(const std::string& l) const override {
    std::lock_guard lk(mu);
    auto it = wins.find(l);
    if (it == wins.end()) return std::nullopt;
    return it->second.zoom;
  }
  void set_bounds(const std::string& l, const Rect& r) override {
    set(l, "bounds " + std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
               std::to_string(r.y),
        [r](Win& w) { w.bounds = r; });
  }
  std::optional<Rect> bounds(const std::string& l) const override {
    std::lock_guard lk(mu);
    ++bounds_queries;
    auto it = wins.find(l);
    if (it == wins.end()) return std::nullopt;
    return it->second.bounds;
  }
  void set_title(const std::string&, const std::string&) override {}
  void load_url(const std::string&, const std::string&) override {}
  std::vector<MonitorInfo> monitors() const override { return {monitor}; }
  std::optional<MonitorInfo> monitor_of(const std::string& l) const override {
    if (!exists(l)) return std::nullopt;
    return monitor;
  }
  void* native_window(const std::string& l) const override {
    std::lock_guard lk(mu);
    auto it = wins.find(l);
    return it == wins.end() ? nullptr : it->second.gtk;
  }
  void quit() override {
    record("quit");
    quits++;
  }
  void open_url(const std::string& url, std::function<void(Result<void>)> done) override {
    {
      std::lock_guard lk(mu);
      urls.push_back(url);
    }
    done({});
  }

  std::vector<std::string> log() const {
    std::lock_guard lk(mu);
    return calls;
  }
  int count(const std::string& call) const {
    std::lock_guard lk(mu);
    int n = 0;
    for (auto& c : calls) n += c == call;
    return n;
  }

  MonitorInfo monitor{0, "Virtual-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true};
  mutable std::mutex mu;
  std::map<std::string, Win> wins;
  std::vector<std::string> calls;
  mutable int bounds_queries = 0;
  int quits = 0;
  std::vector<std::string> urls;

 private:
  template <class F>
  void set(const std::string& l, const std::string& what, F f) {
    record(what + " " + l);
    std::lock_guard lk(mu);
    if (auto it = wins.find(l); it != wins.end()) f(it->second);
  }
  void record(std::string s) {
    std::lock_guard lk(mu);
    calls.push_back(std::move(s));
  }
};

}  // namespace kivo::test
