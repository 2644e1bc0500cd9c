#pragma once
// The native application menu: the menu as data and the handler of its items.
// The window host builds the native menu bar from the data (host/menu_gtk).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/result.hpp"
#include "core/window_host.hpp"

namespace kivo {

enum class EditAction { undo, redo, cut, copy, paste, select_all };

struct MenuEntry {
  enum class Kind { item, separator, edit } kind = Kind::item;
  std::string id;           // item: the channel-form id ("menu:file-open")
  std::string label;        // item and edit
  std::string accelerator;  // item: host notation ("CmdOrCtrl+O"), empty for none
  EditAction edit = EditAction::undo;
};

struct Submenu {
  std::string id;
  std::string label;
  std::vector<MenuEntry> entries;
};

using AppMenu = std::vector<Submenu>;

// The ten submenus in menu-bar order. Never fails with the static table; the
// Result is the host-facing shape.
Result<AppMenu> build_app_menu();

// A parsed accelerator: modifiers plus the key's GDK name ("o", "0", "plus", "minus").
struct Accelerator {
  bool ctrl = false, alt = false, shift = false;
  std::string key;
};
std::optional<Accelerator> parse_accelerator(std::string_view text);

// Accelerators the console page handles itself: the menu shows them but does
// not bind them, so the key press reaches the page.
bool accelerator_left_to_page(std::string_view text);

// The product web site's base address: $VITE_LANDING_URL as it is, else the built-in one.
std::string landing_page_url();

// What the handler needs beyond the window host: running a script in a
// window's page, editing actions.
class MenuPlatform {
 public:
  virtual ~MenuPlatform() = default;
  virtual void evaluate_script(const std::string& label, const std::string& script) = 0;
  virtual void edit(const std::string& label, EditAction action) = 0;
};

// The menu's event handler. Runs on the window thread. `host` and `platform`
// may be null (then the items that need them do nothing). Web links go
// through the URL policy to the host's default handler.
void handle_menu_event(App& app, WindowHost* host, MenuPlatform* platform, std::string_view id);

// The application event an item emits (its id by the event-name rule, or the
// tab or game it opens); nothing for the items that only act natively.
struct MenuEvent {
  std::string name;
  json payload;
};
std::optional<MenuEvent> menu_event(std::string_view id);

// The games the native Games menu lists, in its order, as the built menu and
// its handler have them: [{item, label, game}], `game` being the id its event
// carries. The pages' contract holds it, and the pages' games are checked against it.
json describe_menu_games();

// Builds the native menu bar on the console window from the data; the window
// host supplies it (the set-up hook calls it first).
using MenuInstaller = std::function<Result<void>(App&, WindowHost&, const AppMenu&)>;

// Zoom steps of the View menu.
inline constexpr double kZoomStep = 0.1;
inline constexpr double kZoomMin = 0.3;
inline constexpr double kZoomMax = 3.0;

}  // namespace kivo
