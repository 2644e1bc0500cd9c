#pragma once
// Turns a JSON Bible file into one installed version: its version row and
// one row per verse (or merged verse range), in one transaction.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bible/bible_file.hpp"
#include "core/result.hpp"
#include "sql/sqlite.hpp"

namespace kivo::bible {

// The leading run of ASCII digits of the trimmed key, as a number; none when
// there is no digit or the value is beyond 64 bits.
std::optional<std::int64_t> leading_number(std::string_view key);

// The one number rule of every import path: a chapter or verse number is
// 1..2^31-1 (what every reader of the stored rows can hold); a key or row
// with any other number is skipped.
inline constexpr bool is_verse_number(std::int64_t n) { return n >= 1 && n <= 2147483647; }

// No-break spaces to spaces, trimmed; "I "/"II "/"III " prefixes to digits;
// a few whole-name replacements ("Psalm" -> "Psalms", ...).
std::string normalize_book_name(std::string_view name);

// The shipped versions, KJV and NKJV (trimmed, any ASCII case), which no
// removal may take away.
bool is_core_version(std::string_view id);

// The version whose text ships with the program (KJV, trimmed, any ASCII case):
// it comes back only through its own restore from the seed database, never by
// an import. NKJV is a core version without a shipped text, so an import is the
// way to have it.
bool is_shipped_version(std::string_view id);

// Position of a book in the canonical order (Genesis 0 ... Revelation 65), or
// none for a name outside the 66 books.
std::optional<std::size_t> canonical_position(std::string_view normalized_book);

// The order in which a file's books are imported, and so the order of the
// stored rows that a search walks: the file's own order when its known books
// come in canonical order, else the canonical order (books outside the 66 keep
// their places relative to each other, after the known ones).
std::vector<std::string> book_import_order(const BibleFile& file);

struct VersionInfo {
  std::string id;        // e.g. "NKJV"
  std::string name;      // e.g. "New King James Version (NKJV)"
  std::string filename;  // e.g. "NKJV.json"
};

// Writes a parsed file as the version. Verses the version had before are
// replaced as a whole (none linger). Chapter and verse keys whose number is
// outside 1..2^31-1 are skipped. Returns the number of distinct verse rows
// written, or the database's error text (everything rolled back).
// Does not touch the full-text triggers: with them in place the index follows
// row by row; a bulk caller may drop them and rebuild once.
Result<std::size_t> import_bible(db::Db& conn, const VersionInfo& version, const BibleFile& file);

// Reads, parses and imports a file (errors: the read, parse or database message).
Result<std::size_t> import_bible_file(db::Db& conn, const VersionInfo& version, const std::filesystem::path& path);

}  // namespace kivo::bible
