// The native menu: its table, its handler and the GTK menu bar.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "app/menu.hpp"
#include "host/menu_gtk.hpp"
#include "output/outputs.hpp"
#include "fake_host.hpp"
#include "gtk_harness.hpp"
#include "support/test_app.hpp"

using namespace kivo;
using kivo::test::FakeHost;

namespace {

// Checks the application menu at three levels: the table that build_app_menu returns,
// handle_menu_event run against a recording host and platform, and the GTK menu bar installed from
// the same table. The item id ties them together: it names a table entry, selects what the handler
// does, and is the widget name that MenuBar::find looks up. EventLog turns events on the bus into
// strings that a test compares after it has acted. It holds a reference to the App, so a test
// creates it after the App and it goes first. The final test draws the widgets into memory and
// measures how readable their text is.
class RecordingPlatform : public MenuPlatform {
 public:
  void evaluate_script(const std::string& label, const std::string& script) override {
    scripts.push_back(label + ": " + script);
  }
  void edit(const std::string&, EditAction a) override { edits.push_back(a); }
  std::vector<std::string> scripts;
  std::vector<EditAction> edits;
};

// Every event the bus carries during a test, as "name payload".
struct EventLog {
  // Listens to each name separately and keeps the ids for the destructor. The callback captures
  // this, so the log must stay where it was built while it listens. A payload is stored as dumped
  // JSON: no payload reads "menu_quit null", and a string keeps its quotes, as in menu_open_tab
  // "games".
  explicit EventLog(App& app, std::vector<std::string> names) : app(app) {
    for (auto& n : names)
      ids.push_back(app.events().listen(n, [this, n](const json& p) {
        std::lock_guard lk(mu);
        seen.push_back(n + " " + p.dump());
      }));
  }
  // Stops listening before the members are destroyed, since the callbacks write to seen and lock
  // mu. The App must still exist here.
  ~EventLog() {
    for (auto id : ids) app.events().unlisten(id);
  }
  // Empties the log as it answers, so a call returns just what arrived since the previous one and
  // a test can tie events to a single action.
  std::vector<std::string> take() {
    std::lock_guard lk(mu);
    return std::exchange(seen, {});
  }
  App& app;
  std::vector<EventLog*> dummy;
  std::vector<EventBus::ListenerId> ids;
  std::mutex mu;
  std::vector<std::string> seen;
};

// The log hears exact names, so an event that is not listed here goes unnoticed. Names such as
// menu_reload and menu_open_tutorials are listed although no test expects them: if the handler
// emitted one, the comparison with an empty list would fail. Add a new menu event here before
// testing it.
const std::vector<std::string> kMenuEvents = {
    "menu_file_open", "menu_file_save", "menu_file_export", "menu_file_new", "remote_command_toggle_blackout",
    "remote_command_toggle_clear", "menu_open_tab", "menu_import_powerpoint", "menu_toggle_voice_mode",
    "menu_open_voice_settings", "menu_toggle_main_window", "menu_toggle_stage_window",
    "menu_toggle_lowerthird_window", "menu_view_active_terminals", "menu_open_settings", "menu_trigger_game",
    "menu_reset_zoom", "menu_zoom_in", "menu_zoom_out", "menu_toggle_fullscreen", "menu_check_updates",
    "menu_open_about", "menu_quit", "menu_open_tab_xyz", "menu_reload", "menu_force_reload", "menu_open_tutorials",
    "menu_trigger_game_chess"};

// A TestApp whose window thread has surely started: QueueMainThread::run
// clears an earlier quit(), so a TestApp torn down at once could hang.
struct StartedApp : test::TestApp {
  StartedApp() { main().call([] {}); }
};

}  // namespace

