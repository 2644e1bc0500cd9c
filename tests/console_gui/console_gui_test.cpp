// The console in the real desktop windows: the program's own pages in the GTK/WebKit host under
// Xvfb, its real set-up and core, keys from the X server (xdotool). The live controls stay in
// sight and take the pointer at full HD and at the smallest window the console is laid out for;
// words typed into the voice hub's fields reach no shortcut; the slide list marks the slide the
// audience shows while another waits in the preview; Right then Enter a few milliseconds apart
// step the song and keep the stepped slide live; a press right after keys typed on a loaded page
// acts on all of them (Go Live, a click into another field); a PDF chosen in the Slides tab is
// drawn by the page's PDF renderers (module workers drawing on OffscreenCanvas) into picture
// slides, pages that need pdf.js's data files (a predefined CMap, a JPEG 2000 image) among them. A paired phone's
// hostile commands are refused and the console keeps drawing, with a bad bookmark in its store too.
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

namespace {

using test::run_capture;

using test::Program;

// Runs the loop for a while: what the X server and the pages sent meanwhile is handled.
void pump(Program& p, std::chrono::milliseconds t) {
  (void)p;
  auto end = std::chrono::steady_clock::now() + t;
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10 * 1000);
  }
}

GtkWidget* console_window(Program& p) { return gtk_widget_get_toplevel(GTK_WIDGET(p.view())); }

// Keys and presses from the X server, as a keyboard and a mouse make them; the page handles them
// while the loop runs.
void xdotool(Program& p, const std::string& args) {
  run_capture("xdotool " + args + " 2>/dev/null");
  pump(p, 300ms);
}

// The console window raised and focused for what xdotool sends; answers its X id.
std::string focus(Program& p) {
  gtk_window_present(GTK_WINDOW(console_window(p)));
  pump(p, 200ms);
  std::string id = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(console_window(p))));
  xdotool(p, "windowraise " + id + " windowfocus --sync " + id);
  return id;
}

// A press of the X pointer on the element: at its centre, or `dx` from its left edge; `times` presses.
void click(Program& p, const std::string& xid, const std::string& selector, int dx = -1, int times = 1) {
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
std::string point_of(Program& p, const std::string& selector) {
  json r = p.call("const r = document.querySelector('" + selector + "')?.getBoundingClientRect(); return r ? [r.left + r.width / 2, r.top + r.height / 2] : null;");
  if (!r.is_array()) return "";
  int ox = 0, oy = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(p.view()), console_window(p), 0, 0, &ox, &oy);
  double zoom = webkit_web_view_get_zoom_level(p.view());
  return std::to_string(ox + static_cast<int>(r[0].get<double>() * zoom)) + " " + std::to_string(oy + static_cast<int>(r[1].get<double>() * zoom));
}

// A page under load: each key takes the page `ms` of work before it reaches the field.
void slow_keys(Program& p, int ms) {
  p.call("window.__slowKeys = " + std::to_string(ms) + "; if (!window.__slowKeysOn) { window.__slowKeysOn = true; "
         "window.addEventListener('keydown', () => { const end = performance.now() + window.__slowKeys; while (performance.now() < end) {} }, true); } return true;");
}

void resize(Program& p, int width, int height) {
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
    if (s.width != 1920) resize(*p_, s.width, s.height);
    ASSERT_TRUE(p_->wait_for("return Math.abs(innerWidth - " + std::to_string(s.css_width) + ") <= 2;", 30s))
        << s.width << "x" << s.height << ": laid out at " << p_->call("return [innerWidth, innerHeight];").dump();
    for (const char* tab : {"bookmarks", "bible"}) {
      p_->call(std::string("document.querySelector('.kivo-header-tab[data-tab=\"") + tab + "\"]').click(); return true;");
      pump(*p_, 300ms);
      p_->call("if (!document.querySelector('.kivo-right-panel')) document.querySelector('button[title=\"Toggle Right Panel\"]').click(); return true;");
      ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.kivo-right-panel');", 10s));
      pump(*p_, 300ms);
      json shown = p_->call(kLiveControls);
      ASSERT_TRUE(shown.is_array()) << shown.dump();
      for (const auto& c : shown) {
        EXPECT_EQ(c, (json{{"text", c["text"]}, {"found", true}, {"inside", true}, {"over", nullptr}}))
            << tab << " tab, window " << s.width << "x" << s.height;
      }
      p_->save_picture("console_gui", std::string("live-controls-") + tab + "-" + std::to_string(s.width) + "x" + std::to_string(s.height));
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
  std::string xid = focus(*p_);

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
    if (f.text) click(*p_, xid, f.selector);
    else p_->call(std::string("document.querySelector('") + f.selector + "').focus(); return true;");
    ASSERT_TRUE(p_->wait_for(std::string("return document.activeElement === document.querySelector('") + f.selector + "');", 10s)) << f.name;
    xdotool(*p_, "type --delay 30 'abc blackout clear'");
    // Arrows move the caret or the choice (Enter would project the search's first find, as the field's own key).
    xdotool(*p_, "key Right Left BackSpace");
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
  p_->save_picture("console_gui", "voice-hub-typed");
}

TEST_F(ConsoleInTheWindows, TheQuickBibleOpensABookAndAChapterAndShiftClickedVersesGoLiveTogether) {
  p_->call("document.querySelector('.kivo-voice-btn').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.voice-hub-container .vh-control');", 60s)) << "the voice hub did not open";
  p_->call("document.querySelector('.vh-side-tabs button[title=\"Quick Bible\"]').click(); return true;");
  const char* john = "return [...document.querySelectorAll('.vh-drawer .kivo-bible-book')].findIndex((b) => b.textContent === 'John') + 1;";
  ASSERT_TRUE(p_->wait_for("return document.querySelectorAll('.vh-drawer .kivo-bible-book').length === 66;", 30s))
      << p_->call("return document.querySelector('.vh-drawer')?.innerText ?? null;").dump();
  std::string nth = std::to_string(p_->call(john).get<int>());
  const std::string book = ".vh-drawer .kivo-bible-books__item:nth-child(" + nth + ") .kivo-bible-book";
  p_->call("document.querySelector('" + book + "').scrollIntoView({ block: 'start' }); return true;");
  pump(*p_, 300ms);
  std::string xid = focus(*p_);
  // The operator's pointer: the book, its third chapter, verse 16, then Shift on verse 18.
  click(*p_, xid, book);
  ASSERT_TRUE(p_->wait_for("return document.querySelectorAll('.vh-drawer .kivo-bible-chapter').length === 21;", 20s));
  click(*p_, xid, ".vh-drawer .kivo-bible-chapter:nth-child(3)");
  ASSERT_TRUE(p_->wait_for("return document.querySelector('.vh-drawer .vbd-head h2')?.textContent === 'John 3' && !!document.getElementById('vbd-verse-18');", 20s));
  p_->call("document.getElementById('vbd-verse-17').scrollIntoView({ block: 'center' }); return true;");
  pump(*p_, 300ms);
  click(*p_, xid, "#vbd-verse-16 .kivo-verse-card__text");
  pump(*p_, 500ms);
  xdotool(*p_, "keydown shift");
  click(*p_, xid, "#vbd-verse-18 .kivo-verse-card__text");
  xdotool(*p_, "keyup shift");
  const char* selected = "return [...document.querySelectorAll('.vh-drawer .kivo-verse-card[data-selected]')].map((c) => c.id);";
  EXPECT_TRUE(p_->wait_for("return document.querySelector('.vh-drawer .vbd-go-live')?.textContent === '\u26a1 Go Live (16-18)';", 10s)) << p_->call(selected).dump();
  EXPECT_EQ(p_->call(selected), json::array({"vbd-verse-16", "vbd-verse-17", "vbd-verse-18"}));
  // The cards sit inside the drawer, one under the other.
  json boxes = p_->call(
      "const d = document.querySelector('.vh-drawer').getBoundingClientRect(); return [16, 17].map((n) => { const r = document.getElementById('vbd-verse-' + n).getBoundingClientRect(); "
      "const next = document.getElementById('vbd-verse-' + (n + 1)).getBoundingClientRect(); return r.left >= d.left && r.right <= d.right && next.top >= r.bottom; });");
  EXPECT_EQ(boxes, json::array({true, true}));
  p_->save_picture("console_gui", "quick-bible-selection");
  click(*p_, xid, "#vbd-verse-17 .vbd-project");
  EXPECT_TRUE(p_->wait_for("const p = JSON.parse(localStorage.getItem('kivo_projected_scripture') ?? '{}'); return p.book === 'John' && p.chapter === 3 && p.verse === 16 && p.verseEnd === 18;", 20s))
      << p_->call("return localStorage.getItem('kivo_projected_scripture');").dump();
}

