#pragma once
// Small text helpers of the phone remote.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kivo::remote {

// The text without Unicode White_Space at either end.
std::string_view trim_space(std::string_view text);

// Standard base64 (RFC 4648 alphabet, '=' padding required, no stray bits).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

// JSON from outside, refused when it nests deeper than `max_depth` (so that no
// phone can make the parser or the destructor recurse without bound).
std::optional<json> parse_json_capped(std::string_view text, int max_depth = 64);

}  // namespace kivo::remote
