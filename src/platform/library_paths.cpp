#include "platform/library_paths.hpp"

#include "platform/set_aside.hpp"

#include <mutex>
#include <system_error>

namespace kivo::platform {
namespace fs = std::filesystem;

LibraryPaths build_library_paths(const fs::path& documents) {
  LibraryPaths p;
  p.root = (documents.empty() ? fs::path(".") : documents) / "Kivo";
  p.library = p.root / "Library";
  p.songs = p.library / "Songs";
  p.media = p.library / "Media";
  p.notes = p.library / "Notes";
  p.bibles = p.library / "Bibles";
  p.bookmarks_json = p.library / "bookmarks.json";
  p.media_json = p.library / "media.json";
  return p;
}

const LibraryPaths& library_paths(App& app) {
  // One builder at a time; the record then lives in the application's state
  // registry, so every caller sees the same value.
  static std::mutex mu;
  std::lock_guard lk(mu);
  if (auto existing = app.try_state<LibraryPaths>()) return *existing;
  auto made = std::make_shared<LibraryPaths>(build_library_paths(app.paths().documents));
  app.manage<LibraryPaths>(made);
  return *made;
}

Result<void> create_library_folders(const LibraryPaths& paths) {
  for (const fs::path* dir : {&paths.library, &paths.songs, &paths.media, &paths.notes, &paths.bibles}) {
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) return fail(ec.message());
    // create_directories reports success when the path exists as a file.
    if (!fs::is_directory(*dir, ec)) return fail(std::make_error_code(std::errc::not_a_directory).message());
  }
  return {};
}

Result<std::vector<MovedAside>> set_aside_files_in_folder_places(const LibraryPaths& paths) {
  std::vector<MovedAside> moved;
  for (const fs::path* dir : {&paths.root, &paths.library, &paths.songs, &paths.media, &paths.notes, &paths.bibles}) {
    std::error_code ec;
    auto st = fs::symlink_status(*dir, ec);
    if (ec || !fs::exists(st)) continue;
    // A link to a folder is a folder here (the operator may keep the library elsewhere).
    if (fs::is_directory(*dir, ec)) continue;
    auto to = set_aside(*dir, "not-a-folder");
    if (!to) return fail(to.error());
    moved.push_back({*dir, *to});
  }
  return moved;
}

fs::path app_data_folder(const AppPaths& paths) {
  fs::path dir = paths.app_data.empty() ? fs::path(".") : paths.app_data;
  std::error_code ec;
  if (!fs::exists(dir, ec)) fs::create_directories(dir, ec);
  return dir;
}

}  // namespace kivo::platform
