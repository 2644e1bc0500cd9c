/*
 * Holds the application menu as data and acts on a chosen item. build_app_menu makes the submenus
 * from fixed entries plus the output and game tables, and the item ids in them are what
 * handle_menu_event works on. It treats reload and tutorials separately; for other ids it has
 * menu_event derive the application event, emits it, and then performs a native action on the host
 * if the item has one. Outside tabs and games the event name is derived from the id, so renaming
 * an id renames its event.
 */
#include "app/menu.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/log.hpp"
#include "core/url_policy.hpp"
#include "output/outputs.hpp"

namespace kivo {

namespace {

// The label comes first here while MenuEntry holds the id first; all are strings, so swapped
// arguments would still compile.
MenuEntry item(std::string label, std::string id, std::string accel = {}) {
  return MenuEntry{MenuEntry::Kind::item, std::move(id), std::move(label), std::move(accel)};
}
MenuEntry separator() { return MenuEntry{MenuEntry::Kind::separator}; }
MenuEntry edit(std::string label, EditAction a) {
  return MenuEntry{MenuEntry::Kind::edit, {}, std::move(label), {}, a};
}

constexpr const char* kDefaultLanding = "https://kivodex.app";

struct Choice {
  std::string_view id;
  std::string_view payload;
};
// These ids share the menu_open_tab event and are told apart by payload. An id missing here would
// fall through to the naming rule and emit, for instance, menu_open_tab_browser with a null
// payload.
constexpr Choice kTabs[] = {{"menu:open-tab-browser", "browser"},
                            {"menu:open-tab-overlays", "overlays"},
                            {"menu:open-tab-powerpoint", "powerpoint"},
                            {"menu:open-tab-games", "games"}};
// The Games submenu's games: the item id is "menu:trigger-game:" + key, the event's game id "game:" + key.
// The pages' games catalogue lists the same games in the same order (a page test compares them).
struct GameChoice {
  std::string_view key;
  std::string_view label;
};
constexpr GameChoice kGames[] = {{"tug-of-war", "Dora Vazoradav (Tug of War)"},
                                 {"bible-trivia", "Bible Trivia"},
                                 {"live-poll", "Live Poll"},
                                 {"guess-the-word", "Guess the Word"},
                                 {"animal-sounds", "Animal Sounds"}};
constexpr std::string_view kGamePrefix = "menu:trigger-game:";

// Exceptions stop here and are logged, so a failed emit does not keep handle_menu_event from going
// on to quit, zoom or fullscreen.
void emit(App& app, std::string_view name, const json& payload) {
  try {
    app.events().emit(name, payload);
  } catch (const std::exception&) {
    log::dropped("menu", fmt::format("[Menu] Emitting {}", name));
  }
}


}  // namespace

Result<AppMenu> build_app_menu() {
  AppMenu m;
  m.push_back({"file", "File",
               {item("Open…", "menu:file-open", "CmdOrCtrl+O"), item("Save", "menu:file-save"),
                item("Export…", "menu:file-export", "CmdOrCtrl+K")}});
  m.push_back({"edit", "Edit",
               {edit("Undo", EditAction::undo), edit("Redo", EditAction::redo), separator(),
                edit("Cut", EditAction::cut), edit("Copy", EditAction::copy), edit("Paste", EditAction::paste),
                edit("Select All", EditAction::select_all)}});
  // The two ids starting with remote: become remote_command_toggle_blackout and
  // remote_command_toggle_clear by the naming rule, the form the event table gives phone commands.
  m.push_back({"presentation", "Presentation",
               {item("New Service", "menu:file-new", "CmdOrCtrl+N"), separator(),
                item("Blackout Screen", "remote:command:toggle-blackout"),
                item("Clear All Text", "remote:command:toggle-clear"), separator(),
                item("Show Web Browser", "menu:open-tab-browser"),
                item("Manage Speaker Overlays", "menu:open-tab-overlays"), separator(),
                item("Import PowerPoint…", "menu:import-powerpoint"),
                item("Show PowerPoint Slides", "menu:open-tab-powerpoint")}});
  m.push_back({"voice", "Voice Mode",
               {item("Enter / Exit Voice Mode", "menu:toggle-voice-mode", "CmdOrCtrl+Alt+V"), separator(),
                item("Voice Settings…", "menu:open-voice-settings")}});
  Submenu displays{"displays", "Displays", {}};
  // Display items come from the same kOutputs table that the event table loops over, so a new
  // output gets its item and its event together.
  for (const auto& k : output::kOutputs)
    displays.entries.push_back(item(std::string(k.menu), output::output_menu_item(k.type), output::output_accelerator(k)));
  m.push_back(std::move(displays));
  m.push_back({"remote", "Remote", {item("Active Remote Devices", "menu:view-active-terminals")}});
  m.push_back({"settings", "Settings", {item("General Settings", "menu:open-settings")}});
  Submenu games{"games", "Games", {item("Open Games Dashboard", "menu:open-tab-games"), separator()}};
  // The id is the prefix plus the key, which menu_event takes apart again:
  // menu:trigger-game:live-poll carries game:live-poll.
  for (auto& g : kGames) games.entries.push_back(item(std::string(g.label), std::string(kGamePrefix) + std::string(g.key)));
  m.push_back(std::move(games));
  m.push_back({"view", "View",
               {item("Reload", "menu:reload"),
                item("Force Reload", "menu:force-reload", "CmdOrCtrl+Shift+R"), separator(),
                item("Reset Zoom", "menu:reset-zoom", "CmdOrCtrl+0"), item("Zoom In", "menu:zoom-in", "CmdOrCtrl++"),
                item("Zoom Out", "menu:zoom-out", "CmdOrCtrl+-"), separator(),
                item("Toggle Fullscreen", "menu:toggle-fullscreen", "CmdOrCtrl+F")}});
  m.push_back({"help", "Help",
               {item("How to Use Kivo", "menu:open-tutorials"), item("Check for Updates", "menu:check-updates"),
                separator(), item("About Kivo", "menu:open-about"), separator(),
                item("Quit", "menu:quit", "Ctrl+Q")}});
  return m;
}

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Accelerator a;
  // The key is the last part; "CmdOrCtrl++" ends in the plus key itself.
  std::string_view key;
  std::string_view mods;
  // CmdOrCtrl++ gives the key + and the modifiers CmdOrCtrl; splitting at the last plus would
  // leave an empty key.
  if (text.size() >= 2 && text.ends_with("++")) {
    key = "+";
    mods = text.substr(0, text.size() - 2);
  } else {
    auto pos = text.rfind('+');
    key = pos == std::string_view::npos ? text : text.substr(pos + 1);
    mods = pos == std::string_view::npos ? std::string_view{} : text.substr(0, pos);
  }
  // Each pass takes one name off the front. An unknown one rejects the whole accelerator rather
  // than binding the key with fewer modifiers.
  while (!mods.empty()) {
    auto pos = mods.find('+');
    auto part = mods.substr(0, pos);
    if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control" || part == "CommandOrControl") a.ctrl = true;
    else if (part == "Alt" || part == "Option") a.alt = true;
    else if (part == "Shift") a.shift = true;
    else return std::nullopt;
    mods = pos == std::string_view::npos ? std::string_view{} : mods.substr(pos + 1);
  }
  // Only plus, minus and single letters or digits are accepted, with letters lowered, so V becomes
  // v and F5 gives nullopt.
  if (key == "+") a.key = "plus";
  else if (key == "-") a.key = "minus";
  else if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])))
    a.key = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))));
  else return std::nullopt;
  return a;
}

