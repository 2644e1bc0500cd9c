/*
 * Trims, decodes and parses text without any shared state. Trimming peels one whole UTF-8 space
 * character at a time. The base64 decoder works in groups of four characters and gives up on the
 * first fault, so a caller gets all the bytes or nullopt.
 */
#include "remote/text.hpp"

#include <algorithm>
#include <array>

#include "core/json_limits.hpp"

namespace kivo::remote {

namespace {

// Length of the White_Space character at the start of `s`, or 0.
std::size_t space_at_start(std::string_view s) {
  if (s.empty()) return 0;
  const auto c0 = static_cast<unsigned char>(s[0]);
  if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0D)) return 1;
  static constexpr std::string_view multi[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
      "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  // No entry is the beginning of another, so their order does not matter.
  for (auto m : multi)
    if (s.starts_with(m)) return m.size();
  return 0;
}

std::size_t space_at_end(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s.back());
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // Table entries are two or three bytes long, and the match must fill the whole tail: in
  // "\xC2\xA0x" the three-byte tail starts with a two-byte space, and 2 != 3 keeps the x.
  for (std::size_t len : {2u, 3u}) {
    if (s.size() >= len && space_at_start(s.substr(s.size() - len)) == len) return len;
  }
  return 0;
}

int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// The result points into the caller's bytes and must not outlive them; a text of spaces alone
// comes back empty.
std::string_view trim_space(std::string_view s) {
  while (std::size_t n = space_at_start(s)) s.remove_prefix(n);
  while (std::size_t n = space_at_end(s)) s.remove_suffix(n);
  return s;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view s) {
  // Empty input passes and yields an empty vector, not nullopt.
  if (s.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(s.size() / 4 * 3);
  for (std::size_t i = 0; i < s.size(); i += 4) {
    const bool last = i + 4 == s.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s[i + static_cast<std::size_t>(k)];
      // Padding counts only in the last two places of the final group; elsewhere '=' has no value
      // and is refused below.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad) return std::nullopt;  // data after padding
      v[k] = b64_value(c);
      if (v[k] < 0) return std::nullopt;
    }
    const std::uint32_t n = std::uint32_t(v[0]) << 18 | std::uint32_t(v[1]) << 12 | std::uint32_t(v[2]) << 6 |
                            std::uint32_t(v[3]);
    // "TQ==" makes 0x4D0000 and yields the byte 0x4D; "TR==" makes 0x4D1000 and is refused, so no
    // two texts decode to the same bytes.
    if (pad == 2 && (n & 0xFFFF)) return std::nullopt;  // stray bits
    if (pad == 1 && (n & 0xFF)) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8 & 0xFF));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n & 0xFF));
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as an addition because size() - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t n = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16 |
                            std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                            std::uint32_t(static_cast<unsigned char>(bytes[i + 2]));
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += alphabet[n & 63];
  }
  // One left-over byte gives two characters and "==", two give three and "=".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += rest == 2 ? alphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<json> parse_json_capped(std::string_view text, int max_depth) {
  // A negative depth would turn into a huge unsigned limit, so it is raised to 0 first.
  auto v = parse_json_bounded(text, static_cast<std::size_t>(std::max(max_depth, 0)));
  if (!v) return std::nullopt;
  return std::move(*v);
}

}  // namespace kivo::remote
