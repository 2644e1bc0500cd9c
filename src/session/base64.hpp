#pragma once
// Base64 (RFC 4648, with padding): how file bytes travel in the JSON messages
// between the pages and the core, a third larger instead of the four-fold
// arrays of byte values.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::session {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Nothing for text that is not base64 (wrong length, stray characters or padding).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace kivo::session