// The web engine's own overlay scrollbars show and fade out at the display's rate each time a
// scroller's content changes size; on the Bible tab that is every search. Its scrollers draw the
// page's own scrollbars instead, which take their room beside the content and do not animate.
TEST_F(ConsoleInTheWindows, TheBibleTabsScrollersDrawThePagesOwnScrollbars) {
  p_->call("document.querySelector('.kivo-header-tab[data-tab=\"bible\"]').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return document.querySelectorAll('.kivo-bible-tab .kivo-bible-book').length === 66;", 60s))
      << p_->call("return document.querySelector('.kivo-bible-tab')?.innerText ?? null;").dump();
  // The book list's scroller and the chapter view's: the computed width, and the room the bar takes
  // where the content overflows.
  const char* bars =
      "return [document.querySelector('.kivo-bible-tab').parentElement, document.querySelector('.kivo-bible-view')?.parentElement]"
      ".filter(Boolean).map((el) => ({ width: getComputedStyle(el).scrollbarWidth, overflows: el.scrollHeight > el.clientHeight,"
      " room: el.offsetWidth - el.clientWidth }));";
  json seen = p_->call(bars);
  ASSERT_TRUE(seen.is_array() && !seen.empty()) << seen.dump();
  for (auto& s : seen) {
    EXPECT_EQ(s.value("width", ""), "auto") << seen.dump();
    if (s.value("overflows", false)) {
      EXPECT_GT(s.value("room", 0), 0) << seen.dump();
    }
  }
  EXPECT_TRUE(seen[0].value("overflows", false)) << "the book list should overflow its scroller: " << seen.dump();
}

TEST_F(ConsoleInTheWindows, TheSlideListMarksTheLiveSlideWhileAnotherIsInThePreview) {
  open_song();
  // The three output windows open, as in a service.
  p_->call("document.querySelector('.kivo-hub-btn[data-output=\"main\"]').click(); return true;");
  p_->call("document.querySelector('.kivo-hub-btn[data-output=\"stage\"]').click(); return true;");
  p_->call("document.querySelector('.kivo-hub-btn[data-output=\"lowerthird\"]').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return document.querySelectorAll('.kivo-hub-btn[data-lit]').length === 3;", 60s));
  // The operator's pointer: a double click puts the first slide live, one click previews the second.
  std::string xid = focus(*p_);
  click(*p_, xid, "#subpanel-song-item-0 .kivo-cv-text", -1, 2);
  ASSERT_TRUE(p_->wait_for("return document.querySelector('#subpanel-song-item-0')?.hasAttribute('data-live');", 30s));
  pump(*p_, 1s);
  focus(*p_);
  click(*p_, xid, "#subpanel-song-item-1 .kivo-cv-text");
  const char* marks = "return [0, 1, 2].map((i) => { const c = document.querySelector('#subpanel-song-item-' + i); return (c?.dataset.live ? 'LIVE' : '') + (c?.dataset.selected ? 'PREVIEW' : '') + (c?.querySelector('.kivo-cv-live') ? '*' : ''); });";
  ASSERT_TRUE(p_->wait_for("return document.querySelector('#subpanel-song-item-1')?.hasAttribute('data-selected');", 10s))
      << p_->call(marks).dump() << " " << live().dump().substr(0, 300);
  pump(*p_, 1500ms);
  const char* badges = "return [0, 1, 2].map((i) => !!document.querySelector('#subpanel-song-item-' + i + ' .kivo-cv-live'));";
  EXPECT_EQ(p_->call(badges), json::array({true, false, false}));
  EXPECT_EQ(live().value("liveSlide", -1), 0);
  p_->save_picture("console_gui", "slide-list-live-and-preview");
}

TEST_F(ConsoleInTheWindows, RightThenEnterAFewMillisecondsApartStepTheSong) {
  open_song();
  p_->call("document.querySelector('#subpanel-song-item-0 .kivo-cv-golive').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return document.querySelector('#subpanel-song-item-0')?.hasAttribute('data-live');", 30s));
  std::string xid = focus(*p_);
  // Away from any field: a press on the list's header.
  click(*p_, xid, ".kivo-cv-header", 4);
  xdotool(*p_, "key --delay 12 Right Return");
  EXPECT_TRUE(p_->wait_for("return JSON.parse(localStorage.getItem('kivo_live_projection_state') ?? '{}').liveSlide === 1;", 20s)) << live().dump();
  pump(*p_, 1s);
  EXPECT_EQ(live().value("liveSlide", -1), 1);
  EXPECT_EQ(p_->call("return [0, 1, 2].map((i) => document.querySelector('#subpanel-song-item-' + i)?.hasAttribute('data-live'));"),
            json::array({false, true, false}));
}

