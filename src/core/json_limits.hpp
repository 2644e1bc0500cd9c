#pragma once
// The one way JSON text from outside the process becomes a value: page
// messages, command-line arguments, files in the library and the app-data
// folder, packages, phone messages and network documents. The text is held to
// a size cap and a nesting cap before any value is built: copying, printing and
// comparing a value recurse once per level, so a deep enough text would end
// the process.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo {

inline constexpr std::size_t kMaxJsonDepth = 256;
// The largest page message or command-line argument text.
inline constexpr std::size_t kMaxJsonBytes = std::size_t(256) << 20;

struct JsonLimits {
  std::size_t max_depth = kMaxJsonDepth;
  std::size_t max_bytes = kMaxJsonBytes;
};

// Parses `text` as one JSON value (nothing but white space after it). Refuses
// text longer than `max_bytes` or nested deeper than `max_depth` arrays and
// objects before any value is built: "The JSON text is nested more than 256
// levels deep.", "The JSON text is larger than 1 MiB.", "The JSON text is
// malformed." (with the parser's reason when `detail` is set).
Result<json> parse_json_bounded(std::string_view text, std::size_t max_depth = kMaxJsonDepth,
                                std::size_t max_bytes = kMaxJsonBytes);
Result<json> parse_json_bounded(std::string_view text, const JsonLimits& limits);

// The refusal parse_json_bounded gives for text past the caps, or nothing when
// the text is within them (it may still be malformed).
std::optional<std::string> json_over_limits(std::string_view text, const JsonLimits& limits = {});

// The same, with a parser callback that sees each event (for callers that
// must notice what the value alone no longer shows, such as a key given
// twice). The callback's exceptions pass through.
Result<json> parse_json_bounded(std::string_view text, const JsonLimits& limits,
                                const json::parser_callback_t& callback);

// True when the value holds arrays or objects nested deeper than `max_depth`.
// Walks without recursion.
bool json_deeper_than(const json& value, std::size_t max_depth = kMaxJsonDepth);

// Why a value cannot be written as a reply, or empty when it can: nested
// deeper than the cap, or a text that is not UTF-8. Walks without recursion,
// so a value built deeper than the cap is caught before anything recurses
// through it.
std::string json_reply_problem(const json& value, std::size_t max_depth = kMaxJsonDepth);

// Compact JSON text; invalid UTF-8 in strings is replaced instead of throwing.
// Only for values within the nesting cap (see json_reply_problem).
std::string json_text(const json& value);

}  // namespace kivo
