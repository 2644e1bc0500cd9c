#pragma once
// The windows of the test host. There are no real windows: each window is a
// record of its configuration and state, and every request of the core is
// announced to the harness, which opens, reloads or closes the matching page.
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "core/result.hpp"
#include "core/window_host.hpp"

namespace kivo::testhost {

class TestWindowHost final : public WindowHost {
 public:
  // page_url: the address a browser opens for a window's app-origin url.
  // announce: called for every request the harness should hear about.
  // quit: ends the test host.
  TestWindowHost(int monitor_count, std::function<std::string(const std::string& label, const std::string& url)> page_url,
                 std::function<void(const json&)> announce, std::function<void()> quit);

  // A window that exists from the start (the console), not announced.
  void add_existing(const WindowConfig& config);

  bool create_window(const WindowConfig& config) override;
  bool exists(const std::string& label) const override;
  std::vector<std::string> labels() const override;

  void show(const std::string& label) override;
  void hide(const std::string& label) override;
  void focus(const std::string& label) override;
  void close(const std::string& label) override;
  std::optional<bool> is_visible(const std::string& label) const override;

  void set_fullscreen(const std::string& label, bool on) override;
  std::optional<bool> is_fullscreen(const std::string& label) const override;
  void set_always_on_top(const std::string& label, bool on) override;
  void set_maximized(const std::string& label, bool on) override;
  std::optional<bool> is_maximized(const std::string& label) const override;
  void minimize(const std::string& label) override;
  void set_zoom(const std::string& label, double factor) override;
  std::optional<double> zoom(const std::string& label) const override;
  void set_bounds(const std::string& label, const Rect& bounds) override;
  std::optional<Rect> bounds(const std::string& label) const override;
  void set_title(const std::string& label, const std::string& title) override;
  void load_url(const std::string& label, const std::string& url) override;

  std::vector<MonitorInfo> monitors() const override;
  std::optional<MonitorInfo> monitor_of(const std::string& label) const override;
  void* native_window(const std::string& label) const override;
  void quit() override;
  // Answers with the next queued choice (an empty one is a cancel); without one the dialog fails.
  void file_dialog(const FileDialogRequest&, std::function<void(Result<std::vector<std::string>>)> done) override;

  // Stands in for the operator: the next file dialog picks these paths.
  void queue_file_dialog_answer(std::vector<std::string> paths);

  // The window's configuration as JSON (for announcements and tests).
  static json config_json(const WindowConfig& c);

 private:
  struct Window {
    WindowConfig config;
    std::string url;
    Rect bounds;
    bool visible = true, fullscreen = false, always_on_top = false, maximized = false;
    double zoom = 1.0;
    std::string title;
  };
  Rect initial_bounds(const WindowConfig& c) const;
  void update(const std::string& label, const json& change, const std::function<void(Window&)>& fn);
  std::string page_url_of(const Window& w) const;

  mutable std::mutex mu_;  // the core calls on the window thread; tests may look from elsewhere
  std::map<std::string, Window> windows_;
  std::deque<std::vector<std::string>> dialog_answers_;
  std::vector<MonitorInfo> monitors_;
  std::function<std::string(const std::string&, const std::string&)> page_url_;
  std::function<void(const json&)> announce_;
  std::function<void()> quit_;
};

}  // namespace kivo::testhost