TEST(Menu, TableMatchesTheMenuBar) {
  auto menu = build_app_menu();
  ASSERT_TRUE(menu);
  std::vector<std::string> labels;
  for (auto& s : *menu) labels.push_back(s.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"File", "Edit", "Presentation", "Voice Mode", "Displays", "Remote",
                                              "Settings", "Games", "View", "Help"}));
  // Help is the last submenu, and quit must be the last entry in it.
  auto& help = menu->back().entries;
  EXPECT_EQ(help.back().id, "menu:quit");
  EXPECT_EQ(help.back().accelerator, "Ctrl+Q");
  EXPECT_EQ((*menu)[1].entries.size(), 7u);  // Edit: six editing actions and a separator
  // Counts entries of kind item across all submenus; other kinds, such as separators, do not add
  // to it. Adding or removing an item means changing the total below.
  int items = 0;
  for (auto& s : *menu)
    for (auto& e : s.entries) items += e.kind == MenuEntry::Kind::item;
  EXPECT_EQ(items, 33);
}

// Letters come back in lower case even with Shift, and signs come back by key name. In
// "CmdOrCtrl++" the first plus separates and the second is the key, so the result is Ctrl with
// "plus".
TEST(Menu, AcceleratorsParse) {
  struct Case {
    const char* text;
    bool ctrl, alt, shift;
    const char* key;
  } cases[] = {{"CmdOrCtrl+O", true, false, false, "o"},       {"CmdOrCtrl+Shift+R", true, false, true, "r"},
               {"CmdOrCtrl+Alt+V", true, true, false, "v"},    {"CmdOrCtrl++", true, false, false, "plus"},
               {"CmdOrCtrl+-", true, false, false, "minus"},   {"CmdOrCtrl+0", true, false, false, "0"},
               {"Ctrl+Q", true, false, false, "q"}};
  for (auto& c : cases) {
    auto a = parse_accelerator(c.text);
    ASSERT_TRUE(a) << c.text;
    EXPECT_EQ(a->ctrl, c.ctrl) << c.text;
    EXPECT_EQ(a->alt, c.alt) << c.text;
    EXPECT_EQ(a->shift, c.shift) << c.text;
    EXPECT_EQ(a->key, c.key) << c.text;
  }
  // An unknown modifier makes the whole text invalid; it is not dropped to leave a bare Q.
  EXPECT_FALSE(parse_accelerator("Hyper+Q"));
  EXPECT_FALSE(parse_accelerator(""));
}

namespace {

// A key label of the console's shortcut table in the menu's accelerator notation:
// "Ctrl / ⌘ + Shift + D" is "CmdOrCtrl+Shift+D"; a label without "+" is the bare key.
std::string as_accelerator(const std::string& label) {
  // Splits at " + " with its spaces, so a plus that is itself the key survives: "Ctrl / ⌘ + +"
  // gives the parts "Ctrl / ⌘" and "+", and these join to "CmdOrCtrl++". The last part has no
  // separator after it, which ends the loop.
  std::string out;
  std::size_t at = 0;
  while (true) {
    auto next = label.find(" + ", at);
    std::string part = label.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (part == "Ctrl / ⌘") part = "CmdOrCtrl";
    out += (out.empty() ? "" : "+") + part;
    if (next == std::string::npos) break;
    // Steps over the three characters of " + ".
    at = next + 3;
  }
  return out;
}

// "Ctrl+Q" and "CmdOrCtrl+Q" name the same keys here.
std::string same_keys(std::string accel) {
  // Cuts the five characters of "Ctrl+" and puts the other prefix in their place: "Ctrl+Q" becomes
  // "CmdOrCtrl+Q". Text that already starts with "CmdOrCtrl+" does not match and passes through
  // unchanged.
  if (accel.starts_with("Ctrl+")) accel = "CmdOrCtrl+" + accel.substr(5);
  return accel;
}

struct MenuItem {
  std::string id, accelerator;
};

// Flattens the submenus into one list in menu order. The strings are copied because the menu they
// come from ends with this function.
std::vector<MenuItem> menu_items() {
  std::vector<MenuItem> items;
  auto menu = build_app_menu();
  for (auto& sub : *menu)
    for (auto& e : sub.entries)
      if (e.kind == MenuEntry::Kind::item) items.push_back({e.id, e.accelerator});
  return items;
}

// The output windows' rows of the shortcut table, as the page makes them from the windows' table.
json output_window_shortcuts() {
  json rows = json::array();
  // Each row gets the same fields as a row in the JSON file (keys, action, menu), so the test can
  // read both kinds in one loop. The second key is added only where the output has one.
  for (const auto& k : output::kOutputs) {
    json keys = json::array({std::string("Ctrl / ⌘ + ") + k.shortcut.key});
    if (!k.shortcut.also.empty()) keys.push_back(k.shortcut.also);
    rows.push_back({{"keys", keys}, {"action", k.shortcut.action}, {"menu", output::output_menu_item(k.type)}});
  }
  return rows;
}

}  // namespace

