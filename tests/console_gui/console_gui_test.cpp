// The console in the real desktop windows: the program's own pages in the GTK/WebKit host under
// Xvfb, its real set-up and core, keys from the X server (xdotool). The live controls stay in
// sight and take the pointer at full HD and at the smallest window the console is laid out for;
// words typed into the voice hub's fields reach no shortcut; the slide list marks the slide the
// audience shows while another waits in the preview; Right then Enter a few milliseconds apart
// step the song and keep the stepped slide live.
#include <gtest/gtest.h>

#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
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

std::string run_capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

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

  bool run_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    guint tick = g_timeout_add(20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = pred();
    while (!ok && std::chrono::steady_clock::now() < end) {
      g_main_context_iteration(nullptr, TRUE);
      ok = pred();
    }
    g_source_remove(tick);
    return ok;
  }
  void pump(std::chrono::milliseconds t) { run_until([] { return false; }, t); }

  GtkWidget* window() { return static_cast<GtkWidget*>(host_->native_window("main")); }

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
    return WEBKIT_WEB_VIEW(find(window()));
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
      pump(100ms);
    }
    return false;
  }

  // The console window's X id, focused for the keys xdotool sends.
  std::string focus() {
    gtk_window_present(GTK_WINDOW(window()));
    pump(200ms);
    std::string id = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window())));
    run_capture("xdotool windowraise " + id + " windowfocus --sync " + id + " 2>/dev/null");
    pump(200ms);
    return id;
  }

  // Keys from the X server, as a keyboard types them; the page handles them while the loop runs.
  void xdotool(const std::string& args) {
    run_capture("xdotool " + args + " 2>/dev/null");
    pump(300ms);
  }

  // A press of the X pointer at the centre of the element (or at `dx` from its left edge).
  void click(const std::string& xid, const std::string& selector, int dx = -1, int times = 1) {
    json r = call("const r = document.querySelector('" + selector + "')?.getBoundingClientRect(); return r ? [r.left, r.top, r.width, r.height] : null;");
    ASSERT_TRUE(r.is_array()) << selector << ": " << r.dump();
    int ox = 0, oy = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view()), window(), 0, 0, &ox, &oy);
    double zoom = webkit_web_view_get_zoom_level(view());
    double x = r[0].get<double>() + (dx >= 0 ? dx : r[2].get<double>() / 2);
    double y = r[1].get<double>() + r[3].get<double>() / 2;
    xdotool("mousemove --window " + xid + " " + std::to_string(ox + static_cast<int>(x * zoom)) + " " +
            std::to_string(oy + static_cast<int>(y * zoom)) + " click --repeat " + std::to_string(times) + " --delay 90 1");
  }

  void resize(int width, int height) {
    gtk_window_unmaximize(GTK_WINDOW(window()));
    gtk_window_resize(GTK_WINDOW(window()), width, height);
    run_until(
        [&] {
          int w = 0, h = 0;
          gtk_window_get_size(GTK_WINDOW(window()), &w, &h);
          return w == width && h == height;
        },
        10s);
  }

  // Saves the console window's picture under test-artifacts/console_gui.
  void save_picture(const std::string& name) {
    fs::path dir = fs::path(KIVO_BINARY_DIR) / "test-artifacts" / "console_gui";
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

  // Up to the console's shell, past the first start's tour and the connect-a-phone dialog.
  void start() {
    ASSERT_TRUE(wait_for("return !!document.querySelector('#kivo-bottom-status-bar');", 120s)) << "the console did not come up";
    ASSERT_TRUE(wait_for("return !!document.querySelector('.kivo-tour-card, .kivo-startup-modal');", 30s));
    call("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;");
    ASSERT_TRUE(wait_for("return !document.querySelector('.kivo-tour-card') && !!document.querySelector('.kivo-startup-modal');", 30s));
    call("[...document.querySelectorAll('.kivo-startup-modal button')].find((x) => /continue/i.test(x.textContent))?.click(); return true;");
    ASSERT_TRUE(wait_for("return !document.querySelector('.kivo-startup-modal');", 30s));
  }

 private:
  AppPaths paths_;
  host::GtkMainThread main_;
  App app_;
  std::unique_ptr<host::GtkHost> host_;
};

class ConsoleInTheWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static test::Xvfb* display = new test::Xvfb("1920x1080x24");
    ASSERT_TRUE(display->ok());
    setenv("KIVO_KEY_STORE", "file", 1);
    setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:9", 1);
    setenv("VITE_UPDATE_FEED_URL", "https://127.0.0.1:9/latest.json", 1);
    ASSERT_TRUE(host::GtkHost::init_toolkit());
  }

  void SetUp() override {
    fs::path songs = Program::paths_in(root_.path()).documents / "Kivo" / "Library" / "Songs";
    fs::create_directories(songs);
    std::ofstream(songs / "Grace.txt") << "TITLE: Grace\n\nFirst lyric\n\n\nSecond lyric\n\n\nThird lyric\n";
    p_ = std::make_unique<Program>(root_.path());
    p_->start();
  }
  void TearDown() override { p_.reset(); }

  // What the live state saved by the console says (it is written on every live change).
  json live() { return p_->call("return JSON.parse(localStorage.getItem('kivo_live_projection_state') ?? '{}');"); }

  // The song's slides in the list beside the library, the first one previewed.
  void open_song() {
    p_->call("document.querySelector('.kivo-header-tab[data-tab=\"songs\"]').click(); return true;");
    ASSERT_TRUE(p_->wait_for("return [...document.querySelectorAll('.kivo-lib-row')].some((r) => r.textContent.includes('Grace'));", 60s));
    p_->call("[...document.querySelectorAll('.kivo-lib-row')].find((r) => r.textContent.includes('Grace')).click(); return true;");
    ASSERT_TRUE(p_->wait_for("return !!document.querySelector('#subpanel-song-item-2');", 30s));
  }

  test::TempDir root_;
  std::unique_ptr<Program> p_;
};

// For each live control: whether it lies inside the window, and what the pointer meets at its centre.
const char* kLiveControls = R"(
  const wanted = [['.kivo-preview-bar .kivo-go-live', 'Go Live'], ['.kivo-live-bar .kivo-live-bar-btn', 'CLEAR TEXT'],
    ['.kivo-live-bar .kivo-live-bar-btn', 'BLACKOUT'], ['.kivo-live-bar .kivo-live-bar-btn', 'ANNOUNCEMENT'],
    ['.kivo-live-bar .kivo-live-bar-btn', 'FULL SCREEN']];
  return wanted.map(([selector, text]) => {
    const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text);
    if (!el) return { text, found: false };
    const r = el.getBoundingClientRect();
    const inside = r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    const over = hit && !el.contains(hit) ? hit.tagName.toLowerCase() + '.' + [...hit.classList].join('.') + ' in ' + (hit.closest('[data-panel]')?.getAttribute('data-panel') ?? '?') : null;
    return { text, found: true, inside, over };
  });)";

TEST_F(ConsoleInTheWindows, TheLiveControlsStayInSightAtFullHdAndAtTheSmallestWindow) {
  ASSERT_TRUE(p_->call("return !!document.querySelector('.kivo-right-panel');") == json(true)) << "the right panel starts open";
  // Full HD (the window fitted to the screen), then 680 × 400: the console zooms it to half,
  // which lays the page out at its design size 1360 × 800; smaller windows are not laid out for.
  struct Size {
    int width, height, css_width;
  };
  for (Size s : {Size{1920, 1080, 1920}, Size{680, 400, 1360}}) {
    if (s.width != 1920) p_->resize(s.width, s.height);
    ASSERT_TRUE(p_->wait_for("return Math.abs(innerWidth - " + std::to_string(s.css_width) + ") <= 2;", 30s))
        << s.width << "x" << s.height << ": laid out at " << p_->call("return [innerWidth, innerHeight];").dump();
    for (const char* tab : {"bookmarks", "bible"}) {
      p_->call(std::string("document.querySelector('.kivo-header-tab[data-tab=\"") + tab + "\"]').click(); return true;");
      p_->pump(300ms);
      p_->call("if (!document.querySelector('.kivo-right-panel')) document.querySelector('button[title=\"Toggle Right Panel\"]').click(); return true;");
      ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.kivo-right-panel');", 10s));
      p_->pump(300ms);
      json shown = p_->call(kLiveControls);
      ASSERT_TRUE(shown.is_array()) << shown.dump();
      for (const auto& c : shown) {
        EXPECT_EQ(c, (json{{"text", c["text"]}, {"found", true}, {"inside", true}, {"over", nullptr}}))
            << tab << " tab, window " << s.width << "x" << s.height;
      }
      p_->save_picture(std::string("live-controls-") + tab + "-" + std::to_string(s.width) + "x" + std::to_string(s.height));
    }
  }
}

