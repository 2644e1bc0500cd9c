/*
 * Clears what ended runs left, one kind after another, and logs a count for each kind that had
 * something. Processes are ended first, then temporary folders and a half-done update are dealt
 * with. Unfinished file writes come last, inside hold_app_data, with the folders to walk taken
 * from written_folders.
 */
#include "app/leftovers.hpp"

#include <string_view>

#include "core/log.hpp"
#include "media/folders.hpp"
#include "office/convert.hpp"
#include "platform/atomic_file.hpp"
#include "platform/child_processes.hpp"
#include "platform/library_paths.hpp"
#include "platform/temp_folders.hpp"
#include "session/package.hpp"
#include "update/install.hpp"
#include "whisper/transcribe.hpp"

namespace kivo {
namespace fs = std::filesystem;

namespace {

constexpr const char* kModule = "setup";

// A zero count logs nothing, so a start with nothing to remove leaves no line.
void removed(std::size_t n, std::string_view what) {
  if (n) log::info(kModule, "[Startup] Removed {} {} an earlier run left behind", n, what);
}

// Folders the program writes by whole-file writes: how deep each is walked.
struct WrittenFolder {
  fs::path folder;
  int depth;
};

// The data folder itself is listed at depth 0, so its subfolders need rows of their own.
std::vector<WrittenFolder> written_folders(App& app) {
  const fs::path data = app.paths().app_data;
  const auto& lib = platform::library_paths(app);
  return {
      {data, 0},                              // keys, identity, database copy
      {data / "assets", 3},                   // versions, catalogue, downloaded Bibles
      {data / "fonts", 1},
      {media::media_player_path(app), 2},
      {data / "models", 2},
      {lib.library, 4},                       // songs, notes, media, bookmarks, index files
  };
}

}  // namespace

void sweep_leftovers(App& app) {
  removed(platform::ChildProcesses::end_orphans(), "program(s) started by a run that has ended:");
  auto& temp = platform::issued_temp_folders(app);
  const std::string_view issued[] = {session::kStagingPrefix, office::kJobFolderPrefix, whisper::kSpeechFolderPrefix};
  for (auto prefix : issued) removed(temp.remove_abandoned(prefix), std::string(prefix) + "… folder(s)");
  removed(update::recover_install(app), "unfinished update folder(s)");
  // A temporary file may belong to a write another run is still doing, so both removals stay
  // inside the callback.
  platform::hold_app_data(app, [&] {
    std::size_t files = 0;
    for (const auto& w : written_folders(app)) files += platform::remove_temp_files_in(w.folder, w.depth);
    files += temp.remove_noted_temps();
    removed(files, "unfinished file write(s)");
  });
}

}  // namespace kivo