// An operator's typing on a loaded page (each key takes the page 40 ms, the keys come every 10 ms)
// and a press at once, with the stage and the lower third open. Go Live puts up the whole name typed
// before it, as the fields hold it (no made-up title under it); the stage's footer never shows a part
// of a name being typed; a click from a song's title into its lyrics takes none of the title's keys,
// and the keys typed after the click go into the lyrics.
// A verse and then a picture carried by reference, sent as the console's full states on the shared
// channel, show in the real output windows: the verse on all three, the picture, a slide, on the
// audience window and the stage display (the lower third draws no slides). A song that does not fit
// its kind is refused by every window, which keeps what it shows; the next one that fits is shown.
TEST_F(ConsoleInTheWindows, AVerseAndAPictureShowOnEveryOutputWindow) {
  p_->call("for (const o of ['main', 'stage', 'lowerthird']) document.querySelector(`.kivo-hub-btn[data-output=\"${o}\"]`).click(); return true;");
  ASSERT_TRUE(p_->wait_for("return document.querySelectorAll('.kivo-hub-btn[data-lit]').length === 3;", 60s));
  const char* outputs[] = {"projection-main", "projection-stage", "projection-lowerthird"};
  for (const char* o : outputs)
    ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.kivo-output-page[data-settings=\"loaded\"]');", 60s, o)) << o;
  // The console's own full state for what it has live, with the content replaced.
  const std::string send =
      "const base = JSON.parse(localStorage.getItem('kivo_live_projection_state') ?? '{}'); "
      "const frame = (n, tab, content) => ({ type: 'CMD', data: { type: 'SYNC', action: 'DISPLAY', gsc: n, priority: 4, timestamp: Date.now(), epoch: 'gui-check', "
      "payload: { ...base, isProjecting: true, isClear: false, isBlackout: false, liveTab: tab, liveItem: tab + n, liveSlide: 0, resolvedContent: content, syncTimestamp: Date.now() } } }); "
      "window.__send = (n, tab, content) => new BroadcastChannel('kivo_projection_sync').postMessage(frame(n, tab, content)); return true;";
  p_->call(send);
  const std::string words = "In the beginning was the Word, and the Word was with God";
  p_->call("window.__send(1, 'bible', { type: 'bible', version: 1, slide: 1, verse: { id: 'KJV_John_1_1', version: 'KJV', translation: 'KJV', book: 'John', chapter: 1, verse: 1, text: " +
           json(words).dump() + " } }); return true;");
  for (const char* o : outputs)
    EXPECT_TRUE(p_->wait_for("return document.body.textContent.includes(" + json(words).dump() + ");", 30s, o))
        << o << ": " << p_->call("return document.body.textContent.slice(0, 400);", o).dump();
  p_->save_picture("console_gui", "verse-on-the-outputs");
  // A long verse on the stage, in this engine: fitted as the plain bisection on the shown text finds
  // it, with the twin that measured the step above it laid out in a box of the text's own size.
  std::string long_words;
  for (int i = 0; i < 100; ++i) long_words += words + " ";
  // Then a verse of the same length: laid out at the step below its guess, its twin at the step above.
  // A book no Bible holds: no next verse comes to change the box under the text after it is fitted.
  for (int n : {2, 3}) {
    const std::string mark = "#" + std::to_string(n) + "#";
    p_->call("window.__send(" + std::to_string(n) + ", 'bible', { type: 'bible', version: " + std::to_string(n) + ", slide: 1, verse: { id: 'fit-" + std::to_string(n) +
             "', version: 'KJV', translation: 'KJV', book: 'Testament', chapter: 1, verse: " + std::to_string(n) + ", text: " + json(long_words + mark).dump() + " } }); return true;");
    ASSERT_TRUE(p_->wait_for("return document.querySelector('.kivo-content .kivo-verse-view')?.textContent.includes('" + mark + "') && !!document.querySelector('.kivo-content .kivo-verse-view').dataset.fit;", 30s, "projection-stage"));
  }
  const std::string check =
      "const el = document.querySelector('.kivo-content .kivo-verse-view'); const parent = el.parentElement; const cs = getComputedStyle(parent); "
      "const w = parent.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight); const h = parent.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom); "
      "const twin = parent.querySelector(':scope > .kivo-fit-twin'); const ts = getComputedStyle(twin); "
      "const tw = twin.clientWidth - parseFloat(ts.paddingLeft) - parseFloat(ts.paddingRight); const th = twin.clientHeight - parseFloat(ts.paddingTop) - parseFloat(ts.paddingBottom); "
      "const was = el.style.getPropertyValue('--kivo-fit'); const fits = (f) => (el.style.setProperty('--kivo-fit', String(f)), el.scrollHeight <= h && el.scrollWidth <= w); "
      "let plain = 1; if (!fits(1)) { let lo = 0.35, hi = 1; plain = 0.35; for (let i = 0; i < 7; i++) { const mid = (lo + hi) / 2; if (fits(mid)) { plain = mid; lo = mid; } else hi = mid; } } "
      "el.style.setProperty('--kivo-fit', was); "
      "return { fit: Number(el.dataset.fit), plain, twinBox: Math.abs(tw - w) <= 0.5 && Math.abs(th - h) <= 0.5, twinCopy: twin.childElementCount };";
  const json fit = p_->call(check, "projection-stage");
  EXPECT_EQ(fit["fit"], fit["plain"]) << fit.dump();
  EXPECT_LT(fit["fit"].get<double>(), 1.0) << fit.dump();
  EXPECT_EQ(fit["twinBox"], json(true)) << fit.dump();
  EXPECT_EQ(fit["twinCopy"], json(1)) << fit.dump();
  const std::string picture = "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='160' height='90'%3E%3Crect width='100%25' height='100%25' fill='%23136'/%3E%3C/svg%3E";
  p_->call("window.__send(4, 'powerpoint', { type: 'powerpoint', version: 4, slideType: 'image', slideHtml: " + json(picture).dump() + " }); return true;");
  for (const char* o : {outputs[0], outputs[1]})
    EXPECT_TRUE(p_->wait_for("return [...document.images].some((i) => i.src === " + json(picture).dump() + " && i.complete && i.naturalWidth > 0);", 30s, o))
        << o << ": " << p_->call("return [...document.images].map((i) => i.src.slice(0, 60));", o).dump();

  // A song whose lyric is a map does not fit its kind: each window refuses it, says why in its log and
  // keeps what it shows (no "[object Object]" drawn); the next song that fits is shown.
  for (const char* o : outputs)
    p_->call("window.__refused = []; const warn = console.warn.bind(console); "
             "console.warn = (...a) => { const line = a.map(String).join(' '); if (line.includes('does not fit its kind')) window.__refused.push(line); warn(...a); }; return true;", o);
  p_->call("window.__send(5, 'songs', { type: 'songs', version: 5, slide: 0, song: { id: 'bad', title: 'Bad', lyrics: [{ line: 'not a text' }] } }); return true;");
  for (const char* o : outputs)
    EXPECT_TRUE(p_->wait_for("return window.__refused.some((l) => l.includes('`song.lyrics`'));", 30s, o)) << o << ": " << p_->call("return window.__refused;", o).dump();
  for (const char* o : {outputs[0], outputs[1]})
    EXPECT_TRUE(p_->call("return [...document.images].some((i) => i.src === " + json(picture).dump() + ");", o).get<bool>()) << o;
  for (const char* o : outputs) EXPECT_FALSE(p_->call("return document.body.textContent.includes('[object Object]');", o).get<bool>()) << o;
  const std::string lyric = "Amazing grace how sweet the sound";
  p_->call("window.__send(6, 'songs', { type: 'songs', version: 6, slide: 0, song: { id: 'grace', title: 'Grace', lyrics: [" + json(lyric).dump() + "] } }); return true;");
  for (const char* o : outputs)
    EXPECT_TRUE(p_->wait_for("return document.body.textContent.includes(" + json(lyric).dump() + ");", 30s, o))
        << o << ": " << p_->call("return document.body.textContent.slice(0, 400);", o).dump();
}

