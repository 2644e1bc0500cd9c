#pragma once
// The native menu bar of the console window on GTK 3, built from the menu's data.
#include "app/menu.hpp"

namespace kivo::host {

// Builds the menu bar on the console window "main" and wires its items and
// accelerators to handle_menu_event. Fails when there is no console window.
Result<void> install_app_menu(App& app, WindowHost& host, const AppMenu& menu);

}  // namespace kivo::host
