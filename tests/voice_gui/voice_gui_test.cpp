// The voice hub in the real desktop windows: the program's own console page in
// the GTK/WebKit host under Xvfb, its real set-up and core. With no speech key
// stored, switching the microphone on ends the start: the hub shows the
// message for an incomplete configuration, its header the microphone off and
// "Retry", and the microphone control "Failed — see header", never a start
// that goes on for good.
#include <gtest/gtest.h>

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "app/commands.hpp"
#include "app/setup.hpp"
#include "core/app.hpp"
#include "host/gtk_host.hpp"
#include "host/menu_gtk.hpp"
#include "host/run_app.hpp"
#include "support/test_app.hpp"
#include "support/xvfb.hpp"

using namespace kivo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCloudIncomplete = "Speech-to-Text configuration is incomplete. Please contact your administrator.";

// The program on a private display: the real context, host, set-up and pages.
class Program {
 public:
  explicit Program(const fs::path& root) : paths_(paths_in(root)), app_(paths_, main_, 4) {
    register_all_commands(app_.dispatcher());
    DesktopContext ctx = build_context(paths_);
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

  static AppPaths paths_in(const fs::path& root) {
    AppPaths p = test::app_paths_in(root);
    p.resources = fs::path(KIVO_BINARY_DIR) / "resources";
    return p;
  }

  bool run_until(const std::function<bool()>& pred, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    guint tick = g_timeout_add(50, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = pred();
    while (!ok && std::chrono::steady_clock::now() < end) {
      g_main_context_iteration(nullptr, TRUE);
      ok = pred();
    }
    g_source_remove(tick);
    return ok;
  }

  WebKitWebView* view() {
    std::function<GtkWidget*(GtkWidget*)> find = [&](GtkWidget* w) -> GtkWidget* {
      if (!w) return nullptr;
      if (WEBKIT_IS_WEB_VIEW(w)) return w;
      if (!GTK_IS_CONTAINER(w)) return nullptr;
      GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
      GtkWidget* found = nullptr;
      for (GList* k = kids; k && !found; k = k->next) found = find(static_cast<GtkWidget*>(k->data));
      g_list_free(kids);
      return found;
    };
    return WEBKIT_WEB_VIEW(find(static_cast<GtkWidget*>(host_->native_window("main"))));
  }

  // The body of an async function run in the console; its value as JSON.
  json call(const std::string& body) {
    std::optional<json> out;
    webkit_web_view_call_async_javascript_function(
        view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer data) {
          auto* o = static_cast<std::optional<json>*>(data);
          GError* err = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
          if (!v) {
            *o = json{{"__error", err ? err->message : "?"}};
            if (err) g_error_free(err);
            return;
          }
          gchar* s = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_json(v, 0);
          *o = s ? json::parse(s, nullptr, false) : json(nullptr);
          g_free(s);
          g_object_unref(v);
        },
        &out);
    run_until([&] { return out.has_value(); }, 30s);
    return out.value_or(json{{"__error", "no answer"}});
  }

  bool wait_for(const std::string& body, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (call(body) == json(true)) return true;
      g_usleep(100 * 1000);
      g_main_context_iteration(nullptr, FALSE);
    }
    return false;
  }

  // Saves the console window's picture under test-artifacts/voice_gui.
  void save_picture(const std::string& name) {
    fs::path dir = fs::path(KIVO_BINARY_DIR) / "test-artifacts" / "voice_gui";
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

class VoiceInTheWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static test::Xvfb* display = new test::Xvfb("1600x900x24");
    ASSERT_TRUE(display->ok());
    // Keys in the app data's own file; outside services on the loopback, where nothing answers.
    setenv("KIVO_KEY_STORE", "file", 1);
    setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:9", 1);
    setenv("VITE_UPDATE_FEED_URL", "https://127.0.0.1:9/latest.json", 1);
    ASSERT_TRUE(host::GtkHost::init_toolkit());
  }
};

// The microphone control and the header, as the hub shows them.
const char* kMicShown = R"(
  const c = [...document.querySelectorAll('.vh-control')].find((b) => b.querySelector('.vh-control-name')?.textContent === 'Microphone');
  return {
    state: c?.querySelector('.vh-control-state')?.textContent,
    line: c?.querySelector('.vh-control-line')?.textContent,
    badge: c?.querySelector('.vh-badge')?.textContent,
    header: document.querySelector('.vh-title .vh-badge')?.textContent,
    message: document.querySelector('.vh-title .vh-message')?.getAttribute('title') ?? '',
    micOff: !!document.querySelector('.vh-title .lucide-mic-off'),
    retry: [...document.querySelectorAll('.vh-title button')].some((b) => b.textContent === 'Retry'),
  };)";

TEST_F(VoiceInTheWindows, AStartWithoutASpeechKeyEndsWithTheMessageAndTheMicrophoneOff) {
  test::TempDir root;
  auto p = std::make_unique<Program>(root.path());
  ASSERT_TRUE(p->wait_for("return !!document.querySelector('#kivo-bottom-status-bar');", 120s)) << "the console did not come up";
  // Past the first start's tour and the connect-a-phone dialog.
  ASSERT_TRUE(p->wait_for("return !!document.querySelector('.kivo-tour-card, .kivo-startup-modal');", 30s));
  p->call("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;");
  ASSERT_TRUE(p->wait_for("return !document.querySelector('.kivo-tour-card') && !!document.querySelector('.kivo-startup-modal');", 30s));
  p->call("[...document.querySelectorAll('.kivo-startup-modal button')].find((x) => /continue/i.test(x.textContent))?.click(); return true;");
  ASSERT_TRUE(p->wait_for("return !document.querySelector('.kivo-startup-modal');", 30s));

  p->call("document.querySelector('.kivo-voice-btn').click(); return true;");
  ASSERT_TRUE(p->wait_for("return !!document.querySelector('.voice-hub-container .vh-control');", 60s)) << "the voice hub did not open";
  p->call("[...document.querySelectorAll('.vh-control')].find((b) => b.querySelector('.vh-control-name')?.textContent === 'Microphone').click(); return true;");
  const std::string failed = std::string("const s = (() => {") + kMicShown + "})(); return s.line === 'Failed — see header';";
  ASSERT_TRUE(p->wait_for(failed, 60s)) << p->call(kMicShown).dump();

  // Seconds later it still says so: the start has ended, it is not waiting on anything.
  p->run_until([] { return false; }, 3s);
  json shown = p->call(kMicShown);
  EXPECT_EQ(shown, (json{{"state", "Mic ON"}, {"line", "Failed — see header"}, {"badge", "Error"}, {"header", "Error"},
                         {"message", kCloudIncomplete}, {"micOff", true}, {"retry", true}}));
  p->save_picture("hub-start-without-key");
  p.reset();
}

}  // namespace
