#pragma once
// What the core needs of the windows. The GTK host implements it; the test
// host implements it for pages opened by the browser harness. Every method is
// called on the window thread.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace kivo {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// What a browser tab reports while it browses; each runs on the window thread.
struct TabHandlers {
  std::function<void(const std::string& url)> navigated;  // a top-level load started or was redirected
  std::function<void()> finished;                         // the page finished loading
  std::function<void(const std::string& title)> title;    // the document's title changed
  std::function<void(const std::string& url)> refused;    // a navigation to a non-web address was refused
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
  std::optional<std::string> owner;   // label of the window this one stays above and closes with
  // App windows of one non-empty group share one web process (apart from every other window's);
  // empty: a process of its own.
  std::string process_group;
  TabHandlers tab;                    // browser tabs only
};

struct Point {
  int x = 0, y = 0;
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

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

// A native open or save dialog, modal to the calling page's window.
struct FileDialogRequest {
  std::string window;
  std::string title;
  bool save = false;
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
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
  // Top-left corner of the client area where the page begins (inside the frame, below a menu bar),
  // physical pixels.
  virtual std::optional<Point> client_origin(const std::string& label) const {
    (void)label;
    return std::nullopt;
  }
  // Physical pixels per logical one.
  virtual std::optional<double> scale_factor(const std::string& label) const {
    if (auto m = monitor_of(label)) return m->scale;
    return std::nullopt;
  }
  virtual void set_title(const std::string& label, const std::string& title) = 0;
  virtual void load_url(const std::string& label, const std::string& url) = 0;
  // load_url that says when the window refuses the address or is gone.
  virtual Result<void> navigate(const std::string& label, const std::string& url) {
    if (!exists(label)) return fail("The window " + label + " is not open.");
    load_url(label, url);
    return {};
  }
  virtual void reload(const std::string& label) { (void)label; }
  // The address the window's page shows now; nullopt when unknown.
  virtual std::optional<std::string> current_url(const std::string& label) const {
    (void)label;
    return std::nullopt;
  }

  virtual std::vector<MonitorInfo> monitors() const = 0;
  // The monitors' names, scales and places as `monitors()` gives them, each work area left as its
  // geometry: what a watch of the layout compares. A host may answer it without asking the display
  // server anything (reading work areas costs round trips on some desktops).
  virtual std::vector<MonitorInfo> monitor_layout() const { return monitors(); }
  virtual std::optional<MonitorInfo> monitor_of(const std::string& label) const = 0;

  // The toolkit's window object (GtkWindow*), or nullptr.
  virtual void* native_window(const std::string& label) const = 0;

  // Ends the event loop (the program then exits).
  virtual void quit() = 0;

  // Desktop services. A host without a desktop keeps these defaults, which
  // answer that the desktop is missing. The dialogs and the URL launch return
  // at once and call `done` on the window thread when they end; `done` may
  // also be dropped uncalled when no answer can come.
  virtual Result<std::string> clipboard_read_text() { return fail(no_desktop("the clipboard")); }
  virtual Result<void> clipboard_write_text(const std::string&) { return fail(no_desktop("the clipboard")); }
  // Answers true for the confirming button, false for the other or a dismissal.
  virtual void confirm(const ConfirmRequest&, std::function<void(Result<bool>)> done) {
    done(fail(no_desktop("the confirmation dialog")));
  }
  // Answers the chosen paths; none when the operator cancelled.
  virtual void file_dialog(const FileDialogRequest&, std::function<void(Result<std::vector<std::string>>)> done) {
    done(fail(no_desktop("the file dialog")));
  }
  // A start that cannot go on: a modal error message (a headline and what to do), shown until
  // the operator closes it; returns then. A host without a desktop shows nothing.
  virtual void show_stop_dialog(const std::string& title, const std::string& headline, const std::string& details) {
    (void)title, (void)headline, (void)details;
  }
  // Hands the URL to the desktop's default handler. The caller has applied
  // the URL policy already.
  virtual void open_url(const std::string&, std::function<void(Result<void>)> done) {
    done(fail(no_desktop("the default URL handler")));
  }

  // Calls fn once when the window is gone, however it went (closed by the
  // core, by its user or by the system). Window thread only.
  void on_destroyed(const std::string& label, std::function<void()> fn) { destroy_watch_.emplace(label, std::move(fn)); }
  // Calls fn each time the window moves or changes size, while it lives. Window thread only.
  void on_moved(const std::string& label, std::function<void()> fn) { move_watch_.emplace(label, std::move(fn)); }

 protected:
  // Hosts call this once the window's record is gone.
  void window_moved(const std::string& label) {
    auto [first, last] = move_watch_.equal_range(label);
    std::vector<std::function<void()>> due;
    for (auto it = first; it != last; ++it) due.push_back(it->second);
    for (auto& fn : due) fn();
  }
  void window_destroyed(const std::string& label) {
    move_watch_.erase(label);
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
  std::multimap<std::string, std::function<void()>> move_watch_;
};

}  // namespace kivo
