#pragma once
// The desktop window host on GTK 3 + WebKitGTK 4.1.
//
// App windows load pages of the app origin kivo://localhost/ from one
// persistent web context (shared storage, IndexedDB and broadcast channels)
// and get window.__kivoHost; local files come through asset://localhost/<path>
// within the asset scope. Browser tabs use a separate ephemeral context with
// no bridge, no events and no asset scheme. Everything here runs on the GTK
// main loop (the window thread).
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

#include "context/scope.hpp"
#include "core/app.hpp"
#include "core/runtime.hpp"
#include "core/window_host.hpp"

namespace kivo::host {

inline constexpr const char* kAppScheme = "kivo";
inline constexpr const char* kAppOrigin = "kivo://localhost";
inline constexpr const char* kAssetScheme = "asset";
inline constexpr const char* kAssetOrigin = "asset://localhost";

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
  // The local-file scope; picks and drops of this run join it. Without one,
  // every local file is refused.
  std::shared_ptr<context::AssetScope> scope;
  // Persistent website data (storage, IndexedDB) of the app origin.
  std::filesystem::path website_data_dir;
  std::string default_title = "Kivodex";
  // The icon of windows that set none: square RGBA, default_icon_size pixels a side.
  std::vector<std::uint8_t> default_icon;
  int default_icon_size = 0;
  bool developer_tools = false;
};

// A byte range of a Range request, resolved against the file size.
struct ByteRange {
  std::uint64_t first = 0, last = 0;  // inclusive
};
// nullopt: no usable range (serve the whole file); a range with first > last: unsatisfiable.
std::optional<ByteRange> parse_range(std::string_view header, std::uint64_t size);

// The local path of an asset://localhost/<percent-encoded path> URI, or nullopt.
std::optional<std::filesystem::path> asset_uri_path(std::string_view uri);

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

  std::vector<MonitorInfo> monitors() const override;
  std::optional<MonitorInfo> monitor_of(const std::string& label) const override;
  void* native_window(const std::string& label) const override;
  void quit() override;

  Result<std::string> clipboard_read_text() override;
  Result<void> clipboard_write_text(const std::string& text) override;
  void confirm(const ConfirmRequest& request, std::function<void(bool)> done) override;
  Result<void> open_url(const std::string& url) override;

  // Runs the GTK main loop until the last window closes or quit() is called.
  void run();
  // Called once the last window is gone (default: quit the loop).
  void on_last_window_closed(std::function<void()> fn) { on_last_closed_ = std::move(fn); }

  // A path the operator picked or dropped joins the scope for this run.
  void grant_path(const std::filesystem::path& path);
  // The decision of the local-file scheme for one path.
  bool asset_allowed(const std::filesystem::path& path) const;

  struct Window;
  struct Impl;

 private:
  Window* find(const std::string& label) const;

  App& app_;
  HostOptions options_;
  std::unique_ptr<Impl> impl_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::function<void()> on_last_closed_;
  EventBus::ListenerId sink_id_ = 0;
  bool quitting_ = false;

  friend struct Impl;
};

}  // namespace kivo::host
