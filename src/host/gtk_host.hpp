#pragma once
// The desktop window host on GTK 3 + WebKitGTK 4.1.
//
// App windows load pages of the app origin kivo://localhost/ from one
// persistent web context (shared storage, IndexedDB and broadcast channels)
// and get window.__kivoHost, a thin transport over the page bridge; local
// files come through asset://localhost/<path> as the local-file server plans
// them. App windows never leave the app origin: a web link goes to the
// desktop's browser. Browser tabs use a separate ephemeral context with no
// bridge, no events and no asset scheme. A page whose web process ends is
// loaded again. Everything here runs on the GTK main loop (the window thread).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/file_origin.hpp"
#include "bridge/page_bridge.hpp"
#include "context/scope.hpp"
#include "host/acceleration.hpp"
#include "core/app.hpp"
#include "core/runtime.hpp"
#include "core/window_host.hpp"

namespace kivo::host {

inline constexpr const char* kAppScheme = "kivo";
inline constexpr const char* kAppOrigin = "kivo://localhost";

struct HttpResponse {
  int status = 200;
  std::string mime;
  std::vector<std::uint8_t> body;
  // Sent as the Content-Security-Policy header; for HTML pages the host adds a
  // fresh script nonce to it and to the page's script elements.
  std::optional<std::string> csp;
  // Pages of the embedded table come with their nonces filled in; other
  // pages may ask the host to add a fresh one.
  bool fill_nonce = false;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HostOptions {
  // Answers a path of the app origin ("/index.html"); 404 when absent.
  std::function<HttpResponse(std::string_view path)> serve_app;
  // The local-file scope; picks and drops of this run join it. The host
  // registers it with the App, so that dialog picks reach it. Without one,
  // every local file is refused.
  std::shared_ptr<context::AssetScope> scope;
  // The page build whose audio and video files (the games' sounds) the loopback file origin
  // answers, as serve_app answers its pages; it outlives the host. Without one, none.
  const context::AssetTable* bundled = nullptr;
  // Persistent website data (storage, IndexedDB) of the app origin.
  std::filesystem::path website_data_dir;
  std::string default_title = "Kivodex";
  // The icon of windows that set none: square RGBA, default_icon_size pixels a side.
  std::vector<std::uint8_t> default_icon;
  int default_icon_size = 0;
  bool developer_tools = false;
  // App windows get WebKit's stand-in capture devices instead of the computer's own (a microphone
  // that plays a tone): for development and tests on machines without a microphone. The program
  // sets it only from its --mock-capture-devices switch, which release builds do not have.
  bool mock_capture_devices = false;
  // Accelerated compositing of the pages: automatic turns it off on a software GL renderer.
  Acceleration acceleration = Acceleration::automatic;
  // The folder of the web extension each web process loads (the allocator tuning of
  // host/allocator.hpp); none, or a folder without it, leaves the web processes untuned.
  std::optional<std::filesystem::path> web_extensions_dir;
};

// Adds a nonce to every <script> element of the page and to script-src of the policy.
std::pair<std::string, std::string> add_script_nonce(std::string html, std::string csp, const std::string& nonce);

class GtkMainThread final : public MainThread {
 public:
  GtkMainThread();
  void post(std::function<void()> fn) override;
  bool is_current() const override;

 private:
  std::thread::id owner_;
};

class GtkHost final : public WindowHost {
 public:
  // Opens the display; false when there is none.
  static bool init_toolkit();

  // Call after init_toolkit, on the thread that runs the GTK main loop.
  GtkHost(App& app, HostOptions options);
  ~GtkHost() override;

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
  void set_position(const std::string& label, int x, int y) override;
  FrameSize decoration_size(const std::string& label) const override;
  void set_title(const std::string& label, const std::string& title) override;
  void load_url(const std::string& label, const std::string& url) override;
  Result<void> navigate(const std::string& label, const std::string& url) override;
  void reload(const std::string& label) override;
  std::optional<std::string> current_url(const std::string& label) const override;
  std::optional<Point> client_origin(const std::string& label) const override;
  std::optional<double> scale_factor(const std::string& label) const override;

  std::vector<MonitorInfo> monitors() const override;
  std::vector<MonitorInfo> monitor_layout() const override;
  std::optional<MonitorInfo> monitor_of(const std::string& label) const override;
  void* native_window(const std::string& label) const override;
  void quit() override;

  Result<std::string> clipboard_read_text() override;
  Result<void> clipboard_write_text(const std::string& text) override;
  void confirm(const ConfirmRequest& request, std::function<void(Result<bool>)> done) override;
  void file_dialog(const FileDialogRequest& request,
                   std::function<void(Result<std::vector<std::string>>)> done) override;
  void open_url(const std::string& url, std::function<void(Result<void>)> done) override;
  // Runs its own loop until the dialog is closed (stop_dialog_gtk.cpp).
  void show_stop_dialog(const std::string& title, const std::string& headline, const std::string& details) override;

  // Runs the GTK main loop until the last window closes or quit() is called.
  void run();
  // Called once the last window is gone (default: quit the loop).
  void on_last_window_closed(std::function<void()> fn) { on_last_closed_ = std::move(fn); }

  // A path the operator picked or dropped joins the scope for this run.
  void grant_path(const std::filesystem::path& path);

  struct Window;
  struct Impl;

 private:
  Window* find(const std::string& label) const;

  App& app_;
  HostOptions options_;
  std::unique_ptr<bridge::Bridge> bridge_;
  std::unique_ptr<bridge::FileOrigin> file_origin_;
  std::unique_ptr<Impl> impl_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::function<void()> on_last_closed_;
  bool quitting_ = false;
  bool accelerate_ = true;  // the pages composite through GL

  friend struct Impl;
};

}  // namespace kivo::host
