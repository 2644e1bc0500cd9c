#pragma once
// GUI test support: a private Xvfb display, a GTK host on it serving the
// fixture pages of tests/host/pages, and helpers to wait on the loop.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "support/run_capture.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/commands.hpp"
#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "host/gtk_host.hpp"
#include "support/test_app.hpp"
#include "support/xvfb.hpp"

namespace kivo::test {

// One display for the whole test process.
inline Xvfb& shared_display() {
  static Xvfb display("1280x800x24");
  if (!display.ok()) throw std::runtime_error("Xvfb did not start");
  return display;
}

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Polls cond every 50 ms (a wait for a state, not for time) up to the limit.
inline bool wait_until(const std::function<bool()>& cond, std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return cond();
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace fs = std::filesystem;

// Makes a recording program the desktop's default handler for web, mail and
// phone addresses; every address it is given lands in the returned file.
inline fs::path install_recording_opener(const fs::path& root) {
  fs::path data = root / "xdg-data", config = root / "xdg-config", log = root / "opened.txt";
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  fs::path script = root / "record-url.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  std::ofstream(data / "applications" / "kivo-test-opener.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n";
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                             "x-scheme-handler/http=kivo-test-opener.desktop\n"
                                             "x-scheme-handler/https=kivo-test-opener.desktop\n"
                                             "x-scheme-handler/mailto=kivo-test-opener.desktop\n"
                                             "x-scheme-handler/tel=kivo-test-opener.desktop\n";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  return log;
}

// One recorder per test process, installed before GIO first reads the
// handlers (the Desktop does so), so that no test starts a real browser.
inline fs::path recording_opener() {
  static TempDir xdg;
  static fs::path log = install_recording_opener(xdg.path());
  return log;
}

inline const char* kTestCsp =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' blob:; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self' asset:; img-src 'self' asset: blob: data:; media-src 'self' asset: blob: data:";

// The GTK host on a private display, serving tests/host/pages.
class Desktop {
 public:
  // adjust: changes the host's settings before the host is built.
  explicit Desktop(std::function<void(host::HostOptions&, const AppPaths&)> adjust = {})
      : temp_(), app_(app_paths_in(temp_.path()), main_, 4) {
    shared_display();
    recording_opener();
    if (!host::GtkHost::init_toolkit()) throw std::runtime_error("no display");
    host::HostOptions o;
    o.website_data_dir = temp_ / "webview";
    o.developer_tools = std::getenv("KIVO_TEST_CONSOLE") != nullptr;
    std::filesystem::path pages = std::filesystem::path(KIVO_SOURCE_DIR) / "tests/host/pages";
    o.serve_app = [pages](std::string_view path) {
      host::HttpResponse r;
      std::string rel(path);
      while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
      auto file = pages / rel;
      if (rel.empty() || rel.find("..") != std::string::npos || !std::filesystem::is_regular_file(file)) {
        r.status = 404;
        return r;
      }
      auto body = read_file(file);
      r.body.assign(body.begin(), body.end());
      auto ext = file.extension().string();
      r.mime = ext == ".html" ? "text/html" : ext == ".js" ? "text/javascript" : ext == ".wasm" ? "application/wasm" : "application/octet-stream";
      // A page named *.nocsp.html is served without a policy (it builds frames of other origins).
      if (!rel.ends_with(".nocsp.html")) {
        r.csp = kTestCsp;
        r.fill_nonce = true;
      }
      return r;
    };
    auto roots = context::scope_roots(app_.paths());
    allowed_ = roots.library;
    std::filesystem::create_directories(allowed_);
    o.scope = std::make_shared<context::AssetScope>(roots);
    if (adjust) adjust(o, app_.paths());
    host_ = std::make_unique<host::GtkHost>(app_, std::move(o));
    app_.set_windows(host_.get());
    register_all_commands(app_.dispatcher());
    host_->on_last_window_closed([] {});
    app_.dispatcher().add({"test_report", Kind::window_thread, [this](Call& c) -> Result<json> {
                             std::lock_guard lk(mu_);
                             reports_[c.window() + "/" + c.text("key")] = c.value("value");
                             cv_.notify_all();
                             return json(nullptr);
                           },
                           ArgList{{"key", ArgType::text}, {"value", ArgType::value}}});
  }
  ~Desktop() {
    app_.set_windows(nullptr);
    host_.reset();
  }

  App& app() { return app_; }
  host::GtkHost& host() { return *host_; }
  const std::filesystem::path& allowed() const { return allowed_; }
  const std::filesystem::path& root() const { return temp_.path(); }

  WindowConfig window(const std::string& label, const std::string& page) {
    WindowConfig c;
    c.label = label;
    c.url = page;
    c.width = 400;
    c.height = 300;
    return c;
  }

  // Runs the GTK loop until pred holds (checked after each report) or the limit passes.
  bool run_until(const std::function<bool()>& pred, int seconds = 40) {
    bool ok = false;
    auto check = [&] {
      if (pred()) {
        ok = true;
        return true;
      }
      return false;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    guint tick = g_timeout_add(100, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!check() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return ok;
  }
  // Pumps the loop while a worker thread does something (xdotool, waits).
  template <class F>
  void pump_while(F&& work) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      work();
      done = true;
      g_main_context_wakeup(nullptr);
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    t.join();
  }

  bool has(const std::string& key) {
    std::lock_guard lk(mu_);
    return reports_.contains(key);
  }
  json report(const std::string& key) {
    std::lock_guard lk(mu_);
    auto it = reports_.find(key);
    return it == reports_.end() ? json() : it->second;
  }
  bool wait_reports(std::initializer_list<std::string> keys, int seconds = 40) {
    return run_until([&] {
      for (auto& k : keys)
        if (!has(k)) return false;
      return true;
    }, seconds);
  }

  // Calls a command as a page of `window` would, pumping the loop until it answers.
  Result<json> invoke(const std::string& name, json args, const std::string& window = "main") {
    std::optional<Result<json>> out;
    app_.dispatcher().dispatch(name, std::move(args), window, [&](Result<json> r) {
      app_.post([&out, r = std::move(r)] { out = r; });
    });
    run_until([&] { return out.has_value(); }, 60);
    return out ? *out : Result<json>(fail("no answer"));
  }

  WebKitWebView* view(const std::string& label) {
    auto* win = static_cast<GtkWidget*>(host_->native_window(label));
    return win ? WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(win))) : nullptr;
  }

  // Evaluates a script in the window's page and answers its value as JSON text.
  std::string eval(const std::string& label, const std::string& script) {
    std::optional<std::string> out;
    webkit_web_view_evaluate_javascript(
        view(label), script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer data) {
          auto* o = static_cast<std::optional<std::string>*>(data);
          GError* err = nullptr;
          JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err);
          if (!v) {
            *o = std::string("error: ") + (err ? err->message : "?");
            if (err) g_error_free(err);
            return;
          }
          gchar* s = jsc_value_to_json(v, 0);
          *o = s ? s : "undefined";
          g_free(s);
          g_object_unref(v);
        },
        &out);
    run_until([&] { return out.has_value(); }, 20);
    return out.value_or("timeout");
  }

 private:
  TempDir temp_;
  host::GtkMainThread main_;
  App app_;
  std::unique_ptr<host::GtkHost> host_;
  std::filesystem::path allowed_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, json> reports_;
};

}  // namespace kivo::test
