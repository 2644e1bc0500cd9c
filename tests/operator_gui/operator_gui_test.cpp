// What the operator meets of the program's own windows on a desktop of two monitors (the X.Org
// dummy driver and openbox): the console on the first, the audience window full screen on the
// second. Every dialog (a page's confirmation, the host's file dialog, a page's file picker)
// belongs to the console, opens on its monitor above it, and a second ask while one is open shows
// no second copy; Escape closes the console's own dialogs and the host's file choosers, and the key
// that closed a dialog opens no operator menu on the projector. A start that cannot go on shows its
// stop dialog on the console's monitor, wherever the pointer is. The browser tab's page fills the tab's content area below its address row and
// follows the console's resize, with the live monitor's bar above the tab strip; Ctrl+L in the
// browser tab (the console page or the tab's own page) leaves the lower third as it was, and
// outside it still toggles the lower third.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "output_gui/screens.hpp"
#include "support/desktop_program.hpp"
#include "support/http_server.hpp"
#include "support/run_capture.hpp"

using namespace kivo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using test::Program;

const test::Head kConsoleHead{"DUMMY0", 1920, 1080, 0, 0};
const test::Head kProjectorHead{"DUMMY1", 1920, 1080, 1920, 0};

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool inside(const Box& o) const { return x >= o.x && y >= o.y && right() <= o.right() && bottom() <= o.bottom(); }
};

std::string show(const Box& b) {
  return std::to_string(b.width) + "x" + std::to_string(b.height) + "+" + std::to_string(b.x) + "+" + std::to_string(b.y);
}

// Where a window's frame lies on the screen.
Box frame_of(GtkWidget* w) {
  GdkRectangle r{};
  if (GdkWindow* g = gtk_widget_get_window(w)) gdk_window_get_frame_extents(g, &r);
  return {r.x, r.y, r.width, r.height};
}

Box monitor_of(GtkWidget* w) {
  GdkRectangle r{};
  if (GdkWindow* g = gtk_widget_get_window(w)) gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_display_get_default(), g), &r);
  return {r.x, r.y, r.width, r.height};
}

// The window manager's stacking order of the clients, bottom first.
std::vector<unsigned long> stacking() {
  Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  Atom prop = XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False);
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(x, DefaultRootWindow(x), prop, 0, 4096, False, XA_WINDOW, &type, &format, &n, &left, &data) == Success && data) {
    auto* ids = reinterpret_cast<unsigned long*>(data);
    out.assign(ids, ids + n);
    XFree(data);
  }
  return out;
}

unsigned long xid_of(GtkWidget* w) {
  GdkWindow* g = gtk_widget_get_window(w);
  return g ? gdk_x11_window_get_xid(g) : 0;
}

// Whether the window manager stacks `upper` above `lower`.
bool above(GtkWidget* upper, GtkWidget* lower) {
  auto s = stacking();
  auto u = std::find(s.begin(), s.end(), xid_of(upper)), l = std::find(s.begin(), s.end(), xid_of(lower));
  return u != s.end() && l != s.end() && u > l;
}

// The program's dialogs on screen.
std::vector<GtkWidget*> dialogs_shown() {
  std::vector<GtkWidget*> out;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) out.push_back(GTK_WIDGET(l->data));
  g_list_free(all);
  return out;
}

// The widget of that name below `w`, menus' items included (a menu item's name is its id).
GtkWidget* named(GtkWidget* w, const std::string& name) {
  if (!w) return nullptr;
  if (gtk_widget_get_name(w) == name) return w;
  if (GTK_IS_MENU_ITEM(w))
    if (GtkWidget* found = named(gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)), name)) return found;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GtkWidget* found = nullptr;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* l = kids; l && !found; l = l->next) found = named(GTK_WIDGET(l->data), name);
  g_list_free(kids);
  return found;
}

// Keys and presses from the X server, as a keyboard and a mouse make them.
void xdotool(const std::string& args) { test::run_capture("xdotool " + args + " 2>/dev/null"); }

class OperatorWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = test::Screens::missing(); !why.empty()) GTEST_SKIP() << why;
    screens_ = std::make_unique<test::Screens>();
    ASSERT_TRUE(screens_->ok()) << "the X server or the window manager did not start";
    ASSERT_TRUE(screens_->layout({kConsoleHead, kProjectorHead}));
    setenv("KIVO_KEY_STORE", "file", 1);
    setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:9", 1);
    setenv("VITE_UPDATE_FEED_URL", "https://127.0.0.1:9/latest.json", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);  // the file chooser keeps its settings to itself
    ASSERT_TRUE(host::GtkHost::init_toolkit());
    fs::path songs = Program::paths_in(root_.path()).documents / "Kivo" / "Library" / "Songs";
    fs::create_directories(songs);
    std::ofstream(songs / "Grace.txt") << "TITLE: Grace\n\nFirst lyric\n\n\nSecond lyric\n";
    p_ = std::make_unique<Program>(root_.path());
    p_->app().events().listen("window_status_update", [this](const json& s) {
      std::lock_guard lk(mu_);
      lower_third_.push_back(s.value("lowerthird", false));
    });
    ASSERT_TRUE(test::past_first_start(*p_)) << "the console did not come up";
    ASSERT_TRUE(run_until([&] { return monitor_of(console()).x == kConsoleHead.x && frame_of(console()).width > 1000; }))
        << "the console is on its monitor: " << show(frame_of(console()));
  }
  void TearDown() override {
    p_.reset();
    screens_.reset();
  }

  bool run_until(const std::function<bool()>& pred, std::chrono::seconds limit = 30s) { return p_->run_until(pred, limit); }
  WindowHost& host() { return *p_->app().windows(); }
  GtkWidget* window(const std::string& label) { return static_cast<GtkWidget*>(host().native_window(label)); }
  GtkWidget* console() { return window("main"); }
  std::string console_xid() { return std::to_string(xid_of(console())); }

  // Where the console's page starts on the screen: its web view's corner, below the menu bar.
  Point page_origin() {
    int x = 0, y = 0, vx = 0, vy = 0;
    gdk_window_get_origin(gtk_widget_get_window(console()), &x, &y);
    gtk_widget_translate_coordinates(GTK_WIDGET(p_->view()), console(), 0, 0, &vx, &vy);
    return {x + vx, y + vy};
  }

  // The audience window full screen on the projector, as the top bar's AUDIENCE switch opens it.
  void open_audience() {
    p_->call("document.querySelector('.kivo-hub-btn[data-output=\"main\"]').click(); return true;");
    ASSERT_TRUE(run_until([&] {
      GtkWidget* a = window("projection-main");
      return a && gtk_widget_get_mapped(a) && frame_of(a).inside({kProjectorHead.x, 0, 1920, 1080}) && frame_of(a).width == 1920;
    })) << "the audience window fills the projector";
  }

  // The one dialog on screen, once it is mapped and stacked: it belongs to the console, lies on the
  // console's monitor and above it.
  GtkWidget* the_dialog(const std::string& title) {
    GtkWidget* d = nullptr;
    run_until([&] {
      auto shown = dialogs_shown();
      d = shown.size() == 1 ? shown[0] : nullptr;
      return d && xid_of(d) && std::ranges::count(stacking(), xid_of(d)) == 1;
    });
    if (!d) {
      ADD_FAILURE() << title << ": " << dialogs_shown().size() << " dialogs on screen";
      return nullptr;
    }
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(d)), title);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(d)), GTK_WINDOW(console())) << title << " belongs to the console";
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(d))) << title;
    EXPECT_TRUE(frame_of(d).inside(monitor_of(console())))
        << title << " at " << show(frame_of(d)) << ", the console's monitor " << show(monitor_of(console()));
    EXPECT_TRUE(run_until([&] { return above(d, console()); }, 10s)) << title << " is stacked above the console";
    return d;
  }

  // A press of the X pointer at the middle of the page's element (a script naming it).
  void press_at(const std::string& element) {
    json r = p_->call("const r = (" + element + ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];");
    ASSERT_TRUE(r.is_array()) << element << ": " << r.dump();
    Point o = page_origin();
    double zoom = webkit_web_view_get_zoom_level(p_->view());
    xdotool("mousemove " + std::to_string(o.x + static_cast<int>(r[0].get<double>() * zoom)) + " " +
            std::to_string(o.y + static_cast<int>(r[1].get<double>() * zoom)) + " click 1");
  }

  // Every change of the lower third's window the console heard, in order.
  std::vector<bool> lower_third_changes() {
    std::lock_guard lk(mu_);
    std::vector<bool> out;
    for (bool b : lower_third_) if (out.empty() || out.back() != b) out.push_back(b);
    while (!out.empty() && !out.front()) out.erase(out.begin());
    return out;
  }

  test::TempDir root_;
  std::unique_ptr<test::Screens> screens_;
  std::unique_ptr<Program> p_;
  std::mutex mu_;
  std::vector<bool> lower_third_;
};

