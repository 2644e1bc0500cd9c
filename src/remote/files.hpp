#pragma once
// File rules of the phone remote: which files phones may fetch and where
// their uploads go, under which names. Served files are answered by the one
// file plan (bridge/local_files), with its content types.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"

namespace kivo::remote {

// The folders phones may fetch media from: the library's media folder (its
// kind folders and the upload cache lie inside it) and the media player's folder.
std::vector<std::filesystem::path> remote_media_roots(App& app);

// The canonical path of `path` when it names a regular file inside one of
// `roots` (platform::locate_file); nullopt otherwise. Never throws.
std::optional<std::filesystem::path> media_path_allowed(const std::vector<std::filesystem::path>& roots,
                                                        const std::filesystem::path& path);

// Library/Media/Cache, created with its parents when missing (a failure to
// create it shows later, when an upload is written there).
std::filesystem::path remote_upload_cache_dir(App& app);

// The extension after the last '.' of the name's last component; none when the
// only '.' is the first character. As it stands (no case change).
std::optional<std::string> file_extension(std::string_view name);

// jpg jpeg png gif bmp webp heic mp4 mov m4v webm, compared after ASCII lower-casing.
bool upload_media_allowed_extension(std::string_view name);

// Every character that is not a Unicode letter or digit, '-' or '.' becomes '_';
// the result has as many characters as the name.
std::string safe_upload_file_name(std::string_view name);

// The name without CR, LF, '"', '&', '\'', '<', '>', cut to its first 120 characters.
std::string upload_title_text(std::string_view name);

}  // namespace kivo::remote
