#pragma once
// What the core needs of the windows. The GTK host implements it; the test
// host implements it for pages opened by the browser harness. Every method is
// called on the window thread.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace kivo {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct WindowConfig {
  std::string label;
  std::string url;                    // relative to the app origin ("index.html#projection?type=main"), or http(s) for browser tabs
  std::optional<std::string> title;   // unset: the host's default title
  int width = 800, height = 600;      // logical pixels
  std::optional<int> x, y;            // unset: the host places the window
  bool center = false;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool maximized = false;
  bool visible = true;
  bool resizable = true;
  bool focus = true;
  bool fullscreen = false;
  bool skip_taskbar = false;
  std::optional<Rgba> background;
  std::optional<int> monitor;         // index into monitors(), for placement/fullscreen
  double zoom = 1.0;
  bool browser_tab = false;           // outside web page: no bridge, no events, no asset scheme
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Outer minus inner size of a window (its frame and title bar), logical units.
struct FrameSize {
  int width = 0, height = 0;
};

// A native yes/no question (the confirmation command's dialog).
struct ConfirmRequest {
  std::string title = "Confirm";
  std::string message;
  std::string confirm_text = "Confirm";
  std::string cancel_text = "Cancel";
};

struct MonitorInfo {
  int index = 0;
  std::string name;      // connector or model name; empty when the system gives none
  Rect geometry;         // physical pixels
  Rect work_area;        // physical pixels
  double scale = 1.0;
  bool primary = false;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // Creates and loads a window; false when the label is taken or creation failed.
  virtual bool create_window(const WindowConfig& config) = 0;
  virtual bool exists(const std::string& label) const = 0;
  virtual std::vector<std::string> labels() const = 0;

  virtual void show(const std::string& label) = 0;
  virtual void hide(const std::string& label) = 0;
  virtual void focus(const std::string& label) = 0;
  virtual void close(const std::string& label) = 0;
  virtual std::optional<bool> is_visible(const std::string& label) const = 0;

  virtual void set_fullscreen(const std::string& label, bool on) = 0;
  virtual std::optional<bool> is_fullscreen(const std::string& label) const = 0;
  virtual void set_always_on_top(const std::string& label, bool on) = 0;
  virtual void set_maximized(const std::string& label, bool on) = 0;
  // Unknown (nullopt) when the host cannot tell.
  virtual std::optional<bool> is_maximized(const std::string& label) const {
    (void)label;
    return std::nullopt;
  }
  virtual void minimize(const std::string& label) { (void)label; }
  virtual void set_zoom(const std::string& label, double factor) = 0;
  virtual std::optional<double> zoom(const std::string& label) const = 0;
  // Outer position and size in physical pixels.
  virtual void set_bounds(const std::string& label, const Rect& bounds) = 0;
  virtual std::optional<Rect> bounds(const std::string& label) const = 0;
  // Moves the window's outer top-left corner (physical pixels), keeping its size.
  virtual void set_position(const std::string& label, int x, int y) {
    if (auto b = bounds(label)) set_bounds(label, {x, y, b->width, b->height});
  }
  virtual FrameSize decoration_size(const std::string& label) const {
    (void)label;
    return {};
  }
  virtual void set_title(const std::string& label, const std::string& title) = 0;
  virtual void load_url(const std::string& label, const std::string& url) = 0;

  virtual std::vector<MonitorInfo> monitors() const = 0;
  virtual std::optional<MonitorInfo> monitor_of(const std::string& label) const = 0;

  // The toolkit's window object (GtkWindow*), or nullptr.
  virtual void* native_window(const std::string& label) const = 0;

  // Ends the event loop (the program then exits).
  virtual void quit() = 0;

  // Desktop services. A host without a desktop keeps these defaults, which
  // answer that the desktop is missing.
  virtual Result<std::string> clipboard_read_text() { return fail(no_desktop("the clipboard")); }
  virtual Result<void> clipboard_write_text(const std::string&) { return fail(no_desktop("the clipboard")); }
  // Shows the question and calls done(true/false) once answered; done is
  // dropped uncalled when no answer can come.
  virtual void confirm(const ConfirmRequest&, std::function<void(bool)> done) { (void)done; }
  // Opens the URL with the desktop's default handler.
  virtual Result<void> open_url(const std::string&) { return fail(no_desktop("the default URL handler")); }

  // Calls fn once when the window is gone, however it went (closed by the
  // core, by its user or by the system). Window thread only.
  void on_destroyed(const std::string& label, std::function<void()> fn) { destroy_watch_.emplace(label, std::move(fn)); }

 protected:
  // Hosts call this once the window's record is gone.
  void window_destroyed(const std::string& label) {
    auto [first, last] = destroy_watch_.equal_range(label);
    std::vector<std::function<void()>> due;
    for (auto it = first; it != last; ++it) due.push_back(std::move(it->second));
    destroy_watch_.erase(first, last);
    for (auto& fn : due) fn();
  }

  static std::string no_desktop(const std::string& what) {
    return "This window host has no desktop session, so " + what + " is not available.";
  }

 private:
  std::multimap<std::string, std::function<void()>> destroy_watch_;
};

}  // namespace kivo
