#pragma once
// Entry points of the background work the set-up hook starts, and the
// console-window fitting used by the hand-over. Each subsystem's own work is
// started from here, so the hook stays one list of calls.
#include <filesystem>

#include "core/app.hpp"
#include "core/window_host.hpp"
#include "output/fit.hpp"

namespace kivo {

// Media player folder in the application data folder (created when missing),
// with the one-time copy out of the legacy library player folder.
std::filesystem::path media_player_dir(App& app);

// Background work, in the order the hook starts it.
void spawn_bible_seed(App& app);        // own detached thread
void start_remote_server(App& app);     // spawns its server task
void start_update_check_job(App& app);  // first after 60 s, then every 1800 s
void start_bible_check_job(App& app);   // first after 90 s, then every 1800 s
void start_media_cleanup_job(App& app); // at once, then every 3600 s
void start_display_watcher(App& app);   // every 2 s

// The hand-over: close the splash window, show and focus the console window,
// fit it, and start the re-fits. Failed window operations are skipped.
// Must run on the window thread.
void on_frontend_ready(App& app, WindowHost& host);

}  // namespace kivo
