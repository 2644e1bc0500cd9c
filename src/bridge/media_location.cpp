/*
 * Turns a media location, given as a URL or a path, into the path of a local file, or into an
 * empty string when it names none. URLs lose their query and are then percent-decoded; plain
 * absolute paths come back unchanged. Only the text is examined, so the file need not exist.
 */
#include "bridge/media_location.hpp"

#include <algorithm>
#include <cctype>

#include "core/percent.hpp"

namespace kivo::bridge {

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           // The casts matter: std::tolower is undefined for a negative char other than EOF.
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    // Masks off the length bits of the lead byte: for the bytes C3 A9 this gives 3, and the loop
    // then makes it E9 (hex).
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto n = static_cast<unsigned char>(s[i + k]);
      if ((n & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (n & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are no text.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::string decode_loose(std::string_view text) {
  std::string out = percent_decode(text);
  // If the decoded bytes are not valid UTF-8, the text stays as it was: "caf%E9.mp3" is kept
  // undecoded.
  return valid_utf8(out) ? out : std::string(text);
}

std::string absolute(std::string path) {
  if (path.empty()) return path;
  // A path with a colon is left alone, so "C:/a.mp3" gets no slash before its drive.
  if (!path.starts_with('/') && path.find(':') == std::string::npos) path.insert(path.begin(), '/');
  return path;
}

std::string_view before_query(std::string_view rest) {
  if (auto q = rest.find_first_of("?#"); q != std::string_view::npos) rest = rest.substr(0, q);
  return rest;
}

// The length of the local-file prefix at the start of `url`, or 0: "asset://<host>/" or
// "http://127.0.0.1|localhost[:port]/[<token>/]__kivo/file/".
std::size_t local_file_prefix(std::string_view url) {
  if (starts_with_nocase(url, "asset://")) {
    const auto slash = url.find('/', 8);
    // Without a slash the whole URL is the prefix, which leaves an empty path.
    return slash == std::string_view::npos ? url.size() : slash + 1;
  }
  if (!starts_with_nocase(url, "http://")) return 0;
  std::size_t at = 7;
  if (starts_with_nocase(url.substr(at), "127.0.0.1")) at += 9;
  else if (starts_with_nocase(url.substr(at), "localhost")) at += 9;
  else return 0;
  if (at < url.size() && url[at] == ':') {
    const std::size_t digits = ++at;
    while (at < url.size() && std::isdigit(static_cast<unsigned char>(url[at]))) ++at;
    if (at == digits) return 0;
  }
  // Also turns away longer host names such as "localhostile".
  if (at >= url.size() || url[at] != '/') return 0;
  ++at;
  constexpr std::string_view route = "__kivo/file/";
  if (starts_with_nocase(url.substr(at), route)) return at + route.size();
  // One path segment (the per-run token) may come first.
  const auto end = url.find_first_of("/?#", at);
  if (end == std::string_view::npos || end == at || url[end] != '/') return 0;
  // With the host "localhost:8080" and the segment "abc", the segment ends at 25 and the path
  // begins at 38. The segment's text is not compared with any token.
  if (starts_with_nocase(url.substr(end + 1), route)) return end + 1 + route.size();
  return 0;
}

}  // namespace

std::string media_file_path(std::string_view location) {
  if (location.empty()) return {};
  if (const auto prefix = local_file_prefix(location); prefix > 0)
    return absolute(decode_loose(before_query(location.substr(prefix))));
  if (starts_with_nocase(location, "file://")) {
    auto rest = before_query(location.substr(7));
    // Removes 9 of the 10 characters, so the slash stays as the root.
    if (starts_with_nocase(rest, "localhost/")) rest.remove_prefix(9);
    return absolute(decode_loose(rest));
  }
  // Not decoded or cut: in a plain path "%" and "?" are ordinary characters.
  if (location.starts_with('/')) return std::string(location);
  if (location.size() >= 3 && std::isalpha(static_cast<unsigned char>(location[0])) && location[1] == ':' &&
      (location[2] == '\\' || location[2] == '/'))
    return std::string(location);
  // Relative paths, URLs of other hosts and loopback URLs of other routes end here.
  return {};
}

}  // namespace kivo::bridge
