/*
 * Builds the folder paths that media code works with and confines a path to a chosen set of them.
 * Most of the functions only join names onto the library paths or the application data folder;
 * upload_cache_dir and media_player_dir also touch the disk. media_player_dir drives the copy out
 * of the legacy folder: the marker file stops it in later runs and MigrationFlag stops it for
 * later calls of the same run.
 */
#include "media/folders.hpp"

#include <atomic>
#include <system_error>

#include "core/log.hpp"
#include "library/file_rules.hpp"
#include "platform/confine.hpp"
#include "media/new_file.hpp"
#include "platform/atomic_file.hpp"

namespace kivo::media {
namespace fs = std::filesystem;

fs::path media_kind_dir(const platform::LibraryPaths& paths, std::optional<std::string_view> file_type) {
  // The comparison is case-sensitive, so "Image" falls through to the media folder just as a
  // missing type does.
  std::string_view kind = file_type.value_or("");
  if (kind == "image" || kind == "images") return paths.media / "images";
  if (kind == "video" || kind == "videos") return paths.media / "videos";
  if (kind == "audio") return paths.media / "audio";
  return paths.media / "media";
}

fs::path media_cache_dir(const platform::LibraryPaths& paths) { return paths.media / "Cache"; }

fs::path upload_cache_dir(App& app) {
  fs::path dir = media_cache_dir(platform::library_paths(app));
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

fs::path legacy_media_player_dir(const platform::LibraryPaths& paths) { return paths.library / "MediaPlayer"; }

namespace {

constexpr const char* kMarker = ".legacy_migration_done";

// Set by the first migration attempt of the application; never reset.
struct MigrationFlag {
  std::atomic<bool> attempted{false};
};

// Copies the legacy folder's files that `dir` lacks; answers how many.
std::size_t copy_legacy_files(const platform::LibraryPaths& paths, const fs::path& dir) {
  fs::path legacy = legacy_media_player_dir(paths);
  // A link in the old folder is followed only to a file inside the library,
  // so nothing from elsewhere ends up in a folder pages load from.
  fs::path library_root[] = {paths.library};
  std::size_t copied = 0;
  std::error_code ec;
  fs::directory_iterator it(legacy, ec);
  // An old folder that is absent or cannot be opened counts as nothing copied, and the caller
  // still writes the marker.
  if (ec) return 0;
  // A failed increment turns the iterator into the end iterator, so the loop stops there and keeps
  // what it has copied so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& entry = it->path();
    std::error_code fec;
    if (!fs::is_regular_file(fs::status(entry, fec))) continue;
    auto found = platform::locate_file(entry, library_root);
    if (found.where != platform::Where::inside) continue;
    std::string name = entry.filename().native();
    if (fs::exists(fs::status(dir / name, fec))) continue;
    // The exact naming matters if the name gets taken after the check above: the copy then fails
    // instead of leaving a duplicate such as song_1.mp3.
    if (place_new_file(dir, name, {found.path, {}}, Naming::exact)) ++copied;
  }
  return copied;
}

}  // namespace

fs::path media_player_path(App& app) { return platform::app_data_folder(app.paths()) / "MediaPlayer"; }

fs::path media_player_dir(App& app) {
  fs::path dir = media_player_path(app);
  std::error_code ec;
  if (!fs::exists(fs::status(dir, ec))) fs::create_directories(dir, ec);
  if (fs::exists(fs::status(dir / kMarker, ec))) return dir;
  // The exchange returns the previous value, so among concurrent callers just one sees false and
  // goes on to copy; the others return at once without waiting for it.
  if (app.ensure_state<MigrationFlag>()->attempted.exchange(true)) return dir;

  const auto& paths = platform::library_paths(app);
  if (std::size_t copied = copy_legacy_files(paths, dir); copied > 0) {
    log::info("media", "[MediaPlayer] migrated {} file(s) out of {} into app state", copied,
              legacy_media_player_dir(paths).string());
  }
  (void)platform::write_file_atomic(dir / kMarker, std::string_view("done"));
  return dir;
}

std::vector<fs::path> removable_media_roots(App& app) {
  const auto& paths = platform::library_paths(app);
  return {paths.media, paths.notes, legacy_media_player_dir(paths), media_player_path(app)};
}

std::vector<fs::path> served_media_roots(App& app) { return {platform::library_paths(app).media, media_player_path(app)}; }

std::optional<fs::path> resolve_in_roots(const fs::path& path, const std::vector<fs::path>& roots) {
  auto found = platform::locate_file(path, roots);
  if (found.where != platform::Where::inside) return std::nullopt;
  return found.path;
}

}  // namespace kivo::media