TEST_F(ConsoleInTheWindows, APressRightAfterTypingActsOnEveryKeyTypedBeforeIt) {
  p_->call("document.querySelector('.kivo-hub-btn[data-output=\"stage\"]').click(); document.querySelector('.kivo-hub-btn[data-output=\"lowerthird\"]').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return document.querySelectorAll('.kivo-hub-btn[data-lit]').length === 2;", 60s));
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.kivo-output-page[data-settings=\"loaded\"]');", 60s, "projection-stage"));
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.kivo-output-page[data-settings=\"loaded\"]');", 60s, "projection-lowerthird"));
  // Every text the stage's footer shows as the title of the overlays being prepared.
  p_->call("window.__titles = []; const note = () => { if (document.querySelector('.kivo-stage-kind')?.textContent !== 'overlays') return; "
           "const t = document.querySelector('.kivo-stage-title')?.textContent ?? null; if (t !== window.__titles.at(-1)) window.__titles.push(t); }; "
           "new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true }); note(); return true;", "projection-stage");
  p_->call("[...document.querySelectorAll('[role=\"tab\"]')].find((t) => /overlays/i.test(t.textContent))?.click(); return true;");
  const std::string field = "[data-overlays-tab] input[aria-label=\"Speaker Name\"]";
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('" + field + "');", 30s));
  // The tag stays up until it is cleared (a loaded machine may take longer than the 5 s default to look).
  p_->call("[...document.querySelectorAll('[data-overlays-tab] [role=\"radio\"]')].find((b) => b.textContent === 'MANUAL').click(); return true;");
  // The speaker tags the console sends live, as the outputs hear them.
  p_->call("window.__tags = []; const ch = new BroadcastChannel('kivo_projection_sync'); ch.onmessage = (e) => { "
           "const c = e.data?.data; const tag = c?.type === 'SYNC' ? c.payload?.liveSpeakerTag : undefined; if (tag) window.__tags.push(tag.speakerName); }; return true;");
  std::string xid = focus(*p_);
  click(*p_, xid, field);
  ASSERT_TRUE(p_->wait_for("return document.activeElement === document.querySelector('" + field + "');", 10s));
  slow_keys(*p_, 40);
  const std::string name = "Reverend Dr Sam Okafor";
  std::string go = point_of(*p_, ".kivo-ov-golive");
  ASSERT_FALSE(go.empty());
  run_capture("xdotool type --delay 10 '" + name + "' && xdotool mousemove --window " + xid + " " + go + " click 1");
  ASSERT_TRUE(p_->wait_for("return window.__tags.length > 0;", 30s));
  pump(*p_, 500ms);
  EXPECT_EQ(p_->call("return window.__tags;"), json::array({name}));
  EXPECT_EQ(p_->call("return document.querySelector('" + field + "').value;"), json(name));
  // The lower third shows the name and nothing under it.
  EXPECT_TRUE(p_->wait_for("return document.querySelector('.kivo-lower-third .kivo-lt-speaker')?.textContent === " + json(name).dump() + ";", 20s, "projection-lowerthird"))
      << p_->call("return document.querySelector('.kivo-lower-third')?.textContent ?? null;", "projection-lowerthird").dump();
  EXPECT_EQ(p_->call("return document.querySelectorAll('.kivo-lower-third .kivo-lt-subtitle').length;", "projection-lowerthird"), json(0));
  // The name changed while the tag is live: the stage still names no part of it.
  click(*p_, xid, field);
  xdotool(*p_, "key ctrl+a BackSpace");
  xdotool(*p_, "type --delay 10 'Sam Ray'");
  EXPECT_TRUE(p_->wait_for("return document.querySelector('" + field + "').value === 'Sam Ray';", 20s));
  pump(*p_, 500ms);
  json footer = p_->call("return [document.querySelector('.kivo-stage-feed')?.textContent, document.querySelector('.kivo-stage-kind')?.textContent, window.__titles];", "projection-stage");
  EXPECT_EQ(footer, json::parse(R"(["Preview Feed", "overlays", [""]])")) << footer.dump();
  p_->save_picture("console_gui", "typed-name-went-live");

  // A song's title typed, then a click into its lyrics at once.
  p_->call("document.querySelector('.kivo-header-tab[data-tab=\"songs\"]').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.kivo-lib-tile');", 30s));
  p_->call("[...document.querySelectorAll('.kivo-lib-tile')].find((t) => t.textContent.includes('Add Song')).click(); return true;");
  const std::string title = ".kivo-song-studio input[placeholder=\"Song title\"]", lyrics = ".kivo-song-studio textarea[aria-label=\"Lyrics\"]";
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('" + lyrics + "');", 30s));
  click(*p_, xid, title);
  ASSERT_TRUE(p_->wait_for("return document.activeElement === document.querySelector('" + title + "');", 10s));
  std::string into = point_of(*p_, lyrics);
  // The operator goes on typing into the lyrics while the click waits for the title's keys.
  run_capture("xdotool type --delay 10 'Morning Hymn' && xdotool mousemove --window " + xid + " " + into +
              " click 1 && xdotool type --delay 10 'Amazing grace'");
  EXPECT_TRUE(p_->wait_for("return document.querySelector('" + lyrics + "').value.length >= 13;", 30s));
  pump(*p_, 1s);
  EXPECT_EQ(p_->call("return [document.querySelector('" + title + "').value, document.querySelector('" + lyrics + "').value];"),
            json::array({"Morning Hymn", "Amazing grace"}));
}

