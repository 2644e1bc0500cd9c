#include "app/setup.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/background.hpp"
#include "app/leftovers.hpp"
#include "app/menu.hpp"
#include "core/clock.hpp"
#include "core/database_state.hpp"
#include "core/log.hpp"
#include "db/database.hpp"
#include "keys/key_store.hpp"
#include "platform/library_paths.hpp"
#include "platform/temp_folders.hpp"
#include "session/package.hpp"
#include "session/import.hpp"

namespace kivo {
using namespace std::chrono_literals;

void fatal_startup(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  // Other threads may be running; skip static destructors.
  std::_Exit(101);
}

Result<void> prepare_core_state(App& app) {
  // A session import that a crash cut short is finished or undone before the folders are made.
  session::recover_library_swap(platform::library_paths(app).library);
  // So is whatever else a killed run left: folders, files, programs, an update swap.
  sweep_leftovers(app);
  if (auto r = platform::create_library_folders(platform::library_paths(app)); !r)
    return fail("Failed to initialize Kivo Library directories: " + r.error());
  media_player_dir(app);
  auto state = db::open_database_state(app.paths());
  if (!state) return fail("Failed to initialize database: " + state.error());
  app.manage<DatabaseState>(std::move(*state));
  // API keys an earlier version kept in the settings record go to the key store,
  // and so does any key a page writes into the record from now on.
  if (auto moved = keys::move_settings_keys(app); !moved)
    log::warn("setup", "[Keys] the keys of the settings record could not be moved to the key store: {}", moved.error());
  keys::keep_keys_out_of_settings(app);
  return {};
}

void start_ready_fallback(App& app, WindowHost& host) {
  App* a = &app;
  WindowHost* h = &host;
  app.runtime().after(Clock::scaled(20s), [a, h] {
    // The visibility query and the hand-over run on the window thread.
    a->post([a, h] {
      auto visible = h->is_visible(kMainLabel);
      if (!visible || *visible) return;
      log::warn("setup", "Frontend never emitted 'ready'; showing main window via fallback");
      on_frontend_ready(*a, *h);
    });
  });
}

Result<void> run_setup_hook(App& app, WindowHost& host, const MenuInstaller& install_menu) {
  // 1-2: the native menu.
  auto menu = build_app_menu();
  if (!menu) return fail(menu.error());
  if (!install_menu) return fail("this window host has no native menu");
  if (auto r = install_menu(app, host, *menu); !r) return r;

  // 3-6: folders, media player folder, database and its shared state.
  if (auto r = prepare_core_state(app); !r) fatal_startup(r.error());

  // 7: Bible seed, on a thread of its own.
  spawn_bible_seed(app);

  // 8: both start windows must exist.
  if (!host.exists(kSplashLabel)) fatal_startup("Failed to find the splash window \"splashscreen\"");
  if (!host.exists(kMainLabel)) fatal_startup("Failed to find the console window \"main\"");

  // 9-14.
  fit_main_window_to_work_area(app, host);
  start_remote_server(app);
  start_update_check_job(app);
  start_bible_check_job(app);
  start_media_cleanup_job(app);
  start_display_watcher(app);

  // 15: one-shot hand-over on the console's `ready`.
  App* a = &app;
  WindowHost* h = &host;
  app.events().once(
      "ready",
      [a, h](const json&) {
        if (a->main_thread().is_current()) on_frontend_ready(*a, *h);
        else a->post([a, h] { on_frontend_ready(*a, *h); });
      },
      std::string(kMainLabel));

  // 16: the fallback.
  start_ready_fallback(app, host);
  return {};
}

}  // namespace kivo
