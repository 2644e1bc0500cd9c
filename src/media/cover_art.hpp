#pragma once
// The embedded picture of an audio file, as a data URL.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::media {

// The data URL's MIME type for the type a tag gives its picture: PNG, JPEG,
// TIFF, BMP and GIF by name; anything else (or nothing) reads as JPEG.
std::string_view picture_mime(std::string_view reported);

// "data:{mime};base64,{bytes}" of the first picture of the file's primary tag
// (its first tag when it has no tag of the primary kind); nothing for a file
// that is missing, not audio of a known format, or whose chosen tag has no
// picture. Formats: MPEG audio (ID3v2, then APE), MP4/M4A, FLAC, Ogg Vorbis,
// Opus, Ogg FLAC and Speex.
std::optional<std::string> read_cover_art(const std::filesystem::path& path);

}  // namespace kivo::media