TEST_F(OperatorWindows, EveryDialogBelongsToTheConsoleAndShowsOnce) {
  open_audience();

  // The console's own dialogs from the menu bar (settings, the phone's PIN): Escape closes each, and
  // the key stays the dialog's: the projector shows no operator menu.
  for (const char* item : {"menu:open-settings", "menu:view-active-terminals"}) {
    SCOPED_TRACE(item);
    GtkWidget* mi = named(console(), item);
    ASSERT_TRUE(mi);
    gtk_menu_item_activate(GTK_MENU_ITEM(mi));
    ASSERT_TRUE(p_->wait_for("return !!document.querySelector('[role=dialog][data-state=open]');", 20s));
    xdotool("windowactivate --sync " + console_xid());
    xdotool("key Escape");
    EXPECT_TRUE(p_->wait_for("return !document.querySelector('[role=dialog]');", 20s)) << "Escape closed it";
    test::spin(500ms);
    EXPECT_EQ(p_->call("return !!document.querySelector('.kivo-operator-menu');", "projection-main"), json(false))
        << "the Escape that closed the dialog opened the operator menu on the projector";
  }

  // ADD SONG, a title typed, Cancel: the editor asks whether to discard it.
  p_->call("document.querySelector('.kivo-header-tab[data-tab=\"songs\"]').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return [...document.querySelectorAll('.kivo-lib-tile')].some((b) => /add song/i.test(b.textContent));", 30s));
  p_->call("[...document.querySelectorAll('.kivo-lib-tile')].find((b) => /add song/i.test(b.textContent)).click(); return true;");
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('input[placeholder=\"Song title\"]');", 30s));
  gtk_window_present(GTK_WINDOW(console()));
  xdotool("windowactivate --sync " + console_xid());
  p_->call("document.querySelector('input[placeholder=\"Song title\"]').focus(); return true;");
  xdotool("type --delay 30 Amazing");
  ASSERT_TRUE(p_->wait_for("return document.querySelector('input[placeholder=\"Song title\"]').value === 'Amazing';", 20s));
  const std::string cancel = R"(
    let root = document.querySelector('input[placeholder="Song title"]');
    while (root && ![...root.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Cancel')) root = root.parentElement;
    [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Cancel').click();
    return true;)";
  p_->call(cancel);
  GtkWidget* d = the_dialog("Unsaved Changes");
  ASSERT_TRUE(d);
  EXPECT_FALSE(frame_of(d).inside({kProjectorHead.x, 0, 1920, 1080})) << "never under the audience window";

  // Cancel again, by the pointer (the dialog holds it) and from the page: still one dialog, and the
  // repeated ask is answered at once as dismissed, so the editor stays open.
  press_at("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Cancel')");
  p_->call(cancel);
  p_->call(cancel);
  test::spin(500ms);
  EXPECT_EQ(dialogs_shown().size(), 1u) << "one copy of the question";
  EXPECT_TRUE(p_->call("return !!document.querySelector('input[placeholder=\"Song title\"]');") == json(true));

  // Discard: the editor closes, and no copy is left behind.
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  EXPECT_TRUE(p_->wait_for("return !document.querySelector('input[placeholder=\"Song title\"]');", 20s)) << "the editor closed";
  EXPECT_TRUE(run_until([] { return dialogs_shown().empty(); }, 10s));

  // The host's open dialog, asked twice: one chooser; the repeat is answered at once with nothing.
  p_->call(R"(
    window.__picks = [];
    for (let i = 0; i < 2; i++) window.__kivoHost.dialog.open({ title: 'Add Media', multiple: true }).then((v) => window.__picks.push(v));
    return true;)");
  d = the_dialog("Add Media");
  ASSERT_TRUE(d);
  EXPECT_TRUE(GTK_IS_FILE_CHOOSER(d));
  EXPECT_TRUE(p_->wait_for("return window.__picks.length === 1;", 20s)) << "the repeat was answered";
  EXPECT_EQ(dialogs_shown().size(), 1u);
  xdotool("key Escape");  // the chooser has the keyboard: Escape is its Cancel
  EXPECT_TRUE(p_->wait_for("return window.__picks.length === 2;", 20s));
  EXPECT_EQ(p_->call("return window.__picks;"), json::array({json::array(), json::array()}));
  EXPECT_TRUE(run_until([] { return dialogs_shown().empty(); }, 10s));

  // A page's own file picker (the Lyrics tab's Upload TXT, pressed with the pointer) opens the same way.
  xdotool("windowactivate --sync " + console_xid());
  press_at("[...document.querySelectorAll('.kivo-lib-tile')].find((b) => /upload txt/i.test(b.textContent))");
  d = the_dialog("Open Files");
  ASSERT_TRUE(d);
  EXPECT_TRUE(GTK_IS_FILE_CHOOSER(d));
  xdotool("key Escape");
  EXPECT_TRUE(run_until([] { return dialogs_shown().empty(); }, 10s));
}

TEST_F(OperatorWindows, TheBrowserTabFillsItsAreaAndKeepsItsKeys) {
  // A loopback page that names the keys it gets in its title.
  std::mutex mu;
  int gets = 0;
  test::HttpServer web([&](const test::HttpRequest&) {
    std::lock_guard lk(mu);
    ++gets;
    test::HttpReply r;
    r.headers = {{"Content-Type", "text/html"}};
    r.body = "<!doctype html><title>Loopback</title><body style='margin:0;background:#08f'>"
             "<script>addEventListener('keydown', (e) => { document.title = 'key ' + (e.ctrlKey ? 'ctrl+' : '') + e.key; });</script>";
    return r;
  });
  const std::string url = web.url("/page");
  // The browser's saved tab is the loopback page: no tab goes out to the web.
  p_->call("localStorage.setItem('kivo_browser_state', JSON.stringify({ tabs: [{ id: 't1', url: '" + url +
           "', title: 'Loopback' }], activeTabId: 't1' })); return true;");
  // A song is live when the operator turns to the browser tab.
  p_->call("document.querySelector('.kivo-header-tab[data-tab=\"songs\"]').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return [...document.querySelectorAll('.kivo-lib-row')].some((r) => r.textContent.includes('Grace'));", 60s));
  p_->call("[...document.querySelectorAll('.kivo-lib-row')].find((r) => r.textContent.includes('Grace')).click(); return true;");
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.kivo-preview-bar .kivo-go-live:not(:disabled)');", 30s));
  p_->call("document.querySelector('.kivo-preview-bar .kivo-go-live').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return document.querySelector('.kivo-live-panel')?.textContent.includes('First lyric') === true;", 30s));
  p_->call("document.querySelector('.kivo-header-tab[data-tab=\"browser\"]').click(); return true;");
  ASSERT_TRUE(run_until([&] {
    GtkWidget* t = window("browser-tab-t1");
    return t && gtk_widget_get_mapped(t) && frame_of(t).height > 100;
  })) << "the tab's window is shown";
  EXPECT_TRUE(run_until([&] {
    std::lock_guard lk(mu);
    return gets >= 1;
  })) << "the page was asked for";

  // The page's rectangles on the screen: the viewport, the address row, the tab strip, the live bar.
  auto boxes = [&] {
    json r = p_->call(R"(
      const box = (s) => { const r = document.querySelector(s)?.getBoundingClientRect(); return r ? [r.left, r.top, r.width, r.height] : null; };
      return { viewport: box('.kivo-browser-viewport'), address: box('.kivo-browser-address'), tabs: box('.kivo-browser-tabs'),
               status: box('.kivo-browser-status'), bar: box('.kivo-live-panel .kivo-live-bar'), panel: box('.kivo-live-browser') };)");
    Point o = page_origin();
    double zoom = webkit_web_view_get_zoom_level(p_->view());
    std::map<std::string, Box> out;
    for (auto& [k, v] : r.items())
      if (v.is_array())
        out[k] = {o.x + static_cast<int>(std::lround(v[0].get<double>() * zoom)), o.y + static_cast<int>(std::lround(v[1].get<double>() * zoom)),
                  static_cast<int>(std::lround(v[2].get<double>() * zoom)), static_cast<int>(std::lround(v[3].get<double>() * zoom))};
    return out;
  };
  auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
  auto fills = [&](std::string* why) {
    auto b = boxes();
    Box t = frame_of(window("browser-tab-t1"));
    const Box& v = b["viewport"];
    *why = "tab " + show(t) + ", viewport " + show(v) + ", address " + show(b["address"]) + ", status " + show(b["status"]) +
           ", panel " + show(b["panel"]);
    return near(t.x, v.x) && near(t.y, v.y) && near(t.width, v.width) && near(t.height, v.height) &&
           near(v.y, b["address"].bottom()) && near(v.bottom(), b["status"].y) && near(v.width, b["panel"].width) && v.height > 400;
  };
  std::string why;
  EXPECT_TRUE(run_until([&] { return fills(&why); })) << "the page fills the content area below the address row: " << why;
  GtkWidget* tab = window("browser-tab-t1");
  EXPECT_TRUE(above(tab, console())) << "the tab's page lies over the console";
  {
    auto b = boxes();
    EXPECT_LE(b["bar"].bottom(), b["tabs"].y) << "the live monitor's bar stays above the tab strip: bar " << show(b["bar"])
                                              << ", tabs " << show(b["tabs"]);
    // The tab's own controls take the pointer: the address field, "+" and the tab itself.
    json hits = p_->call(R"(
      const at = (el) => { const r = el.getBoundingClientRect(); return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2); };
      const field = document.querySelector('[data-kivo-omnibox]'), plus = document.querySelector('button[aria-label="New Tab"]'),
            strip = document.querySelector('.kivo-browser-tab');
      return [at(field) === field, plus.contains(at(plus)), strip.contains(at(strip))];)");
    EXPECT_EQ(hits, json::array({true, true, true}));
  }

  // The console made smaller: the page follows the content area.
  GtkWindow* cw = GTK_WINDOW(console());
  gtk_window_unmaximize(cw);
  gtk_window_resize(cw, 1500, 900);
  EXPECT_TRUE(run_until([&] { return frame_of(console()).width < 1600 && frame_of(window("browser-tab-t1")).width < 1400 && fills(&why); }))
      << "the page follows the resize: " << why;

  // Ctrl+L on the console page with the browser tab: the address field takes it, the lower third stays off.
  xdotool("windowactivate --sync " + console_xid());
  p_->call("document.activeElement?.blur(); return true;");
  xdotool("key --clearmodifiers ctrl+l");
  EXPECT_TRUE(p_->wait_for("return document.activeElement?.hasAttribute('data-kivo-omnibox') === true;", 20s)) << "Ctrl+L focused the address";
  // The console's shortcut would have opened the lower third by now.
  auto lower_third_opens = [&] { return run_until([&] { return host().exists("projection-lowerthird"); }, 5s); };
  EXPECT_FALSE(lower_third_opens()) << "Ctrl+L in the browser tab switched the lower third";

  // Ctrl+L in the tab's own page: the page has it.
  Box t = frame_of(tab);
  xdotool("mousemove " + std::to_string(t.x + t.width / 2) + " " + std::to_string(t.y + t.height / 2) + " click 1");
  xdotool("key --clearmodifiers ctrl+l");
  EXPECT_TRUE(p_->wait_for("return document.querySelector('.kivo-browser-tab')?.textContent.includes('key ctrl+l') === true;", 20s))
      << "the tab's page had the key: " << p_->call("return document.querySelector('.kivo-browser-tab')?.textContent;").dump();
  EXPECT_FALSE(lower_third_opens()) << "Ctrl+L in the tab's page switched the lower third";
  EXPECT_EQ(lower_third_changes(), std::vector<bool>{});

  // Outside the browser tab, Ctrl+L is the lower third's switch: it opens, once.
  p_->call("document.querySelector('.kivo-header-tab[data-tab=\"bookmarks\"]').click(); return true;");
  ASSERT_TRUE(run_until([&] { return !gtk_widget_get_mapped(window("browser-tab-t1")); })) << "the tab hides with its panel";
  xdotool("windowactivate --sync " + console_xid());
  p_->call("document.activeElement?.blur(); return true;");
  xdotool("key --clearmodifiers ctrl+l");
  EXPECT_TRUE(run_until([&] { return host().exists("projection-lowerthird") && !lower_third_changes().empty(); }))
      << "Ctrl+L outside the browser opens the lower third";
  EXPECT_EQ(lower_third_changes(), std::vector<bool>{true}) << "the lower third changed only by the last Ctrl+L";
}


