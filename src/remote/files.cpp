/*
 * Checks requested media paths against a list of root folders, and turns the raw name of an upload
 * into an extension verdict, a file name and a title. The name functions keep no state and touch
 * no disk. The two that rewrite a name walk it through one UTF-8 decoder, so both split characters
 * and meet bad bytes at the same places.
 */
#include "remote/files.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <system_error>

#include "media/folders.hpp"
#include "platform/confine.hpp"
#include "platform/library_paths.hpp"
#include "remote/net.hpp"

namespace kivo::remote {

namespace fs = std::filesystem;

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The code points of UTF-8 text, with each invalid byte read as U+FFFD.
template <class F>
void for_each_code_point(std::string_view s, F&& fn) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::int32_t n = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  while (i < n) {
    const std::int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past at least one byte even on bad input, so the loop ends, and it sets c
    // negative for an invalid sequence.
    U8_NEXT(p, i, n, c);
    fn(c < 0 ? 0xFFFD : c, s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)), c < 0);
  }
}

}  // namespace

std::vector<fs::path> remote_media_roots(App& app) { return media::served_media_roots(app); }

std::optional<fs::path> media_path_allowed(const std::vector<fs::path>& roots, const fs::path& path) {
  auto found = platform::locate_file(path, roots);
  if (found.where != platform::Where::inside) return std::nullopt;
  std::error_code ec;
  // The test runs on the path that locate_file found, and that same path is returned. An error in
  // ec reads as "not a regular file".
  if (!fs::is_regular_file(found.path, ec)) return std::nullopt;
  return found.path;
}

fs::path remote_upload_cache_dir(App& app) {
  fs::path dir = platform::library_paths(app).media / "Cache";
  std::error_code ec;
  if (!fs::exists(dir, ec)) fs::create_directories(dir, ec);
  return dir;
}

std::optional<std::string> file_extension(std::string_view name) {
  // Both separators count, so "a.b/c" has no extension: only "c" is searched.
  if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // "clip." gives an empty string, not nullopt, so the caller tests for both.
  return std::string(name.substr(dot + 1));
}

bool upload_media_allowed_extension(std::string_view name) {
  auto ext = file_extension(name);
  if (!ext || ext->empty() || utf8_error_at(*ext)) return false;
  static constexpr std::string_view allowed[] = {"jpg", "jpeg", "png", "gif", "bmp", "webp",
                                                 "heic", "mp4", "mov", "m4v", "webm"};
  const std::string e = ascii_lower(*ext);
  return std::find(std::begin(allowed), std::end(allowed), e) != std::end(allowed);
}

std::string safe_upload_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for_each_code_point(name, [&](UChar32 c, std::string_view bytes, bool invalid) {
    if (!invalid && (c == '-' || c == '.' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                     u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE)) {
      out += bytes;
    } else {
      out += '_';
    }
  });
  return out;
}

std::string upload_title_text(std::string_view name) {
  std::string out;
  std::size_t count = 0;
  for_each_code_point(name, [&](UChar32 c, std::string_view bytes, bool invalid) {
    // Dropped characters do not count towards the 120. The limit is in code points, so the title
    // can take up to 480 bytes.
    if (count >= 120) return;
    if (c == '\r' || c == '\n' || c == '"' || c == '&' || c == '\'' || c == '<' || c == '>') return;
    out += invalid ? std::string_view("\xEF\xBF\xBD") : bytes;
    ++count;
  });
  return out;
}

}  // namespace kivo::remote