// The console's shortcut table (the one the settings dialog shows) and the menu's accelerators
// tell the same story: an item that does what a shortcut does shows that shortcut's keys, no
// accelerator takes keys a shortcut gives to something else, and keys the page acts on itself
// are shown by the menu but left to the page.
TEST(Menu, AcceleratorsAgreeWithTheShortcutReference) {
  // Read from the source tree, so the test checks the very file the page is built from and needs
  // no installed resources.
  std::ifstream in(std::string(KIVO_SOURCE_DIR) + "/ui/src/core/shortcuts.json");
  ASSERT_TRUE(in) << "the shortcut table is missing";
  json table = json::parse(in);
  std::map<std::string, std::vector<std::string>> by_keys;  // accelerator -> what the shortcuts do with it
  std::map<std::string, std::vector<std::string>> menu_keys;  // menu item -> the keys of its shortcut
  // A group marked outputWindows takes its rows from the code, any other group from the file. The
  // conditional yields a json value of its own, which the range-for keeps alive for the whole
  // loop.
  for (auto& group : table.at("groups"))
    for (auto& row : group.value("outputWindows", false) ? output_window_shortcuts() : group.at("shortcuts")) {
      // Empty when no menu item does the same thing, which makes the shortcut the page's alone.
      std::string does = row.value("menu", std::string{});
      for (auto& key : row.at("keys")) {
        auto accel = as_accelerator(key.get<std::string>());
        // The "page: " prefix keeps such an entry from equalling a menu id, so a menu item that
        // shows these keys fails the search further down. One accelerator can collect several
        // entries.
        by_keys[accel].push_back(does.empty() ? "page: " + row.at("action").get<std::string>() : does);
        if (!does.empty()) menu_keys[does].push_back(accel);
      }
    }
  auto items = menu_items();
  std::set<std::string> ids;
  for (auto& item : items) {
    ids.insert(item.id);
    // An item without keys cannot clash with anything. If the shortcut table gives it keys, the
    // loop over menu_keys still reports it.
    if (item.accelerator.empty()) continue;
    auto accel = same_keys(item.accelerator);
    auto hit = by_keys.find(accel);
    // No shortcut of the page uses these keys, so the menu has to act on them; leaving them to the
    // page would make them do nothing.
    if (hit == by_keys.end()) {
      EXPECT_FALSE(accelerator_left_to_page(item.accelerator)) << item.id << ": no shortcut of the page uses " << accel;
      continue;
    }
    // A key the page uses goes to the page (it alone knows, say, whether the browser is live),
    // and the menu may show it only on an item that does what one of those shortcuts does.
    EXPECT_TRUE(accelerator_left_to_page(item.accelerator)) << item.id << ": the page acts on " << accel << " itself";
    EXPECT_NE(std::find(hit->second.begin(), hit->second.end(), item.id), hit->second.end())
        << accel << " is the shortcut for \"" << hit->second.front() << "\", the menu gives it to " << item.id;
  }
  // The opposite direction: starting from the shortcuts, each menu item they name must exist and
  // show one of their keys. With several keys for one item, any of them will do.
  for (auto& [id, keys] : menu_keys) {
    // Must stop the test here, because the search below would otherwise end at items.end() and be
    // dereferenced.
    ASSERT_TRUE(ids.contains(id)) << "the shortcut table names a menu item that does not exist: " << id;
    auto item = std::find_if(items.begin(), items.end(), [&](auto& i) { return i.id == id; });
    EXPECT_NE(std::find(keys.begin(), keys.end(), same_keys(item->accelerator)), keys.end())
        << id << " shows " << (item->accelerator.empty() ? "no keys" : item->accelerator) << ", its shortcut is "
        << keys.front();
  }
}