// Keys typed into a frame inside the page, where the page's own listener does not hear them, so
// the marker behind them goes unanswered: the press still arrives, after the keys, once the page has
// been quiet a while, every time; a field of the page itself is waited for as before.
TEST_F(ConsoleInTheWindows, APressAfterKeysThePageNeverAnswersStillArrives) {
  p_->call(R"(
    window.__seen = [];
    const place = (el, top) => { el.style.cssText = `position:fixed;left:400px;top:${top}px;width:200px;height:40px;z-index:99999`; document.body.append(el); return el; };
    const frame = place(document.createElement('iframe'), 300);
    frame.id = 'order-frame';
    frame.srcdoc = '<input id="f">';
    const field = place(document.createElement('input'), 360);
    field.id = 'order-field';
    const probe = place(document.createElement('button'), 420);
    probe.id = 'order-probe';
    window.__value = (where) => where === 'frame' ? frame.contentDocument.getElementById('f').value : field.value;
    probe.addEventListener('mousedown', () => window.__seen.push(window.__value(window.__where)));
    await new Promise((r) => frame.addEventListener('load', r, { once: true }));
    return true;)");
  std::string xid = focus(*p_);
  const std::string probe = point_of(*p_, "#order-probe");
  struct Round {
    const char* where;  // "frame" or "field"
    const char* text;
    const char* holds;  // what the field holds after the round, and the press sees
  };
  const Round rounds[] = {{"frame", "abc", "abc"}, {"frame", "def", "abcdef"}, {"frame", "ghi", "abcdefghi"}, {"field", "jkl", "jkl"}};
  for (const Round& r : rounds) {
    std::string where = r.where;
    p_->call("window.__where = '" + where + "'; return true;");
    click(*p_, xid, where == "frame" ? "#order-frame" : "#order-field");
    p_->call(where == "frame" ? "document.getElementById('order-frame').contentDocument.getElementById('f').focus(); return true;"
                              : "document.getElementById('order-field').focus(); return true;");
    json before = p_->call("return window.__seen.length;");
    run_capture(std::string("xdotool type --delay 10 '") + r.text + "' && xdotool mousemove --window " + xid + " " + probe + " click 1");
    ASSERT_TRUE(p_->wait_for("return window.__seen.length > " + before.dump() + " && window.__value('" + where + "') === '" + r.holds + "';", 20s))
        << r.text << ": " << p_->call("return [window.__seen, window.__value('" + where + "')];").dump();
    EXPECT_EQ(p_->call("return window.__seen.at(-1);"), json(r.holds)) << r.text;
  }
}

// A paired phone (npm socket.io-client on loopback) sends what once took the console down for
// good (a bookmark titled with a map) and what made it build a billion slides; each is refused to
// the phone, and the console carries out the phone's next valid command. The same bookmark sent
// past the server is refused at the page's edge, and one stored by hand is left out of the list
// while the console draws.
const char* kHostilePhone = R"js(
import { createRequire } from "node:module";
const [source, port, pin] = process.argv.slice(2);
const { io } = createRequire(`${source}/ui/package.json`)("socket.io-client");
const s = io(`http://127.0.0.1:${port}`, { reconnection: false, forceNew: true, timeout: 20000, transports: ["websocket"] });
const next = (event) => new Promise((resolve, reject) => {
  const t = setTimeout(() => reject(new Error(`no ${event}`)), 60000);
  s.once(event, (arg) => { clearTimeout(t); resolve(arg); });
});
await next("connect");
const approved = next("pin-approved");
s.emit("verify-pin", { pin, deviceName: "Door phone" });
await approved;
const refusals = [];
for (const payload of [
  { type: "add_bookmark", payload: { id: "x", tab: "songs", title: {} } },
  { type: "project_song", payload: { title: "T", slideText: "x", slide: 1e9 } },
  { type: "project_song", payload: { title: "T", lyrics: "a\nb", linesPerSlide: 1e-9 } },
]) {
  const refused = next("error");
  s.emit("command", payload);
  refusals.push((await refused).message);
}
s.emit("command", { type: "project_text", payload: { text: "Still drawing" } });
await new Promise((r) => setTimeout(r, 200));
console.log(JSON.stringify(refusals));
s.close();
)js";

const char* kDraws =
    "return !!document.querySelector('#kivo-bottom-status-bar') && !document.querySelector('[data-panel-error]') && "
    "!document.body.innerText.includes('Critical Error');";

const char* kBookmarkIds = R"(
  const db = await new Promise((resolve, reject) => { const o = indexedDB.open('KivoWorshipDB'); o.onsuccess = () => resolve(o.result); o.onerror = () => reject(o.error); });
  const all = await new Promise((resolve) => { const r = db.transaction('bookmarks').objectStore('bookmarks').getAll(); r.onsuccess = () => resolve(r.result); });
  db.close();
  return all.map((b) => b.id).sort();)";

