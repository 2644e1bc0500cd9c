#include "app/setup.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "app/background.hpp"
#include "app/leftovers.hpp"
#include "app/commands.hpp"
#include "app/menu.hpp"
#include "app/start_notices.hpp"
#include "bible/markers.hpp"
#include "core/clock.hpp"
#include "core/database_state.hpp"
#include "core/log.hpp"
#include "db/database.hpp"
#include "db/recovery.hpp"
#include "keys/key_store.hpp"
#include "platform/library_paths.hpp"
#include "platform/set_aside.hpp"
#include "settings/records.hpp"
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

namespace {

namespace fs = std::filesystem;
using platform::WriteProblem;

// What the operator is told when nothing can be written where the start must write, by why:
// {folder} is that folder, {why} the system's words, {what} what the start failed to set up there.
struct StopWords {
  WriteProblem::Kind kind;
  const char* headline;
  const char* details;
};
constexpr StopWords kStopWords[] = {
    {WriteProblem::Kind::full, "Kivodex cannot start: the disk is full.",
     "There is no free space left on the disk that holds {folder} ({why}), so Kivodex cannot set up {what} there. "
     "Free some space on that disk, then start Kivodex again."},
    {WriteProblem::Kind::read_only, "Kivodex cannot start: its folder is read-only.",
     "{folder} cannot be written ({why}), and Kivodex keeps {what} there. Make the folder writable, or the disk it is on, "
     "then start Kivodex again."},
    {WriteProblem::Kind::no_access, "Kivodex cannot start: it may not write to its folder.",
     "Your user account may not write to {folder} ({why}), and Kivodex keeps {what} there. Give your account write access "
     "to the folder, then start Kivodex again."},
    {WriteProblem::Kind::missing, "Kivodex cannot start: its folder cannot be made.",
     "{folder} cannot be made ({why}), and Kivodex keeps {what} there. Check the folders above it, then start Kivodex again."},
};

// The words for a start that cannot set up `what` in `folder`: by the folder's write problem, or
// for a file that fails for another reason, its own cause.
StartupStop folder_stop(std::string message, std::string_view what, const fs::path& folder, const fs::path& file,
                        const std::optional<WriteProblem>& problem, const std::string& cause) {
  StartupStop s{std::move(message), fmt::format("Kivodex cannot start: it cannot set up {}.", what),
                fmt::format("{}: {}. Start Kivodex again once this is put right.", file.string(), cause)};
  for (const auto& w : kStopWords) {
    if (!problem || w.kind != problem->kind) continue;
    s.headline = w.headline;
    s.details = fmt::format(fmt::runtime(w.details), fmt::arg("folder", folder.string()), fmt::arg("why", problem->cause),
                            fmt::arg("what", what));
  }
  return s;
}

void note(App& app, StartNotice notice) {
  log::warn("setup", "[Startup] {}: {}", notice.title, notice.message);
  add_start_notice(app, std::move(notice));
}

bool kjv_in_place(db::Db& conn) {
  try {
    return conn.scalar_i64("SELECT 1 FROM bible_verses WHERE version = 'KJV' LIMIT 1").has_value();
  } catch (const db::DbError&) {
    return false;
  }
}

}  // namespace

std::expected<void, StartupStop> prepare_core_state(App& app) {
  const auto& library = platform::library_paths(app);
  // A session import that a crash cut short is finished or undone before the folders are made.
  session::recover_library_swap(library.library);
  // So is whatever else a killed run left: folders, files, programs, an update swap.
  sweep_leftovers(app);
  auto library_stop = [&](const std::string& error) {
    return std::unexpected(folder_stop("Failed to initialize Kivo Library directories: " + error, "its library",
                                       library.library, library.library, platform::write_problem(library.library), error));
  };
  // A file where a library folder must be goes aside, so that the folder can be made.
  auto moved = platform::set_aside_files_in_folder_places(library);
  if (!moved) return library_stop(moved.error());
  for (const auto& m : *moved) note(app, moved_aside_notice(m));
  if (auto r = platform::create_library_folders(library); !r) return library_stop(r.error());
  media_player_dir(app);

  auto opened = db::open_at_start(app.paths());
  if (!opened) {
    const auto& f = opened.error();
    return std::unexpected(folder_stop("Failed to initialize database: " + f.message, "its database", f.folder,
                                       f.folder / "kivo.db", f.write_problem, f.message));
  }
  if (opened->damaged) note(app, damaged_database_notice(*opened->damaged, kjv_in_place(opened->db)));
  app.manage<DatabaseState>(std::make_shared<DatabaseState>(std::move(opened->db), opened->file));

  // Rows of the settings table that are the core's own: the Bible repair markers and the model
  // folder, each written only by its own code.
  settings::reserve_keys(app, bible::is_marker_key, "This setting is the program's own record of a Bible repair; pages cannot set it.");
  reserve_model_folder_setting(app);
  // API keys an earlier version kept in the settings record go to the key store,
  // and so does any key a page writes into the record from now on. A stored
  // record that cannot be read to take its keys out goes aside first.
  keys::keep_keys_out_of_settings(app);
  for (const auto& r : settings::set_aside_unreadable_records(app)) note(app, unreadable_record_notice(r));
  if (auto moved_keys = keys::move_settings_keys(app); !moved_keys)
    log::warn("setup", "[Keys] the keys of the settings record could not be moved to the key store: {}", moved_keys.error());
  return {};
}

void stop_startup(const StartupStop& stop, WindowHost* host) {
  std::fprintf(stderr, "%s\n", stop.message.c_str());
  std::fflush(nullptr);
  log::error("setup", "[Startup] {} {}", stop.headline, stop.details);
  if (host) {
    for (const char* label : {kSplashLabel, kMainLabel})
      if (host->exists(label)) host->hide(label);
    host->show_stop_dialog("Kivodex cannot start", stop.headline, stop.details);
  }
  std::fflush(nullptr);
  std::_Exit(101);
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
  if (auto r = prepare_core_state(app); !r) stop_startup(r.error(), &host);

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