TEST_F(ConsoleInTheWindows, WordsTypedIntoTheVoiceHubReachNoShortcut) {
  // Something on the audience, so that a stray B or C would show.
  open_song();
  p_->call("document.querySelector('#subpanel-song-item-0 .kivo-cv-golive').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return document.querySelector('#subpanel-song-item-0')?.hasAttribute('data-live');", 30s));
  p_->call("document.querySelector('.kivo-voice-btn').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.voice-hub-container .vh-control');", 60s)) << "the voice hub did not open";
  std::string xid = p_->focus();

  // The hub's fields, each focused by a click of the X pointer, typed into by the X keyboard.
  struct Field {
    const char* name;
    const char* open;      // script that shows the field
    const char* selector;  // the field
    bool text;             // a text field (a choice list is focused by script: a click opens its menu)
  };
  const Field fields[] = {
      {"the Bible search", "document.querySelector('.vh-side-tabs button[title=\"Quick Bible\"]')?.click();", ".vbd-search input", true},
      {"the bookmark search", "document.querySelector('.vh-side-tabs button[title=\"Bookmarks\"]')?.click();", ".vhb-search", true},
      {"the microphone choice", "document.querySelector('button[aria-label=\"Microphone Settings\"]')?.click();", ".vh-mic-panel select", false},
  };
  for (const Field& f : fields) {
    p_->call(std::string(f.open) + " return true;");
    ASSERT_TRUE(p_->wait_for(std::string("return !!document.querySelector('") + f.selector + "');", 20s)) << f.name;
    if (f.text) p_->click(xid, f.selector);
    else p_->call(std::string("document.querySelector('") + f.selector + "').focus(); return true;");
    ASSERT_TRUE(p_->wait_for(std::string("return document.activeElement === document.querySelector('") + f.selector + "');", 10s)) << f.name;
    p_->xdotool("type --delay 30 'abc blackout clear'");
    // Arrows move the caret or the choice (Enter would project the search's first find, as the field's own key).
    p_->xdotool("key Right Left BackSpace");
    if (f.text) {
      EXPECT_TRUE(p_->wait_for(std::string("return document.querySelector('") + f.selector + "').value.startsWith('abc blackout cle');", 10s))
          << f.name << ": " << p_->call(std::string("return document.querySelector('") + f.selector + "').value;").dump();
    }
    json s = live();
    EXPECT_EQ(s.value("isClear", false), false) << f.name;
    EXPECT_EQ(p_->call("return document.querySelector('.kivo-live-panel')?.dataset.blackout;"), json("false")) << f.name;
    EXPECT_EQ(p_->call("return document.querySelector('.kivo-live-panel')?.dataset.clear;"), json("false")) << f.name;
    EXPECT_EQ(s.value("liveSlide", -1), 0) << f.name;
  }
  p_->save_picture("voice-hub-typed");
}

TEST_F(ConsoleInTheWindows, TheSlideListMarksTheLiveSlideWhileAnotherIsInThePreview) {
  open_song();
  // The three output windows open, as in a service.
  p_->call("document.querySelector('.kivo-hub-btn[data-output=\"main\"]').click(); return true;");
  p_->call("document.querySelector('.kivo-hub-btn[data-output=\"stage\"]').click(); return true;");
  p_->call("document.querySelector('.kivo-hub-btn[data-output=\"lowerthird\"]').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return document.querySelectorAll('.kivo-hub-btn[data-lit]').length === 3;", 60s));
  // The operator's pointer: a double click puts the first slide live, one click previews the second.
  std::string xid = p_->focus();
  p_->click(xid, "#subpanel-song-item-0 .kivo-cv-text", -1, 2);
  ASSERT_TRUE(p_->wait_for("return document.querySelector('#subpanel-song-item-0')?.hasAttribute('data-live');", 30s));
  p_->pump(1s);
  p_->focus();
  p_->click(xid, "#subpanel-song-item-1 .kivo-cv-text");
  const char* marks = "return [0, 1, 2].map((i) => { const c = document.querySelector('#subpanel-song-item-' + i); return (c?.dataset.live ? 'LIVE' : '') + (c?.dataset.selected ? 'PREVIEW' : '') + (c?.querySelector('.kivo-cv-live') ? '*' : ''); });";
  ASSERT_TRUE(p_->wait_for("return document.querySelector('#subpanel-song-item-1')?.hasAttribute('data-selected');", 10s))
      << p_->call(marks).dump() << " " << live().dump().substr(0, 300);
  p_->pump(1500ms);
  const char* badges = "return [0, 1, 2].map((i) => !!document.querySelector('#subpanel-song-item-' + i + ' .kivo-cv-live'));";
  EXPECT_EQ(p_->call(badges), json::array({true, false, false}));
  EXPECT_EQ(live().value("liveSlide", -1), 0);
  p_->save_picture("slide-list-live-and-preview");
}

TEST_F(ConsoleInTheWindows, RightThenEnterAFewMillisecondsApartStepTheSong) {
  open_song();
  p_->call("document.querySelector('#subpanel-song-item-0 .kivo-cv-golive').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return document.querySelector('#subpanel-song-item-0')?.hasAttribute('data-live');", 30s));
  std::string xid = p_->focus();
  // Away from any field: a press on the list's header.
  p_->click(xid, ".kivo-cv-header", 4);
  p_->xdotool("key --delay 12 Right Return");
  EXPECT_TRUE(p_->wait_for("return JSON.parse(localStorage.getItem('kivo_live_projection_state') ?? '{}').liveSlide === 1;", 20s)) << live().dump();
  p_->pump(1s);
  EXPECT_EQ(live().value("liveSlide", -1), 1);
  EXPECT_EQ(p_->call("return [0, 1, 2].map((i) => document.querySelector('#subpanel-song-item-' + i)?.hasAttribute('data-live'));"),
            json::array({false, true, false}));
}

}  // namespace
