#pragma once
// Where media files live: the kind folders and the upload cache inside the
// library's Media folder, the media player's folder in the application data
// folder (with the one-time copy out of the library's old MediaPlayer
// folder), and the folders that media removals and local-media routes may
// reach.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "platform/library_paths.hpp"

namespace kivo::media {

// The kind folder for a file type, exactly as given: "image"/"images" ->
// images, "video"/"videos" -> videos, "audio" -> audio, anything else or none
// -> media. Creates nothing.
std::filesystem::path media_kind_dir(const platform::LibraryPaths& paths, std::optional<std::string_view> file_type);

// Media/Cache: phone uploads, trimmed hourly. The first form creates nothing;
// upload_cache_dir creates the folder when it is missing.
std::filesystem::path media_cache_dir(const platform::LibraryPaths& paths);
std::filesystem::path upload_cache_dir(App& app);

// The library's old media player folder (Library/MediaPlayer).
std::filesystem::path legacy_media_player_dir(const platform::LibraryPaths& paths);

// MediaPlayer in the application data folder; touches nothing.
std::filesystem::path media_player_path(App& app);

// MediaPlayer in the application data folder, created when missing. The
// first call of the application copies the legacy folder's files over once
// (files the folder lacks, keeping their modification times) and leaves the
// marker ".legacy_migration_done", so later starts copy nothing. Never fails:
// errors are swallowed and the path is returned.
std::filesystem::path media_player_dir(App& app);

// The folders media_remove_file may delete in: the library's Media, Notes and
// old MediaPlayer folders and the application data MediaPlayer folder.
std::vector<std::filesystem::path> removable_media_roots(App& app);

// The folders whose files may be served to paired phones: the library's Media
// folder (kind folders, slides and the upload cache inside it) and the
// application data MediaPlayer folder, whose files the media player puts live.
std::vector<std::filesystem::path> served_media_roots(App& app);

// The canonical path of an existing file below one of roots, links resolved;
// nothing when it is missing or lies elsewhere.
std::optional<std::filesystem::path> resolve_in_roots(const std::filesystem::path& path,
                                                      const std::vector<std::filesystem::path>& roots);

}  // namespace kivo::media
