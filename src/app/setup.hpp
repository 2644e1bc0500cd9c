#pragma once
// The set-up hook: runs once on the window thread when the event loop has
// started, prepares what the commands need, starts the background work and
// arranges the hand-over from the splash window to the console window.
#include <expected>
#include <string>

#include "app/menu.hpp"
#include "core/app.hpp"
#include "core/result.hpp"
#include "core/window_host.hpp"

namespace kivo {

inline constexpr const char* kSplashLabel = "splashscreen";
inline constexpr const char* kMainLabel = "main";

// A start that cannot go on: the line for standard error and the log, and
// what the operator is told in the native dialog (what is wrong, where, and
// what to do about it).
struct StartupStop {
  std::string message;   // e.g. "Failed to initialize database: database or disk is full"
  std::string headline;  // e.g. "Kivodex cannot start: the disk is full."
  std::string details;
};

// Creates the library folders, the media player folder, opens the database and
// registers it as the shared DatabaseState. A plain file where a library
// folder must be, and a damaged database, are set aside and the start goes on
// (each leaves a start notice for the console); a folder that cannot be
// written or a full disk stops it. Shared by the GUI hook and the headless
// start-up.
std::expected<void, StartupStop> prepare_core_state(App& app);

// The hook. Returns an error only when the native menu cannot be built or
// installed (the caller reports "Failed to setup app: " and exits 101). Every
// other failure is fatal here: the message goes to stderr and the process
// exits with status 101. `install_menu` is the window host's menu builder.
Result<void> run_setup_hook(App& app, WindowHost& host, const MenuInstaller& install_menu);

// Writes the message to stderr and ends the process with status 101.
[[noreturn]] void fatal_startup(const std::string& message);
// The same for a stop the operator must understand: with a window host, its
// start windows are hidden and a native dialog says why before the process
// ends (status 101 all the same).
[[noreturn]] void stop_startup(const StartupStop& stop, WindowHost* host);

// The hand-over fallback: after the (scaled) 20 s, if the console window is
// still hidden, logs the warning and runs the hand-over.
void start_ready_fallback(App& app, WindowHost& host);

}  // namespace kivo