bool accelerator_left_to_page(std::string_view text) {
  // The console keyboard switches the outputs on their keys itself (the lower
  // third's only while no web page is live); a bound menu accelerator would
  // swallow them.
  for (const auto& k : output::kOutputs)
    if (text == output::output_accelerator(k)) return true;
  return false;
}

// The variable is not checked here; the tutorials branch tests the address built from it before
// opening it.
std::string landing_page_url() {
  if (const char* v = std::getenv("VITE_LANDING_URL")) return v;
  return kDefaultLanding;
}

json describe_menu_games() {
  json out = json::array();
  auto menu = build_app_menu();
  if (!menu) return out;
  for (const auto& sub : *menu) {
    if (sub.id != "games") continue;
    for (const auto& e : sub.entries) {
      // Running each item id through menu_event lists what the handler would really emit. The
      // dashboard item drops out because its event is menu_open_tab.
      auto event = e.kind == MenuEntry::Kind::item ? menu_event(e.id) : std::nullopt;
      if (event && event->name == "menu_trigger_game") out.push_back({{"item", e.id}, {"label", e.label}, {"game", event->payload}});
    }
  }
  return out;
}

// The tab and game tables are tried before the general rule, which turns colons and hyphens into
// underscores: menu:zoom-in becomes menu_zoom_in with a null payload.
std::optional<MenuEvent> menu_event(std::string_view id) {
  if (id == "menu:reload" || id == "menu:force-reload" || id == "menu:open-tutorials") return std::nullopt;
  for (auto& t : kTabs)
    if (id == t.id) return MenuEvent{"menu_open_tab", json(std::string(t.payload))};
  if (id.starts_with(kGamePrefix)) {
    auto game = id.substr(kGamePrefix.size());
    for (auto& g : kGames)
      if (game == g.key) return MenuEvent{"menu_trigger_game", json("game:" + std::string(game))};
  }
  std::string name(id);
  std::replace(name.begin(), name.end(), ':', '_');
  std::replace(name.begin(), name.end(), '-', '_');
  return MenuEvent{std::move(name), nullptr};
}