// A start that cannot go on, in the real program: its data folder would lie below a file, and the
// pointer is on the projector. The stop dialog opens on the console's monitor, not under the
// pointer, and Escape closes it and ends the program.
TEST(StopDialog, OpensOnTheConsolesMonitorWhereverThePointerIs) {
  if (auto why = test::Screens::missing(); !why.empty()) GTEST_SKIP() << why;
  test::Screens screens;
  ASSERT_TRUE(screens.ok()) << "the X server or the window manager did not start";
  ASSERT_TRUE(screens.layout({kConsoleHead, kProjectorHead}));
  test::TempDir dir;
  std::ofstream(dir / "not-a-folder") << "a file\n";
  xdotool("mousemove " + std::to_string(kProjectorHead.x + 960) + " 540");
  pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "not-a-folder" / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "home" / ".config").c_str(), 1);
    setenv("KIVO_KEY_STORE", "file", 1);
    setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:9", 1);
    setenv("VITE_UPDATE_FEED_URL", "https://127.0.0.1:9/latest.json", 1);
    const std::string program = std::string(KIVO_BINARY_DIR) + "/kivodex";
    execl(program.c_str(), program.c_str(), nullptr);
    _exit(127);
  }
  ASSERT_GT(child, 0);
  std::string id, where;
  EXPECT_TRUE(test::run_until([&] {
    id = test::run_capture("xdotool search --onlyvisible --name '^Kivodex cannot start$' 2>/dev/null | head -1");
    id.erase(id.find_last_not_of("\n ") + 1);
    return !id.empty();
  }, 60s, 100)) << "no stop dialog";
  Box b;
  if (!id.empty()) {
    where = test::run_capture("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
    std::sscanf(where.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &b.x, &b.y, &b.width, &b.height);
  }
  EXPECT_GT(b.width, 100) << where;
  EXPECT_TRUE(b.inside({kConsoleHead.x, kConsoleHead.y, kConsoleHead.width, kConsoleHead.height}))
      << "the stop dialog at " << show(b) << ", not on the console's monitor";
  xdotool("windowfocus --sync " + id + " key Escape");
  int status = -1;
  const bool ended = test::run_until([&] { return waitpid(child, &status, WNOHANG) == child; }, 20s, 100);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  ASSERT_TRUE(ended) << "Escape did not close the dialog";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 101) << status;
}

}  // namespace
