#pragma once
// Base64 (RFC 4648, with padding): how bytes travel inside the JSON messages
// between the pages and the core (see core/wire.hpp).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Appends the encoding to `out`, so a message can be written in one piece.
void base64_append(std::string& out, std::span<const std::uint8_t> bytes);
// Nothing for text that is not base64 (wrong length, stray characters or padding).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace kivo
