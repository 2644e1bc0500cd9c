/*
 * Converts bytes to padded base64 text and back, with one alphabet serving both directions: the
 * decode table is built from it at compile time. Both directions size their output first, then
 * write through a raw pointer, so the size formulas must match what the loops write.
 */
#include "core/base64.hpp"

#include <array>

namespace kivo {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decode_table() {
  std::array<std::int8_t, 256> t{};
  // Zero is the value of 'A', so characters outside the alphabet need a negative mark.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kDecode = decode_table();

}  // namespace

void base64_append(std::string& out, std::span<const std::uint8_t> in) {
  const std::size_t start = out.size();
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, placed after what the
  // string already holds.
  out.resize(start + (in.size() + 2) / 3 * 4);
  char* o = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  if (std::size_t rest = in.size() - i; rest > 0) {
    std::uint32_t v = in[i] << 16;
    if (rest == 2) v |= in[i + 1] << 8;
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
}

std::string base64_encode(std::span<const std::uint8_t> in) {
  std::string out;
  base64_append(out, in);
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  // Eight characters ending in two pads give 8 / 4 * 3 - 2 = 4 bytes. Empty text has no pad, so
  // this cannot wrap.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 - pad);
  std::uint8_t* o = out.data();
  const std::size_t whole = pad ? text.size() - 4 : text.size();
  for (std::size_t i = 0; i < whole; i += 4) {
    const auto a = kDecode[static_cast<unsigned char>(text[i])], b = kDecode[static_cast<unsigned char>(text[i + 1])],
               c = kDecode[static_cast<unsigned char>(text[i + 2])], d = kDecode[static_cast<unsigned char>(text[i + 3])];
    // A single -1 makes the whole OR negative. '=' maps to -1 too, so padding before the last
    // group is refused.
    if ((a | b | c | d) < 0) return std::nullopt;
    const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | std::uint32_t(d);
    *o++ = static_cast<std::uint8_t>(v >> 16);
    *o++ = static_cast<std::uint8_t>(v >> 8);
    *o++ = static_cast<std::uint8_t>(v);
  }
  if (pad) {
    const std::size_t i = whole;
    const auto a = kDecode[static_cast<unsigned char>(text[i])], b = kDecode[static_cast<unsigned char>(text[i + 1])];
    // With two pads the third character is '=', whose -1 would fail the test below, so 0 stands in
    // and the character itself is compared.
    const auto c = pad == 2 ? std::int8_t(0) : kDecode[static_cast<unsigned char>(text[i + 2])];
    if ((a | b | c) < 0 || (pad == 2 && text[i + 2] != '=')) return std::nullopt;
    const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6);
    *o++ = static_cast<std::uint8_t>(v >> 16);
    if (pad == 1) *o++ = static_cast<std::uint8_t>(v >> 8);
  }
  return out;
}

}  // namespace kivo
