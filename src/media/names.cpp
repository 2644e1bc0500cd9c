/*
 * Turns the names and locations that pages send into plain strings, classifies files by extension,
 * and words file errors for the operator and the log. The functions share no state and do not
 * touch the file system.
 */
#include "media/names.hpp"

#include <string.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "platform/confine.hpp"

#include "core/percent.hpp"
#include "library/file_rules.hpp"

namespace kivo::media {

std::string last_name_part(std::string_view name) {
  auto cut = name.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

std::string decode_file_location(std::string_view text) {
  if (text.starts_with("file://")) text.remove_prefix(7);
  std::string out = percent_decode(text);
  if (!library::valid_utf8(out)) return std::string(text);
  return out;
}

std::optional<std::string_view> media_player_kind(std::string_view name) {
  auto dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension, so ".mp3" has no kind.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  // std::tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  struct Row {
    std::string_view extension, kind;
  };
  static constexpr Row kKinds[] = {
      {"mp4", "video"}, {"mov", "video"}, {"avi", "video"}, {"mkv", "video"},  {"webm", "video"},
      {"jpg", "image"}, {"jpeg", "image"}, {"png", "image"}, {"gif", "image"}, {"webp", "image"},
      {"mp3", "audio"}, {"wav", "audio"},  {"ogg", "audio"}, {"m4a", "audio"}, {"aac", "audio"},
      {"flac", "audio"},
  };
  for (const auto& row : kKinds) {
    // The view points at a string literal, so it stays valid after the caller's name is gone.
    if (row.extension == ext) return row.kind;
  }
  return std::nullopt;
}

std::string friendly_file_error(std::string_view raw, std::error_code error) {
  const std::string path = platform::shown(raw);
  if (error == std::errc::no_such_file_or_directory) return fmt::format("The file no longer exists at {}", path);
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
    return fmt::format("Kivo is not allowed to read {}. Check that your user account may read it, then try again.",
                       path);
  return fmt::format("Could not copy {}: {}", path, error.message());
}

std::string_view error_kind_name(std::error_code error) {
  // strerrorname_np returns null for a number it does not know, and a string_view must not be
  // built from null.
  const char* name = ::strerrorname_np(error.value());
  return name ? name : "unknown";
}

}  // namespace kivo::media