TEST(Menu, HandlerEmitsAndActs) {
  StartedApp t;
  FakeHost host;
  host.add("main", true);
  RecordingPlatform platform;
  EventLog events(t.app(), kMenuEvents);
  // Removes a value inherited from the caller's environment, so the tutorials case runs on the
  // handler's default address. Only its ending is checked.
  unsetenv("VITE_LANDING_URL");

  // An id with a known tab or game sends the general event with the name as payload:
  // "menu:open-tab-games" gives menu_open_tab with "games". An unknown one becomes an event name
  // of its own, with colons and dashes turned into underscores: "menu:trigger-game:chess" gives
  // menu_trigger_game_chess.
  struct Case {
    const char* id;
    std::vector<std::string> events;
  } cases[] = {
      {"menu:file-open", {"menu_file_open null"}},
      {"menu:file-export", {"menu_file_export null"}},
      {"remote:command:toggle-blackout", {"remote_command_toggle_blackout null"}},
      {"remote:command:toggle-clear", {"remote_command_toggle_clear null"}},
      {"menu:open-tab-games", {"menu_open_tab \"games\""}},
      {"menu:open-tab-browser", {"menu_open_tab \"browser\""}},
      {"menu:open-tab-xyz", {"menu_open_tab_xyz null"}},
      {"menu:trigger-game:tug-of-war", {"menu_trigger_game \"game:tug-of-war\""}},
      {"menu:trigger-game:animal-sounds", {"menu_trigger_game \"game:animal-sounds\""}},
      {"menu:trigger-game:chess", {"menu_trigger_game_chess null"}},
      {"menu:reload", {}},
      {"menu:force-reload", {}},
      {"menu:open-tutorials", {}},
      {"menu:has space", {}},
      {"menu:zoom-in", {"menu_zoom_in null"}},
      {"menu:toggle-fullscreen", {"menu_toggle_fullscreen null"}},
      {"menu:quit", {"menu_quit null"}},
  };
  // The cases share one host, so their effects add up for the checks after the loop: two reload
  // scripts, one opened address, one zoom step, one fullscreen toggle and one quit.
  for (auto& c : cases) {
    handle_menu_event(t.app(), &host, &platform, c.id);
    EXPECT_EQ(events.take(), c.events) << c.id;
  }
  EXPECT_EQ(platform.scripts, (std::vector<std::string>{"main: location.reload()", "main: location.reload(true)"}));
  // Guards the index below, and shows that no other case opened an address.
  ASSERT_EQ(host.urls.size(), 1u);
  EXPECT_TRUE(host.urls[0].ends_with("/tutorials"));
  EXPECT_EQ(host.window("main")->zoom, 1.1);
  EXPECT_TRUE(host.window("main")->fullscreen);
  // The fake host counts the request, so the test goes on running after a quit.
  EXPECT_EQ(host.quits, 1);
}

TEST(Menu, ZoomStaysInRangeAndResets) {
  StartedApp t;
  FakeHost host;
  host.add("main", true);
  // Forty steps go far past the limit, so a missing clamp would show as a value beyond kZoomMax.
  // Zooming needs no platform, hence the null pointer.
  for (int i = 0; i < 40; ++i) handle_menu_event(t.app(), &host, nullptr, "menu:zoom-in");
  EXPECT_DOUBLE_EQ(host.window("main")->zoom, kZoomMax);
  for (int i = 0; i < 40; ++i) handle_menu_event(t.app(), &host, nullptr, "menu:zoom-out");
  EXPECT_DOUBLE_EQ(host.window("main")->zoom, kZoomMin);
  // Starts from the lower limit, so a reset that did nothing would be seen.
  handle_menu_event(t.app(), &host, nullptr, "menu:reset-zoom");
  EXPECT_DOUBLE_EQ(host.window("main")->zoom, 1.0);
}

TEST(Menu, ReloadWithoutConsoleDoesNothing) {
  StartedApp t;
  FakeHost host;
  // Another window is open but not "main". A reload must not fall back to it, and with a null
  // host, as in the second call, it must do nothing either.
  host.add("projection-main", true);
  RecordingPlatform platform;
  handle_menu_event(t.app(), &host, &platform, "menu:reload");
  handle_menu_event(t.app(), nullptr, &platform, "menu:force-reload");
  EXPECT_TRUE(platform.scripts.empty());
}

