// The program on a private display, as the desktop tests drive it: the real
// context, GTK host, set-up and pages, with the console page's script run in its
// web view. Each test brings its own Xvfb (support/xvfb.hpp).
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/commands.hpp"
#include "app/setup.hpp"
#include "core/app.hpp"
#include "host/gtk_host.hpp"
#include "host/menu_gtk.hpp"
#include "host/run_app.hpp"
#include "support/page_calls.hpp"
#include "support/test_app.hpp"

namespace kivo::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Program {
 public:
  // `adjust` changes the host's options before the windows are made (e.g. the stand-in microphone).
  explicit Program(const fs::path& root, const std::function<void(host::HostOptions&)>& adjust = {})
      : paths_(paths_in(root)), app_(paths_, main_, 4) {
    register_all_commands(app_.dispatcher());
    DesktopContext ctx = build_context(paths_);
    if (adjust) adjust(ctx.host);
    host_ = std::make_unique<host::GtkHost>(app_, std::move(ctx.host));
    host_->on_last_window_closed([] {});
    app_.set_windows(host_.get());
    for (auto& w : ctx.windows) EXPECT_TRUE(host_->create_window(w)) << w.label;
    auto r = run_setup_hook(app_, *host_, host::install_app_menu);
    EXPECT_TRUE(r) << (r ? "" : r.error());
  }
  ~Program() {
    app_.set_windows(nullptr);
    host_.reset();
  }

  App& app() { return app_; }

  static AppPaths paths_in(const fs::path& root) {
    AppPaths p = test::app_paths_in(root);
    p.resources = fs::path(KIVO_BINARY_DIR) / "resources";
    return p;
  }

  bool run_until(const std::function<bool()>& pred, std::chrono::seconds limit) { return test::run_until(pred, limit, 50); }

  WebKitWebView* view(const std::string& label = "main") { return find_web_view(host_->native_window(label)); }

  // The body of an async function run in the console (or the window `label`); its value as JSON.
  json call(const std::string& body, const std::string& label = "main") { return call_page(view(label), body); }

  bool wait_for(const std::string& body, std::chrono::seconds limit, const std::string& label = "main") {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (view(label) && call(body, label) == json(true)) return true;
      g_usleep(100 * 1000);
      g_main_context_iteration(nullptr, FALSE);
    }
    return false;
  }

  // Saves the console window's picture under test-artifacts/<folder>.
  void save_picture(const std::string& folder, const std::string& name) {
    fs::path dir = fs::path(KIVO_BINARY_DIR) / "test-artifacts" / folder;
    fs::create_directories(dir);
    struct Ask {
      std::string file;
      bool done = false;
    } ask{(dir / (name + ".png")).string()};
    webkit_web_view_get_snapshot(
        view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer data) {
          auto* a = static_cast<Ask*>(data);
          a->done = true;
          if (cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, nullptr)) {
            cairo_surface_write_to_png(s, a->file.c_str());
            cairo_surface_destroy(s);
          }
        },
        &ask);
    run_until([&] { return ask.done; }, 20s);
  }

 private:
  AppPaths paths_;
  host::GtkMainThread main_;
  App app_;
  std::unique_ptr<host::GtkHost> host_;
};


// Waits for the console and closes what the first start shows over it: the
// tour, then the connect-a-phone dialog.
inline bool past_first_start(Program& p) {
  if (!p.wait_for("return !!document.querySelector('#kivo-bottom-status-bar');", 120s)) return false;
  if (!p.wait_for("return !!document.querySelector('.kivo-tour-card, .kivo-startup-modal');", 30s)) return false;
  p.call("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;");
  if (!p.wait_for("return !document.querySelector('.kivo-tour-card') && !!document.querySelector('.kivo-startup-modal');", 30s)) return false;
  p.call("[...document.querySelectorAll('.kivo-startup-modal button')].find((x) => /continue/i.test(x.textContent))?.click(); return true;");
  return p.wait_for("return !document.querySelector('.kivo-startup-modal');", 30s);
}

}  // namespace kivo::test
