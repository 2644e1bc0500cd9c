#pragma once
// The JSON Bible file: books -> chapters -> verses -> text, each level an
// ordered map by byte order of its keys.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bible/json_reader.hpp"
#include "core/result.hpp"

namespace kivo::bible {

// A verse's value: a string is its text; any other JSON value stands for an
// empty text (kept as a generic value, read by nobody).
struct VerseText {
  std::variant<std::string, nlohmann::json> value;
  bool is_text() const { return value.index() == 0; }
  // The text, or empty for any other value.
  std::string_view text() const {
    if (auto* s = std::get_if<std::string>(&value)) return *s;
    return {};
  }
};

using VerseMap = std::map<std::string, VerseText>;
using ChapterMap = std::map<std::string, VerseMap>;

struct BibleFile {
  std::map<std::string, ChapterMap> books;
  // The book names in the order the file gives them (each once, at its first
  // place); the map above is by byte order.
  std::vector<std::string> book_order;
};

// Parses text the caller has already read as UTF-8.
ReadResult<BibleFile> parse_bible_file_text(std::string_view text);
// Parses raw bytes; strings with invalid UTF-8 are refused.
ReadResult<BibleFile> parse_bible_file_bytes(std::string_view bytes);

// Reads a whole file and checks it is UTF-8. Errors are the file system's
// message, or "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace kivo::bible