// Application events go out before any native action, so the quit event is emitted before the host
// is told to quit.
void handle_menu_event(App& app, WindowHost* host, MenuPlatform* platform, std::string_view id) {
  const std::string main = "main";
  auto main_exists = [&] { return host && host->exists(main); };

  if (id == "menu:reload" || id == "menu:force-reload") {
    if (main_exists() && platform)
      platform->evaluate_script(main, id == "menu:reload" ? "location.reload()" : "location.reload(true)");
    return;
  }
  if (id == "menu:open-tutorials") {
    std::string url = landing_page_url() + "/tutorials";
    // The product site is a web page; anything else is never handed to the desktop.
    if (!is_web_url(url)) {
      log::warn("menu", "[Menu] refusing to open tutorials address {}", url);
      return;
    }
    if (auto ok = check_openable_url(url); !ok) {
      log::warn("menu", "[Menu] {}", ok.error());
      return;
    }
    // The callback keeps its own copy of url, so it does not depend on this function still
    // running.
    if (host) host->open_url(url, [url](Result<void> r) {
      if (!r) log::warn("menu", "[Menu] could not open {}: {}", url, r.error());
    });
    return;
  }
  auto event = menu_event(id);
  if (!event) return;
  emit(app, event->name, event->payload);
  if (event->name == "menu_open_tab" || event->name == "menu_trigger_game") return;

  // Items that also act natively on the console window.
  if (id == "menu:quit") {
    if (host) host->quit();
    return;
  }
  // Past this point host is not null, since main_exists tests it, so the calls below need no check
  // of their own.
  if (!main_exists()) return;
  if (id == "menu:reset-zoom") {
    host->set_zoom(main, 1.0);
  } else if (id == "menu:zoom-in" || id == "menu:zoom-out") {
    // An unreadable zoom counts as 1.0. Rounding to hundredths keeps repeated steps from gathering
    // floating-point error: 1.1 plus 0.1 comes out slightly over 1.2 and is set as 1.2. At 3.0
    // another step in gives 3.1, clamped back to 3.0.
    double z = host->zoom(main).value_or(1.0) + (id == "menu:zoom-in" ? kZoomStep : -kZoomStep);
    z = std::clamp(std::round(z * 100.0) / 100.0, kZoomMin, kZoomMax);
    host->set_zoom(main, z);
  } else if (id == "menu:toggle-fullscreen") {
    // An unknown state counts as not fullscreen, so the toggle then enters fullscreen.
    host->set_fullscreen(main, !host->is_fullscreen(main).value_or(false));
  }
}

}  // namespace kivo