TEST_F(ConsoleInTheWindows, APhonesHostileCommandsAreRefusedAndTheConsoleKeepsDrawing) {
  // The program's phone server again, on loopback.
  auto& server = remote::remote_server(p_->app());
  server.set_options({"127.0.0.1", nullptr, /*announce=*/false});
  server.start();
  ASSERT_TRUE(p_->run_until([&] { return server.info().is_object(); }, 30s)) << "the phone server did not bind";
  const std::string port = std::to_string(server.info()["port"].get<int>());
  const std::string pin = remote::remote_status(server.state(), true)["pin"].get<std::string>();

  const fs::path script = root_.path() / "hostile_phone.mjs";
  std::ofstream(script) << kHostilePhone;
  std::atomic<bool> done = false;
  int status = -1;
  std::string out;
  std::thread phone([&] {
    out = run_capture("node " + script.string() + " " KIVO_SOURCE_DIR " " + port + " " + pin + " 2>&1", &status);
    done = true;
  });
  // The loop runs meanwhile: the console hears what the server passes on.
  p_->run_until([&] { return done.load(); }, 120s);
  phone.join();
  ASSERT_EQ(status, 0) << out;
  json refusals = json::parse(out.substr(out.find('[')), nullptr, false);
  ASSERT_TRUE(refusals.is_array() && refusals.size() == 3) << out;
  EXPECT_NE(refusals[0].get<std::string>().find("`title`"), std::string::npos) << refusals[0];
  EXPECT_NE(refusals[1].get<std::string>().find("`slide`"), std::string::npos) << refusals[1];
  EXPECT_NE(refusals[2].get<std::string>().find("`linesPerSlide`"), std::string::npos) << refusals[2];
  EXPECT_TRUE(p_->wait_for("return JSON.parse(localStorage.getItem('kivo_live_projection_state') ?? '{}').liveOverrideText === 'Still drawing';", 30s))
      << live().dump().substr(0, 400);
  EXPECT_TRUE(p_->wait_for(kDraws, 10s));
  EXPECT_EQ(p_->call(kBookmarkIds), json::array());

  // Past the server, straight from the core's events: refused at the page's edge; the next one is kept.
  p_->app().events().emit("remote_command_add_bookmark", json{{"id", "past-core"}, {"tab", "songs"}, {"title", json::object()}});
  p_->app().events().emit("remote_command_add_bookmark", json{{"id", "after-it"}, {"tab", "songs"}, {"title", "After it"}});
  ASSERT_TRUE(p_->wait_for(std::string("const ids = await (async () => {") + kBookmarkIds + "})(); return ids.includes('after-it');", 30s));
  EXPECT_EQ(p_->call(kBookmarkIds), json::array({"after-it"}));

  // A bookmark stored by hand that does not fit: the console loads again and lists the others.
  p_->call(R"(
    const db = await new Promise((resolve, reject) => { const o = indexedDB.open('KivoWorshipDB'); o.onsuccess = () => resolve(o.result); o.onerror = () => reject(o.error); });
    await new Promise((resolve, reject) => { const tx = db.transaction('bookmarks', 'readwrite'); tx.objectStore('bookmarks').put({ id: 'bad', tab: 'songs', title: {}, order: 0 }); tx.oncomplete = resolve; tx.onerror = () => reject(tx.error); });
    db.close();
    return true;)");
  webkit_web_view_reload(p_->view());
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.kivo-header-tab[data-tab=\"bookmarks\"]');", 120s));
  p_->call("document.querySelector('.kivo-header-tab[data-tab=\"bookmarks\"]').click(); return true;");
  EXPECT_TRUE(p_->wait_for("return [...document.querySelectorAll('.kivo-lib-row-title')].some((e) => e.textContent.includes('After it'));", 30s))
      << p_->call("return document.body.innerText.slice(0, 600);").dump();
  EXPECT_TRUE(p_->wait_for(kDraws, 10s)) << p_->call("return document.body.innerText.slice(0, 600);").dump();
  p_->save_picture("console_gui", "phone-door-bookmarks");
}

// In the real window: the bookmark list stored in the library reaches the page as its own text (a
// byte order mark and the file's spacing left out of the reply's value), and a slide's bytes sent
// by the page reach the file as they were.
TEST_F(ConsoleInTheWindows, AnIndexFileAndASlidesBytesCrossTheWindowsBridgeAsTheyAre) {
  const fs::path library = Program::paths_in(root_.path()).documents / "Kivo" / "Library";
  {
    std::ofstream out(library / "bookmarks.json", std::ios::binary);
    out << "\xEF\xBB\xBF[ {\"id\" : \"b-1\", \"tab\":\"songs\", \"title\":\"A \\\"q\\\" \\u00e9\", \"slide\":2},\n  {\"id\":\"b-2\"} ]\n";
  }
  const json loaded = p_->call("return await window.__kivoHost.invoke('bookmarks_load_backup', {});");
  EXPECT_EQ(loaded, json::parse(R"([{"id":"b-1","tab":"songs","title":"A \"q\" \u00e9","slide":2},{"id":"b-2"}])")) << loaded;
  const json saved = p_->call(R"(
    const bytes = new Uint8Array(200000);
    for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 7919) >> 3 & 255;
    // As the pages' bridge sends bytes (ui/src/bridge/wire.ts).
    let binary = '';
    for (const b of bytes) binary += String.fromCharCode(b);
    const buffer = { $bytes: btoa(binary) };
    return await window.__kivoHost.invoke('slide_save_file', { payload: { filename: 'window.png', buffer } });)");
  ASSERT_TRUE(saved.is_string()) << saved;
  std::ifstream in(library / "Media" / "slides" / "window.png", std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(written.size(), 200000u);
  bool same = true;
  for (std::size_t i = 0; i < written.size() && same; ++i) same = static_cast<unsigned char>(written[i]) == ((i * 7919) >> 3 & 255);
  EXPECT_TRUE(same);
}
}  // namespace

// The Slides tab starts the renderers; a three-page PDF (two widths) chosen right after is drawn by
// them, not by the page's own fallback, into three JPEG slides of the pages' shapes.
TEST_F(ConsoleInTheWindows, APdfChosenInTheSlidesTabIsDrawnByThePdfRenderersIntoSlides) {
  ASSERT_NO_FATAL_FAILURE(open_slides_with_renderers());
  p_->call(R"(
    const objects = ['<< /Type /Catalog /Pages 2 0 R >>', null, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
    const kids = [];
    for (const [i, width] of [[1, 640], [2, 640], [3, 480]]) {
      objects.push(window.__stream(`BT /F1 96 Tf 120 200 Td (Page ${i}) Tj ET`));
      objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} 360] /Contents ${objects.length} 0 R /Resources << /Font << /F1 3 0 R >> >> >>`);
      kids.push(`${objects.length} 0 R`);
    }
    objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${kids.length} >>`;
    window.__choose('Three.pdf', window.__pdf(objects));
    return true;)");
  ASSERT_TRUE(p_->wait_for("return [...document.querySelectorAll('.kivo-ppt-item')].some((e) => e.textContent.includes('Three'));", 60s))
      << p_->call("return window.__warnings;").dump();
  json slides = p_->call(R"(
    const db = await new Promise((resolve, reject) => { const o = indexedDB.open('KivoWorshipDB'); o.onsuccess = () => resolve(o.result); o.onerror = () => reject(o.error); });
    const tx = db.transaction(['presentations', 'presentationSlides'], 'readonly');
    const all = (store) => new Promise((resolve) => { const r = tx.objectStore(store).getAll(); r.onsuccess = () => resolve(r.result); });
    const record = (await all('presentations')).find((p) => p.name === 'Three');
    const own = (await all('presentationSlides')).filter((s) => s.presentationId === record?.id).sort((a, b) => a.slideIndex - b.slideIndex);
    const sizes = await Promise.all(own.map((s) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve([s.html.slice(0, 23), img.naturalWidth, img.naturalHeight]);
      img.onerror = () => resolve([s.html.slice(0, 23), 0, 0]);
      img.src = s.html;
    })));
    db.close();
    return sizes;)");
  EXPECT_EQ(slides, json::parse(R"([["data:image/jpeg;base64,", 1280, 720], ["data:image/jpeg;base64,", 1280, 720], ["data:image/jpeg;base64,", 960, 720]])"));
  expect_drawn_by_renderers();
}

