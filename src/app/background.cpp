#include "app/background.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "app/fit.hpp"
#include "bible_cloud/install.hpp"
#include "app/setup.hpp"
#include "bible_seed/seed_run.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "media/cleanup.hpp"
#include "media/folders.hpp"
#include "platform/library_paths.hpp"

namespace kivo {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path media_player_dir(App& app) { return media::media_player_dir(app); }

void spawn_bible_seed(App& app) { bible_seed::spawn_bible_seed(app); }

// Not built yet; each is replaced by its subsystem's entry point.
void start_remote_server(App&) {}
void start_update_check_job(App&) {}
void start_display_watcher(App&) {}

void start_bible_check_job(App& app) { bible_cloud::start_bible_check_job(app); }
void start_media_cleanup_job(App& app) { media::start_media_cleanup_job(app); }

void fit_main_window_to_work_area(App&, WindowHost& host) {
  if (!host.exists(kMainLabel)) return;
  if (window_is_maximized(host, kMainLabel)) {
    log::info("window", "[FitWorkArea] maximized — OS already constrains it to the work area; leaving alone");
    return;
  }
  auto outer = host.bounds(kMainLabel);
  auto monitor = host.monitor_of(kMainLabel);
  if (!outer || !monitor) return;
  auto deco = window_decoration_size(host, kMainLabel);
  if (auto fitted = fitted_bounds(*outer, monitor->work_area, monitor->scale, deco)) {
    log::debug("window", "[FitWorkArea] {}x{}+{}+{} -> {}x{}+{}+{}", outer->width, outer->height, outer->x, outer->y,
               fitted->width, fitted->height, fitted->x, fitted->y);
    host.set_bounds(kMainLabel, *fitted);
  }
}

void refit_main_window_later(App& app, WindowHost& host) {
  // 250 ms, then 750 ms more, then 1500 ms more: fits at ~0.25 s, 1 s, 2.5 s.
  auto& rt = app.runtime();
  App* a = &app;
  WindowHost* h = &host;
  auto fit = [a, h] { a->post([a, h] { fit_main_window_to_work_area(*a, *h); }); };
  rt.after(Clock::scaled(250ms), [a, fit] {
    fit();
    a->runtime().after(Clock::scaled(750ms), [a, fit] {
      fit();
      a->runtime().after(Clock::scaled(1500ms), [fit] { fit(); });
    });
  });
}

void on_frontend_ready(App& app, WindowHost& host) {
  log::info("setup", "[Startup] handing the screen over to the console window");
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