TEST(Menu, TutorialsAddressFollowsTheEnvironment) {
  StartedApp t;
  FakeHost host;
  RecordingPlatform platform;
  // The path is appended to the value as it stands, so a trailing slash in the variable leads to
  // two slashes in the expected address.
  setenv("VITE_LANDING_URL", "https://example.test/", 1);
  handle_menu_event(t.app(), &host, &platform, "menu:open-tutorials");
  setenv("VITE_LANDING_URL", "https://example.test", 1);
  handle_menu_event(t.app(), &host, &platform, "menu:open-tutorials");
  // Not a web address: never handed to the desktop.
  for (const char* bad : {"", "file:///etc", "mailto:team@example.test?x="}) {
    setenv("VITE_LANDING_URL", bad, 1);
    handle_menu_event(t.app(), &host, &platform, "menu:open-tutorials");
  }
  // The environment belongs to the whole process; a value left behind would reach the tests that
  // run later.
  unsetenv("VITE_LANDING_URL");
  EXPECT_EQ(host.urls, (std::vector<std::string>{"https://example.test//tutorials", "https://example.test/tutorials"}));
}

// The real GTK menu bar, under a private Xvfb.
class MenuBar : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::gtk_available()) << "no X display for GTK";
    // The App keeps using this window thread, so it is created first and, as the earlier member,
    // destroyed last.
    main_ = std::make_unique<test::GlibMainThread>();
    AppPaths p;
    p.app_data = dir_ / "data";
    p.documents = dir_ / "docs";
    app_ = std::make_unique<App>(p, *main_, 2);
    host_.add("main", true, true);
  }
  // Ends the App while host_ still exists. Left to member order, host_ would go first because it
  // is declared after app_.
  void TearDown() override { app_.reset(); }

  // Searches depth first and returns the first widget with this name, or null.
  GtkWidget* find(GtkWidget* w, const std::string& name) {
    if (gtk_widget_get_name(w) == name) return w;
    if (GTK_IS_MENU_ITEM(w)) {
      // A submenu is attached to its item and is not among the container's children, so it has to
      // be followed separately. Without this step only the titles on the bar would be found.
      if (auto* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)))
        if (auto* hit = find(sub, name)) return hit;
    }
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GtkWidget* found = nullptr;
    GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* l = kids; l && !found; l = l->next) found = find(GTK_WIDGET(l->data), name);
    // Frees the list alone; the widgets still belong to their container.
    g_list_free(kids);
    return found;
  }
  GtkWidget* window() { return host_.gtk("main"); }
  // Activates the accelerator directly on the window, without a key event from the X server. False
  // means that no accelerator took the keys.
  bool press(guint key, GdkModifierType mods) { return gtk_accel_groups_activate(G_OBJECT(window()), key, mods); }

  test::TempDir dir_;
  std::unique_ptr<test::GlibMainThread> main_;
  std::unique_ptr<App> app_;
  FakeHost host_;
};

TEST_F(MenuBar, SitsAboveThePageAndItsItemsEmitTheirEvents) {
  auto menu = build_app_menu();
  ASSERT_TRUE(host::install_app_menu(*app_, host_, *menu));
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window()));
  ASSERT_TRUE(GTK_IS_BOX(box));
  GList* kids = gtk_container_get_children(GTK_CONTAINER(box));
  // Must hold before the second child is read through kids->next.
  ASSERT_EQ(g_list_length(kids), 2u);
  EXPECT_TRUE(GTK_IS_MENU_BAR(kids->data));
  EXPECT_TRUE(GTK_IS_LABEL(kids->next->data));  // the page stays below the bar
  g_list_free(kids);

  EventLog events(*app_, kMenuEvents);
  for (const char* id : {"menu:file-open", "menu:open-tab-powerpoint", "menu:trigger-game:live-poll",
                         "remote:command:toggle-clear"}) {
    GtkWidget* item = find(window(), id);
    ASSERT_NE(item, nullptr) << id;
    // Runs the item's handler before it returns, so the events can be compared without running the
    // main loop.
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
  }
  EXPECT_EQ(events.take(), (std::vector<std::string>{"menu_file_open null", "menu_open_tab \"powerpoint\"",
                                                     "menu_trigger_game \"game:live-poll\"",
                                                     "remote_command_toggle_clear null"}));
}

