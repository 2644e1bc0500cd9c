// The console in the real desktop windows, shared by its window tests: one X server for the
// program's own pages in the GTK/WebKit host, the helpers that drive it through the X server
// (xdotool) and the fixture that starts the program with a song in its library.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "remote/pairing.hpp"
#include "remote/server.hpp"
#include "support/desktop_program.hpp"
#include "support/run_capture.hpp"
#include "support/xvfb.hpp"

using namespace kivo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One namespace of their own (not an unnamed one): the fixture is one class for every file that
// includes this, as the test framework asks of a suite's tests, and its X server is started once.
namespace console_gui {

using test::run_capture;

using test::Program;

// Runs the loop for a while: what the X server and the pages sent meanwhile is handled.
inline void pump(Program& p, std::chrono::milliseconds t) {
  (void)p;
  auto end = std::chrono::steady_clock::now() + t;
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10 * 1000);
  }
}

inline GtkWidget* console_window(Program& p) { return gtk_widget_get_toplevel(GTK_WIDGET(p.view())); }

// Keys and presses from the X server, as a keyboard and a mouse make them; the page handles them
// while the loop runs.
inline void xdotool(Program& p, const std::string& args) {
  run_capture("xdotool " + args + " 2>/dev/null");
  pump(p, 300ms);
}

// The console window raised and focused for what xdotool sends; answers its X id.
inline std::string focus(Program& p) {
  gtk_window_present(GTK_WINDOW(console_window(p)));
  pump(p, 200ms);
  std::string id = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(console_window(p))));
  xdotool(p, "windowraise " + id + " windowfocus --sync " + id);
  return id;
}

// A press of the X pointer on the element: at its centre, or `dx` from its left edge; `times` presses.
inline void click(Program& p, const std::string& xid, const std::string& selector, int dx = -1, int times = 1) {
  json r = p.call("const r = document.querySelector('" + selector + "')?.getBoundingClientRect(); return r ? [r.left, r.top, r.width, r.height] : null;");
  ASSERT_TRUE(r.is_array()) << selector << ": " << r.dump();
  int ox = 0, oy = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(p.view()), console_window(p), 0, 0, &ox, &oy);
  double zoom = webkit_web_view_get_zoom_level(p.view());
  double x = r[0].get<double>() + (dx >= 0 ? dx : r[2].get<double>() / 2);
  double y = r[1].get<double>() + r[3].get<double>() / 2;
  xdotool(p, "mousemove --window " + xid + " " + std::to_string(ox + static_cast<int>(x * zoom)) + " " +
                 std::to_string(oy + static_cast<int>(y * zoom)) + " click --repeat " + std::to_string(times) + " --delay 90 1");
}

// Where the element's centre lies in the window, in X pixels: "x y" for xdotool's mousemove --window.
inline std::string point_of(Program& p, const std::string& selector) {
  json r = p.call("const r = document.querySelector('" + selector + "')?.getBoundingClientRect(); return r ? [r.left + r.width / 2, r.top + r.height / 2] : null;");
  if (!r.is_array()) return "";
  int ox = 0, oy = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(p.view()), console_window(p), 0, 0, &ox, &oy);
  double zoom = webkit_web_view_get_zoom_level(p.view());
  return std::to_string(ox + static_cast<int>(r[0].get<double>() * zoom)) + " " + std::to_string(oy + static_cast<int>(r[1].get<double>() * zoom));
}

// A page under load: each key takes the page `ms` of work before it reaches the field.
inline void slow_keys(Program& p, int ms) {
  p.call("window.__slowKeys = " + std::to_string(ms) + "; if (!window.__slowKeysOn) { window.__slowKeysOn = true; "
         "window.addEventListener('keydown', () => { const end = performance.now() + window.__slowKeys; while (performance.now() < end) {} }, true); } return true;");
}

inline void resize(Program& p, int width, int height) {
  GtkWindow* w = GTK_WINDOW(console_window(p));
  gtk_window_unmaximize(w);
  gtk_window_resize(w, width, height);
  p.run_until(
      [&] {
        int cw = 0, ch = 0;
        gtk_window_get_size(w, &cw, &ch);
        return cw == width && ch == height;
      },
      10s);
}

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
    ASSERT_TRUE(test::past_first_start(*p_)) << "the console did not come up";
  }
  void TearDown() override { p_.reset(); }

  // What the live state saved by the console says (it is written on every live change).
  json live() { return p_->call("return JSON.parse(localStorage.getItem('kivo_live_projection_state') ?? '{}');"); }

  // The Slides tab opened, its PDF renderers started; the page then counts the renderers it starts and
  // keeps its warnings, and has a PDF writer (`__stream`, `__pdf` of the objects' bodies, numbered
  // from 1) and `__choose` (a file chosen in the Add PDF tile).
  void open_slides_with_renderers() {
    p_->call(R"(
      window.__renderers = 0;
      window.__warnings = [];
      const Base = window.Worker;
      window.Worker = class extends Base {
        constructor(url, options) { super(url, options); if (options?.name === 'kivo-pdf-render') window.__renderers += 1; }
      };
      const warn = console.warn.bind(console);
      console.warn = (...a) => { window.__warnings.push(a.map(String).join(' ')); warn(...a); };
      window.__stream = (text, dict = '') => `<< ${dict}/Length ${text.length} >>\nstream\n${text}\nendstream`;
      window.__pdf = (objects) => {
        let out = '%PDF-1.4\n';
        const offsets = objects.map((body, i) => { const at = out.length; out += `${i + 1} 0 obj\n${body}\nendobj\n`; return at; });
        const xref = out.length;
        out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n` + offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('');
        out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
        return Uint8Array.from(out, (c) => c.charCodeAt(0));
      };
      window.__choose = (name, bytes) => {
        const files = new DataTransfer();
        files.items.add(new File([bytes], name, { type: 'application/pdf' }));
        const input = document.querySelector('input[data-upload="pdf"]');
        input.files = files.files;
        input.dispatchEvent(new Event('change', { bubbles: true }));
      };
      document.querySelector('.kivo-header-tab[data-tab="powerpoint"]').click();
      return true;)");
    ASSERT_TRUE(p_->wait_for("return !!document.querySelector('input[data-upload=\"pdf\"]') && window.__renderers > 0;", 30s));
  }

  // Every page was drawn by the renderers: the page says so when it takes an import over, and loads
  // its own pdf.js (its chunk and parser) for any page the renderers could not draw.
  void expect_drawn_by_renderers() {
    json warnings = p_->call("return window.__warnings.filter((w) => w.includes('PDF'));");
    EXPECT_EQ(warnings, json::array()) << warnings.dump();
    json own = p_->call(R"js(return performance.getEntriesByType('resource').map((e) => e.name).filter((n) => /\/(pdf-[\w-]+\.js|pdf\.worker[^/]*)$/.test(n));)js");
    EXPECT_EQ(own, json::array()) << own.dump();
  }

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


}  // namespace console_gui

using namespace console_gui;
