#pragma once
// Names and locations that pages send for media files.
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kivo::media {

// The text after the last '/' or '\' (a name with folder parts or a drive
// keeps only its last part).
std::string last_name_part(std::string_view name);

// A path or file URL as pages send it: one leading "file://" dropped, then
// percent-decoded ("%" and two hex digits become that byte; any other "%"
// stays). When the decoded bytes are not UTF-8 the undecoded text is the path.
std::string decode_file_location(std::string_view text);

// The media player's kind of a file by its extension (any letter case):
// "video", "image", "audio", or nothing when it is not playable.
std::optional<std::string_view> media_player_kind(std::string_view name);

// The sentence the operator sees for a failed file operation on `path`.
std::string friendly_file_error(std::string_view path, std::error_code error);
// A short name of the error's kind for the log, e.g. "ENOENT".
std::string_view error_kind_name(std::error_code error);

}  // namespace kivo::media
