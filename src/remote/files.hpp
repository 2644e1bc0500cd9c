#pragma once
// File rules of the phone remote: which files phones may fetch, where their
// uploads go and under which names, and the content types of served files.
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
// `roots` (both resolved, links and ".." included, compared component by
// component); nullopt otherwise. Never throws.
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

// Content type of a served media file by its extension (lower-cased).
std::string local_media_mime(std::string_view name);

// Content type of a phone page file by its extension (lower-cased).
std::string static_file_mime(std::string_view name);

}  // namespace kivo::remote
