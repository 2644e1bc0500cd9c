#pragma once
// The library folder in the user's documents and the application data folder.
//
//   Documents/Kivo                 root
//   Documents/Kivo/Library         library
//     Songs, Media, Notes, Bibles  the kind folders
//     bookmarks.json, media.json   index files (written by their owners)
//
// Other folders of the library (Media/Cache, Media/slides, Backups) are
// derived from these fields by the code that uses them.
#include <filesystem>
#include <vector>

#include "core/app.hpp"
#include "core/result.hpp"

namespace kivo::platform {

struct LibraryPaths {
  std::filesystem::path root;
  std::filesystem::path library;
  std::filesystem::path songs;
  std::filesystem::path media;
  std::filesystem::path notes;
  std::filesystem::path bibles;
  std::filesystem::path bookmarks_json;
  std::filesystem::path media_json;
};

// Computes the eight paths below `documents` ("." when empty). Touches no file.
LibraryPaths build_library_paths(const std::filesystem::path& documents);

// The application's one record, built on first use from app.paths().documents
// and kept (read-only) for the application's life. Safe to call from any thread.
const LibraryPaths& library_paths(App& app);

// Creates library, songs, media, notes and bibles in that order, with missing
// parents. Stops at the first failure and returns the system's message.
Result<void> create_library_folders(const LibraryPaths& paths);

// Something that is no folder (a plain file, a broken link) where root,
// library or a kind folder must be is set aside under a dated name, so that
// the folder can be made. Answers each move as (where it was, where it is
// now); the error when one cannot be moved.
struct MovedAside {
  std::filesystem::path from;
  std::filesystem::path to;
};
Result<std::vector<MovedAside>> set_aside_files_in_folder_places(const LibraryPaths& paths);

// The application data folder (app.paths().app_data; "." when unset), created
// with its parents when missing. A creation failure is ignored: the caller's
// later file operation reports it instead.
std::filesystem::path app_data_folder(const AppPaths& paths);

}  // namespace kivo::platform