TEST_F(MenuBar, AcceleratorsActExceptThoseThePageOwns) {
  ASSERT_TRUE(host::install_app_menu(*app_, host_, *build_app_menu()));
  // Accelerators work while the console window is on screen.
  gtk_widget_show(window());
  // The window becomes mapped while the main loop runs, so showing it alone is not enough.
  ASSERT_TRUE(test::pump_until([&] { return gtk_widget_get_mapped(window()); }));
  EventLog events(*app_, kMenuEvents);
  EXPECT_TRUE(press(GDK_KEY_k, GDK_CONTROL_MASK));
  EXPECT_TRUE(press(GDK_KEY_v, GdkModifierType(GDK_CONTROL_MASK | GDK_MOD1_MASK)));
  EXPECT_TRUE(press(GDK_KEY_plus, GDK_CONTROL_MASK));
  // On many keyboards plus is Shift with the equals key, so Ctrl with the bare key must zoom in
  // too.
  EXPECT_TRUE(press(GDK_KEY_equal, GDK_CONTROL_MASK));
  // The output keys go to the console page's own keyboard handling; Ctrl+R is the browser's.
  for (guint key : {GDK_KEY_p, GDK_KEY_s, GDK_KEY_l, GDK_KEY_r}) EXPECT_FALSE(press(key, GDK_CONTROL_MASK)) << key;
  EXPECT_EQ(events.take(), (std::vector<std::string>{"menu_file_export null", "menu_toggle_voice_mode null",
                                                     "menu_zoom_in null", "menu_zoom_in null"}));
  // Two steps up from 1.0. Adding 0.1 twice does not give exactly 1.2 in floating point, so the
  // comparison has to allow for rounding.
  EXPECT_DOUBLE_EQ(host_.window("main")->zoom, 1.2);

  EXPECT_TRUE(press(GDK_KEY_q, GDK_CONTROL_MASK));
  EXPECT_EQ(events.take(), std::vector<std::string>{"menu_quit null"});
  EXPECT_EQ(host_.quits, 1);
}

TEST_F(MenuBar, NeedsTheConsoleWindow) {
  // The label is known to this host but has no GTK widget behind it, so there is nothing to put a
  // bar in and the installation must answer false.
  FakeHost bare;
  bare.add("main", false);  // no native window
  EXPECT_FALSE(host::install_app_menu(*app_, bare, *build_app_menu()));
}