// Pages that pdf.js draws only with its data files, which the program serves from its own origin:
// text in a Japanese font that is not embedded, its codes through the predefined CMap
// UniJIS-UCS2-H, and a JPEG 2000 image (pdf.js's wasm OpenJPEG). The renderers draw both with ink.
TEST_F(ConsoleInTheWindows, PdfPagesThatNeedPdfJsDataFilesAreDrawnByTheRenderers) {
  ASSERT_NO_FATAL_FAILURE(open_slides_with_renderers());
  // Each file: one 640 × 360 page of these contents, resources and further objects (from 5 on).
  p_->call(R"(
    const onePage = (content, resources, extra) => window.__pdf(['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 640 360] /Contents 4 0 R /Resources ${resources} >>`, window.__stream(content),
      ...extra.map((e) => (Array.isArray(e) ? window.__stream(...e) : e))]);
    const text = [...'KIVO'].map((c) => c.charCodeAt(0).toString(16).padStart(4, '0')).join('');
    const cmap = onePage(`BT /F1 160 Tf 40 120 Td <${text}> Tj ET`, '<< /Font << /F1 5 0 R >> >>', [
      '<< /Type /Font /Subtype /Type0 /BaseFont /KivoGothic /Encoding /UniJIS-UCS2-H /DescendantFonts [6 0 R] >>',
      '<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KivoGothic /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>',
      '<< /Type /FontDescriptor /FontName /KivoGothic /Flags 4 /FontBBox [0 -141 1000 859] /ItalicAngle 0 /Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 >>']);
    // A 16 × 16 JPEG 2000 code stream of rgb(192, 32, 32), filling the left half of the page.
    const j2k = atob('/0//UQAvAAAAAAAQAAAAEAAAAAAAAAAAAAAAEAAAABAAAAAAAAAAAAADDwEBDwEBDwEB/1IADAAAAAEBBAQEAAH/XAAQQICIiJCIiJCIiJCIiJD/ZAAlAAFDcmVhdGVkIGJ5IE9wZW5KUEVHIHZlcnNpb24gMi41LjD/kAAKAAAAAAApAAH/k8f+DAYIMjeA3/iQGALWB4CAgICAgICAgICAgP/Z');
    const jpx = onePage('q 320 0 0 360 0 0 cm /Im1 Do Q', '<< /XObject << /Im1 5 0 R >> >>',
      [[j2k, '/Type /XObject /Subtype /Image /Width 16 /Height 16 /Filter /JPXDecode ']]);
    window.__files = { CMapText: cmap, JpxImage: jpx };
    return true;)");
  // The first slide of the presentation: its share of ink, and its colours at the left and right quarters' middles.
  const char* picture = R"(
    const db = await new Promise((resolve, reject) => { const o = indexedDB.open('KivoWorshipDB'); o.onsuccess = () => resolve(o.result); o.onerror = () => reject(o.error); });
    const tx = db.transaction(['presentations', 'presentationSlides'], 'readonly');
    const all = (store) => new Promise((resolve) => { const r = tx.objectStore(store).getAll(); r.onsuccess = () => resolve(r.result); });
    const record = (await all('presentations')).find((p) => p.name === window.__name);
    const slide = (await all('presentationSlides')).find((s) => s.presentationId === record?.id && s.slideIndex === 0);
    db.close();
    if (!slide) return null;
    const img = new Image();
    img.src = slide.html;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    let ink = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 600) ink += 1;
    const at = (x, y) => [...context.getImageData(Math.floor(x * canvas.width), Math.floor(y * canvas.height), 1, 1).data.slice(0, 3)];
    return { ink: ink / (data.length / 4), left: at(0.25, 0.5), right: at(0.75, 0.5) };)";
  const auto near = [](const json& colour, std::array<int, 3> wanted) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(colour[i].get<int>() - wanted[i]) > 24) return false;
    return true;
  };
  for (const char* name : {"CMapText", "JpxImage"}) {
    p_->call(std::string("window.__name = '") + name + "'; window.__choose(window.__name + '.pdf', window.__files[window.__name]); return true;");
    ASSERT_TRUE(p_->wait_for(std::string("return [...document.querySelectorAll('.kivo-ppt-item')].some((e) => e.textContent.includes('") + name + "'));", 60s))
        << name << ": " << p_->call("return window.__warnings;").dump();
    json drawn = p_->call(picture);
    ASSERT_TRUE(drawn.is_object()) << name;
    if (std::string(name) == "CMapText") EXPECT_GT(drawn["ink"].get<double>(), 0.03) << drawn.dump();
    else EXPECT_TRUE(near(drawn["left"], {192, 32, 32}) && near(drawn["right"], {255, 255, 255})) << drawn.dump();
  }
  expect_drawn_by_renderers();
}

// A start whose library holds a bookmarks.json cut short (another program stopped while writing
// it, say): the file is kept under a name of its own before anything writes there, and the console
// shows the operator that and where, in the program's own window, over everything else.
class ADamagedLibraryFileAtStart : public ConsoleInTheWindows {
 protected:
  static constexpr const char* kCut = R"([{"id":"songs:1","tab":"songs","title":"Amazing Gr)";
  void SetUp() override {
    library_ = Program::paths_in(root_.path()).documents / "Kivo" / "Library";
    fs::create_directories(library_);
    std::ofstream(library_ / "bookmarks.json") << kCut;
    p_ = std::make_unique<Program>(root_.path());
    ASSERT_TRUE(test::past_first_start(*p_)) << "the console did not come up";
  }
  fs::path library_;
};

TEST_F(ADamagedLibraryFileAtStart, IsSetAsideAndTheConsoleSaysWhereItIs) {
  const char* toast = R"(
    const t = [...document.querySelectorAll('[data-sonner-toast]')].find((e) => e.textContent.includes("The library's bookmarks.json could not be read"));
    if (!t) return null;
    const r = t.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return { text: t.textContent, inside: r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight, onTop: !!hit && t.contains(hit) };)";
  ASSERT_TRUE(p_->wait_for(std::string("return ((() => {") + toast + "})()) !== null;", 60s));
  json shown = p_->call(toast);
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(library_))
    if (e.path().filename().string().starts_with("bookmarks.damaged-")) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  std::ifstream in(kept[0]);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, kCut) << "the old file is kept whole";
  EXPECT_NE(shown["text"].get<std::string>().find(kept[0].string()), std::string::npos) << shown.dump();
  EXPECT_NE(shown["text"].get<std::string>().find("It is not valid JSON."), std::string::npos) << shown.dump();
  EXPECT_TRUE(shown["inside"].get<bool>() && shown["onTop"].get<bool>()) << shown.dump();
  p_->save_picture("console_gui", "damaged-bookmarks");
}

