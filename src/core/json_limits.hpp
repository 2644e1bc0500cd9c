#pragma once
// The one way JSON text from outside the process becomes a value: page
// messages, command-line arguments, files in the library and the app-data
// folder, packages, phone messages and network documents. The text is held to
// a size cap, a nesting cap and a cap on what its values take once built
// before any value is built: copying, printing and comparing a value recurse
// once per level, so a deep enough text would end the process, and a value
// takes up to thirty times its text (sixteen bytes for the "0" of "[0,0,…]",
// about a hundred for each member of an object).
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo {

inline constexpr std::size_t kMaxJsonDepth = 256;
// The largest page message or command-line argument text.
inline constexpr std::size_t kMaxJsonBytes = std::size_t(256) << 20;

// What the values of a text may take once built, unless its reader says
// otherwise: twelve times the text (the densest records the pages send, small
// numbers in named fields, take about eleven), at least 16 MiB, at most 512 MiB.
inline constexpr std::size_t kJsonGrowth = 12;
inline constexpr std::size_t kJsonBuiltFloor = std::size_t(16) << 20;
inline constexpr std::size_t kMaxJsonBuilt = std::size_t(512) << 20;

struct JsonLimits {
  std::size_t max_depth = kMaxJsonDepth;
  std::size_t max_bytes = kMaxJsonBytes;
  // The most the parsed value may take, in bytes as json_built_size counts
  // them; 0: the growth rule above.
  std::size_t max_built = 0;
};

// What the values of a text of `text_size` bytes may take by the growth rule.
std::size_t json_growth_allowance(std::size_t text_size);

// The number of values of a text and what they take once built, estimated
// from the text alone in one pass (nothing is allocated): each value's slot,
// an object member's node and key, a text's buffer. The estimate is never
// below what the parser builds.
struct JsonCount {
  std::size_t values = 0;
  std::size_t built = 0;
  bool too_deep = false;
};
JsonCount json_count(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// What a value takes in memory, by the same count (without recursion).
std::size_t json_built_size(const json& value);

// The text value of a member of the outermost object, as written (no escapes
// undone); nothing when there is none, or it is no plain text. For reading a
// message's command name before the message is parsed.
std::optional<std::string_view> json_top_level_text(std::string_view text, std::string_view key);

// Where the value of a member lies in a text: `path` names members from the
// outermost object down ({"args", "verses"}); at each level the last member of
// that name, as written (a name written with escapes is not found). The span
// runs from the value's first character to just past its last. Nothing when a
// level is no object or lacks the member, or the text ends inside it. The
// grammar is not checked: that is the parser's (json_syntax_ok).
struct JsonSpan {
  std::size_t begin = 0, end = 0;
};
std::optional<JsonSpan> json_member_span(std::string_view text, std::initializer_list<std::string_view> path);

// The UTF-16 unit of a text's escape \uXXXX whose four hex digits start at `at`; nothing when
// they are not four hex digits.
std::optional<unsigned> json_escape_unit(std::string_view text, std::size_t at);

// Whether `text` is exactly one JSON value, checked without building it (only
// the longest text in it is held at a time).
bool json_syntax_ok(std::string_view text);

// Parses `text` as one JSON value (nothing but white space after it). Refuses
// text longer than `max_bytes`, nested deeper than `max_depth` arrays and
// objects, or whose values would take more than the limits allow, before any
// value is built: "The JSON text is nested more than 256 levels deep.", "The
// JSON text is larger than 1 MiB.", "The JSON text holds 10485760 values,
// which would take 160 MiB in memory (at most 16 MiB for a text of its
// size).", "The JSON text is malformed." (with the parser's reason when
// `detail` is set).
Result<json> parse_json_bounded(std::string_view text, std::size_t max_depth = kMaxJsonDepth,
                                std::size_t max_bytes = kMaxJsonBytes);
Result<json> parse_json_bounded(std::string_view text, const JsonLimits& limits);
// Checks the text as parse_json_bounded would, with the same refusals, but builds no tree:
// for a reader that only needs to know the text is good JSON.
Result<void> check_json_bounded(std::string_view text, const JsonLimits& limits = {});

// The refusal parse_json_bounded gives for text past the caps, or nothing when
// the text is within them (it may still be malformed).
std::optional<std::string> json_over_limits(std::string_view text, const JsonLimits& limits = {});

// The same, with a parser callback that sees each event (for callers that
// must notice what the value alone no longer shows, such as a key given
// twice). The callback's exceptions pass through.
Result<json> parse_json_bounded(std::string_view text, const JsonLimits& limits,
                                const json::parser_callback_t& callback);

// Reads the list `text` one element at a time: each element is built alone,
// handed to `each` and let go, so the list is never held as a tree. False
// when the text is no list (nothing is read). Refuses text that is malformed
// or nested deeper than the cap, and an element of more than `max_values`
// values: "Element 3 of the list holds more than 4096 values.". The text's
// length is the caller's to bound.
Result<bool> json_each_element(std::string_view text, std::size_t max_values, const std::function<void(json&&)>& each,
                               std::size_t max_depth = kMaxJsonDepth);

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
