#pragma once
// A strict JSON reader for the Bible file format and the records read from
// outside (catalogue, manifest, command payloads). Unlike a general JSON
// library it keeps duplicate keys, reports every error with its line and
// column, and enforces a nesting limit, so the record rules can be exact.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kivo::bible {

enum class ReadErrorKind {
  syntax,               // unexpected character, bad escape, control character, trailing comma, ...
  eof,                  // end of input inside a value (or an empty document)
  invalid_type,         // a value of the wrong JSON type
  invalid_value,        // an integer outside the field's range
  invalid_length,       // the array form of a record is too short or too long
  missing_field,
  duplicate_field,
  trailing_characters,  // text after the top-level value
  recursion_limit,      // the 128th nested level
  invalid_utf8,         // bytes form only
};

struct ReadError {
  ReadErrorKind kind;
  std::string message;  // ends with " at line L column C" when positioned
  std::size_t line = 0;    // 1-based; 0 when the value came without positions
  std::size_t column = 0;  // 1-based byte column
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

inline constexpr std::size_t kMaxDepth = 127;  // the 128th nested level is refused

// A parsed JSON value with its members kept in file order (duplicates kept)
// and the position at which it starts.
struct Node {
  enum class Type { null, boolean, integer, unsigned_integer, floating, string, array, object };
  Type type = Type::null;
  bool b = false;
  std::int64_t i = 0;    // integer (negative)
  std::uint64_t u = 0;   // unsigned_integer (zero or positive)
  double f = 0;          // floating (fraction or exponent, or beyond 64 bits)
  std::string s;
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;
  std::size_t line = 0, column = 0;  // start of the value; 0 when unknown
  std::size_t end_line = 0, end_column = 0;  // last byte of the value (closing bracket)
};

// Parses one whole document (whitespace around it allowed). check_utf8: refuse
// strings whose bytes are not valid UTF-8.
ReadResult<Node> parse_node(std::string_view input, bool check_utf8 = true);

// The same value tree from an already parsed command argument (no positions).
Node node_from_json(const nlohmann::json& v);
nlohmann::json node_to_json(const Node& n);

// "string \"abc\"", "integer `5`", "map", ... as the standard messages say.
std::string describe(const Node& n);

// Builds a ReadError, appending the position when the node has one.
ReadError make_error(ReadErrorKind kind, std::string message, std::size_t line, std::size_t column);

// Valid UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool valid_utf8(std::string_view s);

}  // namespace kivo::bible