namespace {

// The file chooser the page asked the host for, answered as the operator does: `path` chosen (its
// folder and name in a save dialog), then Open or Save.
bool answer_file_dialog(Program& p, const fs::path& path) {
  GtkWidget* dialog = nullptr;
  p.run_until(
      [&] {
        GList* all = gtk_window_list_toplevels();
        for (GList* it = all; it; it = it->next)
          if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) dialog = GTK_WIDGET(it->data);
        g_list_free(all);
        return dialog != nullptr;
      },
      30s);
  if (!dialog) return false;
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  const bool save = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE;
  if (save) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  else gtk_file_chooser_select_filename(chooser, path.c_str());
  // The folder loads first; the file counts as chosen once the chooser names it.
  bool chosen = p.run_until(
      [&] {
        if (save) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
        gchar* name = gtk_file_chooser_get_filename(chooser);
        bool same = name && path == name;
        g_free(name);
        return same;
      },
      30s);
  if (!chosen) return false;
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return true;
}

// The three output switches of the top bar and the three indicators of the status bar, as shown.
const char* kOutputMarks = R"(
  const hub = [...document.querySelectorAll('.kivo-hub-btn')].map((b) => b.dataset.output + ' ' + b.querySelector('.kivo-hub-label').textContent + ' ' + b.querySelector('.kivo-hub-state').textContent);
  const bar = [...document.querySelectorAll('.kivo-output-indicator')].map((i) => i.dataset.output + (i.dataset.lit ? ' lit' : ' grey'));
  return [...hub, ...bar];)";

}  // namespace

// What the console shows of each output is what the core has open: the audience window stays open
// on the projector while a session package is opened (the console page reloads) and while the
// page reloads on its own; the switches and indicators read AUDIENCE LIVE and Main lit all along,
// and one click then closes that same window.
TEST_F(ConsoleInTheWindows, TheOutputSwitchesFollowTheOpenWindowsAcrossASessionOpenAndAReload) {
  const json audience_only = json::array({"main AUDIENCE LIVE", "stage CONFIDENCE OFF", "lowerthird BROADCAST OFF",
                                          "main lit", "stage grey", "lowerthird grey"});
  auto& host = *p_->app().windows();
  p_->call("document.querySelector('.kivo-hub-btn[data-output=\"main\"]').click(); return true;");
  ASSERT_TRUE(p_->run_until([&] { return host.exists("projection-main"); }, 60s));
  ASSERT_TRUE(p_->wait_for(std::string("return JSON.stringify((() => {") + kOutputMarks + "})()) === '" + audience_only.dump() + "';", 30s))
      << p_->call(kOutputMarks).dump();
  // The audience window at a projector's size, not the design size the live monitor starts from:
  // the monitor draws at the size the audience page has, once it has said it.
  GtkWindow* audience = GTK_WINDOW(host.native_window("projection-main"));
  gtk_window_unfullscreen(audience);
  gtk_window_resize(audience, 1280, 720);
  ASSERT_TRUE(p_->wait_for("return innerWidth === 1280 && innerHeight === 720;", 30s, "projection-main"))
      << p_->call("return [innerWidth, innerHeight];", "projection-main").dump();
  const char* kScreen = "return document.querySelector('.kivo-live-screen')?.dataset.screen === '1280x720';";
  auto screen_shown = [&] { return p_->call("return document.querySelector('.kivo-live-screen')?.dataset.screen ?? null;").dump(); };
  EXPECT_TRUE(p_->wait_for(kScreen, 30s)) << screen_shown();

  // A package of this session, written through File ▸ Export… and its save dialog.
  fs::path package = root_.path() / "packages" / "service.kivo";
  fs::create_directories(package.parent_path());
  p_->app().events().emit("menu_file_export", nullptr);
  ASSERT_TRUE(answer_file_dialog(*p_, package)) << "the save dialog did not open";
  ASSERT_TRUE(p_->wait_for("return [...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.textContent.includes('Session exported'));", 60s));
  ASSERT_TRUE(fs::exists(package));

  // File ▸ Open… of that package: the backup, the import, the restore, then the page reloads.
  auto reloaded = [&](const char* what) {
    EXPECT_TRUE(p_->wait_for("return !window.__before && !!document.querySelector('#kivo-bottom-status-bar');", 120s)) << what;
    // The connect-a-phone dialog of every start, if it shows, is closed as the operator does.
    p_->wait_for("return !!document.querySelector('.kivo-startup-modal');", 5s);
    p_->call("[...document.querySelectorAll('.kivo-startup-modal button')].find((x) => /continue/i.test(x.textContent))?.click(); return true;");
  };
  p_->call("window.__before = true; return true;");
  p_->app().events().emit("menu_file_open", nullptr);
  ASSERT_TRUE(answer_file_dialog(*p_, package)) << "the open dialog did not open";
  reloaded("the console reloads after the open");
  EXPECT_TRUE(host.exists("projection-main")) << "the audience window stays open";
  EXPECT_TRUE(p_->wait_for(std::string("return JSON.stringify((() => {") + kOutputMarks + "})()) === '" + audience_only.dump() + "';", 30s))
      << "after the open: " << p_->call(kOutputMarks).dump();
  EXPECT_TRUE(p_->wait_for(kScreen, 30s)) << "after the open: " << screen_shown();
  p_->save_picture("console_gui", "outputs-after-session-open");

  // A reload of its own (as after a crash of its web process): the same.
  p_->call("window.__before = true; setTimeout(() => location.reload(), 0); return true;");
  reloaded("the console reloads");
  EXPECT_TRUE(p_->wait_for(std::string("return JSON.stringify((() => {") + kOutputMarks + "})()) === '" + audience_only.dump() + "';", 30s))
      << "after a reload: " << p_->call(kOutputMarks).dump();
  EXPECT_TRUE(p_->wait_for(kScreen, 30s)) << "after a reload: " << screen_shown();

  // One click closes the window the switch shows as live.
  p_->call("document.querySelector('.kivo-hub-btn[data-output=\"main\"]').click(); return true;");
  EXPECT_TRUE(p_->run_until([&] { return !host.exists("projection-main"); }, 30s)) << "the audience window closes";
  EXPECT_TRUE(p_->wait_for("return document.querySelector('.kivo-hub-btn[data-output=\"main\"]')?.textContent.includes('OFF');", 30s))
      << p_->call(kOutputMarks).dump();
}
