/*
 * Passes each start call on to the subsystem that does the work, and hands the screen from the
 * splash window to the console window once the front end is ready.
 */
#include "app/background.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "bible_cloud/install.hpp"
#include "app/setup.hpp"
#include "bible_seed/seed_run.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "media/cleanup.hpp"
#include "media/folders.hpp"
#include "output/displays.hpp"
#include "platform/library_paths.hpp"
#include "remote/server.hpp"
#include "update/updater.hpp"

namespace kivo {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path media_player_dir(App& app) { return media::media_player_dir(app); }

void spawn_bible_seed(App& app) { bible_seed::spawn_bible_seed(app); }

void start_remote_server(App& app) { remote::start_remote_server(app); }

void start_update_check_job(App& app) { update::start_update_check_job(app); }

void start_bible_check_job(App& app) { bible_cloud::start_bible_check_job(app); }
void start_media_cleanup_job(App& app) { media::start_media_cleanup_job(app); }

void start_display_watcher(App& app) {
  // Without a window host no watcher is started; otherwise the app takes charge of what the start
  // call returns.
  if (WindowHost* host = app.windows()) app.manage(output::start_display_watcher(app, *host));
}

void on_frontend_ready(App& app, WindowHost& host) {
  log::info("setup", "[Startup] handing the screen over to the console window");
  // The posted job may run after this function has returned, so it holds a copy of the pointer,
  // and the host must outlive it.
  WindowHost* h = &host;
  // Posted, not waited for.
  app.post([h] {
    if (h->exists(kSplashLabel)) h->close(kSplashLabel);
  });
  if (host.exists(kMainLabel)) {
    host.show(kMainLabel);
    host.focus(kMainLabel);
  }
  fit_main_window_to_work_area(app, host);
  refit_main_window_later(app, host);
}

}  // namespace kivo