namespace {

// WCAG contrast of two colours (0..1 channels).
double luminance(double r, double g, double b) {
  // Undoes the gamma curve of a channel, since the weights below apply to linear light.
  auto lin = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
// The order of the arguments does not matter. White on black gives (1 + 0.05) / (0 + 0.05) = 21,
// and equal luminances give 1.
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

struct Rendering {
  // Both fields start at the end from which they can only get worse or better: alpha is lowered by
  // std::min, contrast raised by std::max.
  double min_alpha = 1.0;
  double text_contrast = 1.0;  // of the pixel farthest from the ground
};

// Draws the widget as it is on screen, over the console window's own dark
// ground, and reads back its most common colour (the ground) and the pixel
// that stands out most from it (text).
Rendering render(GtkWidget* w) {
  // The widget must be laid out already, which is why callers wait until it is mapped. The search
  // for the ground below needs at least one pixel.
  int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  // A new surface is fully transparent, so a pixel the widget does not paint keeps alpha 0 and
  // shows up in min_alpha.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(w, cr);
  cairo_destroy(cr);
  // Pending drawing must reach the memory before the bytes are read directly.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // A row may be longer than width * 4 bytes, so rows are found by the stride.
  int stride = cairo_image_surface_get_stride(surface);
  std::map<std::uint32_t, int> counts;
  Rendering out;
  std::vector<double> lum;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint32_t px;
      // The format stores a pixel as one 32-bit number in the machine's own byte order. Copying it
      // whole lets the shifts find alpha at bit 24 and red at bit 16 on any machine.
      std::memcpy(&px, data + y * stride + x * 4, 4);
      double a = ((px >> 24) & 255) / 255.0;
      out.min_alpha = std::min(out.min_alpha, a);
      // Premultiplied: the window's 030208 shows through what is not opaque.
      auto over = [&](int shift, double ground) { return ((px >> shift) & 255) / 255.0 + (1 - a) * ground; };
      // Red, green and blue in turn, each with its share of the window's ground. With alpha 0 the
      // red channel is 0 + 1 * 3/255, the ground itself; with alpha 1 the ground drops out.
      double l = luminance(over(16, 3 / 255.0), over(8, 2 / 255.0), over(0, 8 / 255.0));
      lum.push_back(l);
      // Luminance becomes a whole number so that equal pixels share a key; 0.25 is counted under
      // 250000.
      counts[static_cast<std::uint32_t>(l * 1e6)]++;
    }
  cairo_surface_destroy(surface);
  // The ground is the luminance counted most often, which holds as long as the text covers less
  // area than what lies behind it.
  auto ground = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
  double g = ground->first / 1e6;
  // Smoothed letter edges lie between text and ground, so the largest contrast comes from the
  // fully coloured pixels.
  for (double l : lum) out.text_contrast = std::max(out.text_contrast, contrast(l, g));
  return out;
}

}  // namespace

TEST_F(MenuBar, TheBarAndItsMenusAreReadableOnTheConsole) {
  ASSERT_TRUE(host::install_app_menu(*app_, host_, *build_app_menu()));
  gtk_widget_show(window());
  ASSERT_TRUE(test::pump_until([&] { return gtk_widget_get_mapped(window()); }));
  GtkWidget* bar = find(window(), "kivo-menu-bar");
  ASSERT_NE(bar, nullptr);
  auto on_bar = render(bar);
  EXPECT_EQ(on_bar.min_alpha, 1.0) << "the bar has a ground of its own";
  // 4.5 is the WCAG minimum for text of normal size.
  EXPECT_GE(on_bar.text_contrast, 4.5);

  GtkWidget* file = find(window(), "file");
  ASSERT_NE(file, nullptr);
  GtkWidget* list = gtk_menu_item_get_submenu(GTK_MENU_ITEM(file));
  // Selecting the title opens its submenu as a click would. The submenu has no useful size or
  // drawing until it is mapped.
  gtk_menu_shell_select_item(GTK_MENU_SHELL(bar), file);
  ASSERT_TRUE(test::pump_until([&] { return gtk_widget_get_mapped(list); }));
  auto in_menu = render(list);
  EXPECT_EQ(in_menu.min_alpha, 1.0) << "every item has its ground before it is hovered";
  EXPECT_GE(in_menu.text_contrast, 4.5);
  // Each item's own text colour against the menu's ground.
  GdkRGBA ground, text;
  // The colours are read for the widget's current state, since a theme can set different ones for,
  // say, disabled items.
  GtkStyleContext* menu_style = gtk_widget_get_style_context(list);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_get_background_color(menu_style, gtk_style_context_get_state(menu_style), &ground);
  G_GNUC_END_IGNORE_DEPRECATIONS
  GList* items = gtk_container_get_children(GTK_CONTAINER(list));
  // The picture above yields only the strongest contrast in the menu, so one clear label could
  // hide a faint one. This loop checks each label by itself.
  for (GList* l = items; l; l = l->next) {
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(l->data));
    // A separator has no child and so no text to check.
    if (!label) continue;
    GtkStyleContext* sc = gtk_widget_get_style_context(label);
    gtk_style_context_get_color(sc, gtk_style_context_get_state(sc), &text);
    EXPECT_GE(contrast(luminance(text.red, text.green, text.blue), luminance(ground.red, ground.green, ground.blue)), 4.5)
        << gtk_label_get_text(GTK_LABEL(label));
  }
  g_list_free(items);
  // Closes the menu again, so that no open popup is left when the fixture is torn down.
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar));
}
