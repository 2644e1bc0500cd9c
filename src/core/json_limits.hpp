#pragma once
// JSON from outside the process (page messages, command-line arguments) is
// parsed with a nesting limit: copying, printing and comparing a value recurse
// once per level, so a deep enough message would end the process.
#include <cstddef>
#include <string_view>

#include "core/result.hpp"

namespace kivo {

inline constexpr std::size_t kMaxJsonDepth = 256;

// Parses `text` as one JSON value; refuses text nested deeper than
// `max_depth` arrays and objects before any value is built.
Result<json> parse_json_bounded(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// True when the value holds arrays or objects nested deeper than `max_depth`.
// Walks without recursion.
bool json_deeper_than(const json& value, std::size_t max_depth = kMaxJsonDepth);

// Compact JSON text; invalid UTF-8 in strings is replaced instead of throwing.
std::string json_text(const json& value);

}  // namespace kivo
