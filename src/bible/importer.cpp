/*
 * Stores a parsed BibleFile as rows of bible_verses plus one bible_versions row, all in a single
 * transaction. Book names are normalized and ordered first, then chapter and verse keys are turned
 * into numbers, and these together form each verse's id. Keys without a usable number are left
 * out. The helpers for names and version ids hold no state, and callers outside the import can use
 * them too.
 */
#include "bible/importer.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "bible/psalms.hpp"

namespace kivo::bible {

// Reads the digits at the front and ignores what follows: "12-14" gives 12 and "7a" gives 7, while
// "a7" gives nothing.
std::optional<std::int64_t> leading_number(std::string_view key) {
  key = trim_ws(key);
  std::size_t n = 0;
  while (n < key.size() && key[n] >= '0' && key[n] <= '9') ++n;
  if (n == 0) return std::nullopt;
  std::int64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int d = key[i] - '0';
    // Tests before multiplying, since signed overflow is undefined. A number too large for 64 bits
    // is refused whole, not clamped.
    if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::string normalize_book_name(std::string_view raw) {
  std::string name;
  name.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // The bytes C2 A0 are a no-break space in UTF-8. They become a plain space before the prefix
    // tests, so "II" and "Kings" joined by one still give "2 Kings".
    if (static_cast<unsigned char>(raw[i]) == 0xC2 && i + 1 < raw.size() &&
        static_cast<unsigned char>(raw[i + 1]) == 0xA0) {
      name += ' ';
      ++i;
    } else {
      name += raw[i];
    }
  }
  name = std::string(trim_ws(name));
  auto starts = [&](std::string_view p) { return name.compare(0, p.size(), p) == 0; };
  // The space is part of each prefix, so "I Samuel" becomes "1 Samuel" but "Isaiah" is left whole.
  if (starts("III ")) name = "3 " + name.substr(4);
  else if (starts("II ")) name = "2 " + name.substr(3);
  else if (starts("I ")) name = "1 " + name.substr(2);
  if (name == "Psalm") return "Psalms";
  if (name == "The Acts") return "Acts";
  if (name == "Jude (Judah)") return "Jude";
  if (name == "Song of Songs") return "Song of Solomon";
  if (name == "James (Jacob)") return "James";
  return name;
}

namespace {

// The index is the sort rank, so the sequence matters. Spellings must match what
// normalize_book_name returns, or a book counts as unknown.
constexpr std::array<std::string_view, 66> kCanonicalBooks = {
    "Genesis", "Exodus", "Leviticus", "Numbers", "Deuteronomy", "Joshua", "Judges", "Ruth", "1 Samuel",
    "2 Samuel", "1 Kings", "2 Kings", "1 Chronicles", "2 Chronicles", "Ezra", "Nehemiah", "Esther", "Job",
    "Psalms", "Proverbs", "Ecclesiastes", "Song of Solomon", "Isaiah", "Jeremiah", "Lamentations", "Ezekiel",
    "Daniel", "Hosea", "Joel", "Amos", "Obadiah", "Jonah", "Micah", "Nahum", "Habakkuk", "Zephaniah", "Haggai",
    "Zechariah", "Malachi", "Matthew", "Mark", "Luke", "John", "Acts", "Romans", "1 Corinthians",
    "2 Corinthians", "Galatians", "Ephesians", "Philippians", "Colossians", "1 Thessalonians",
    "2 Thessalonians", "1 Timothy", "2 Timothy", "Titus", "Philemon", "Hebrews", "James", "1 Peter", "2 Peter",
    "1 John", "2 John", "3 John", "Jude", "Revelation"};

}  // namespace

// Matches exactly, case included, so pass a normalized name. "Ruth" gives 7, counting from 0.
std::optional<std::size_t> canonical_position(std::string_view book) {
  for (std::size_t i = 0; i < kCanonicalBooks.size(); ++i)
    if (kCanonicalBooks[i] == book) return i;
  return std::nullopt;
}

std::vector<std::string> book_import_order(const BibleFile& file) {
  std::vector<std::string> order = file.book_order;
  // A record built in code (not parsed) may carry no order: the map's then.
  if (order.size() != file.books.size()) {
    order.clear();
    for (const auto& [name, _] : file.books) order.push_back(name);
  }
  // The file's own order stands as long as its known books never step backwards; unknown ones are
  // ignored in this test. Genesis, Tobit, Exodus is therefore kept as it is.
  std::optional<std::size_t> last;
  bool canonical = true;
  for (const auto& raw : order) {
    auto pos = canonical_position(normalize_book_name(raw));
    if (!pos) continue;
    if (last && *pos < *last) canonical = false;
    last = pos;
  }
  if (!canonical) {
    auto rank = [](const std::string& raw) {
      // Unknown books rank after all known ones, and the stable sort keeps their order among
      // themselves: Exodus, Tobit, Genesis becomes Genesis, Exodus, Tobit.
      return canonical_position(normalize_book_name(raw)).value_or(kCanonicalBooks.size());
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  }
  return order;
}

bool is_core_version(std::string_view id) {
  id = trim_ws(id);
  auto iequals = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Only the left side is lowercased, so the second argument must already be lowercase.
      char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
      if (x != b[i]) return false;
    }
    return true;
  };
  return iequals(id, "kjv") || iequals(id, "nkjv");
}

bool is_shipped_version(std::string_view id) {
  id = trim_ws(id);
  // The length tells the two core ids apart: "kjv" has three letters and passes, "nkjv" has four
  // and does not.
  return is_core_version(id) && id.size() == 3;
}

namespace {

// Entries of a map in ascending numeric order of their keys (none counts as 0),
// stable over the map's byte order. Keeps only keys numbered 1..2^31-1.
template <class Map>
std::vector<std::pair<std::int64_t, const typename Map::value_type*>> numbered(const Map& m) {
  // Holds pointers into the map, which must outlive the result and stay unchanged.
  std::vector<std::pair<std::int64_t, const typename Map::value_type*>> out;
  out.reserve(m.size());
  for (const auto& e : m) {
    auto n = leading_number(e.first);
    if (!n || !is_verse_number(*n)) continue;
    out.emplace_back(*n, &e);
  }
  // Byte order puts "10" before "2"; this puts 2 first. Keys with equal numbers, such as "01" and
  // "1", keep byte order, so "1" is written last and wins the shared id.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// For the key "1-3" with start 1 this gives 3. A missing end, or one not above the start as in
// "5-2", gives nothing, and the verse is stored as a single one.
std::optional<std::int64_t> range_end(std::string_view key, std::int64_t start) {
  auto t = trim_ws(key);
  auto dash = t.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto end = leading_number(t.substr(dash + 1));
  if (!end || *end <= start || !is_verse_number(*end)) return std::nullopt;
  return end;
}

}  // namespace

Result<std::size_t> import_bible(db::Db& conn, const VersionInfo& version, const BibleFile& file) {
  try {
    db::Transaction tx(conn, "BEGIN DEFERRED");
    {
      // Old rows go first, so verses absent from the new file do not linger.
      auto del = conn.prepare("DELETE FROM bible_verses WHERE version = ?");
      del.bind(1, version.id);
      del.exec();
    }
    // An upsert, so a repeated id updates the row in place and the full-text
    // triggers keep the index exact.
    auto insert = conn.prepare(
        "INSERT INTO bible_verses (id, version, book, chapter, verse, text, translation, end_verse) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET version = excluded.version, "
        "book = excluded.book, chapter = excluded.chapter, verse = excluded.verse, text = excluded.text, "
        "translation = excluded.translation, end_verse = excluded.end_verse");
    // Holds normalized names, so "Psalm" and "Psalms" in one file count as one book in book_count.
    std::unordered_set<std::string> books;
    // Counts distinct ids for the return value, as a repeated id updates a row instead of adding
    // one.
    std::unordered_set<std::string> ids;
    std::string id;
    id.reserve(48);
    for (const auto& raw_book : book_import_order(file)) {
      const auto& chapters = file.books.at(raw_book);
      std::string book = normalize_book_name(raw_book);
      books.insert(book);
      const bool psalms = book == "Psalms";
      for (const auto& [chapter, chapter_entry] : numbered(chapters)) {
        for (const auto& [verse, verse_entry] : numbered(chapter_entry->second)) {
          auto end = range_end(verse_entry->first, verse);
          std::string_view raw_text = trim_ws(verse_entry->second.text());
          std::string text;
          id.clear();
          // The id uses the normalized book and the first verse of a range: key "1-3" in Genesis 1
          // of version kjv gives "kjv_Genesis_1_1".
          fmt::format_to(std::back_inserter(id), "{}_{}_{}_{}", version.id, book, chapter, verse);
          if (psalms && verse == 1) {
            text = strip_psalm_superscription(raw_text);
            // The untouched text is kept under the verse's id only when stripping changed it, on
            // the same connection and so within this transaction.
            if (text != raw_text) keep_psalm_original(conn, id, raw_text);
          } else {
            text.assign(raw_text);
          }
          insert.bind_all(id, version.id, book, chapter, verse, text, version.id, end);
          insert.exec();
          insert.reset();
          ids.insert(id);
        }
      }
    }
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    // Replacing the row writes is_default as 0, so importing over the default version clears its
    // flag.
    auto row = conn.prepare(
        "INSERT OR REPLACE INTO bible_versions (id, name, filename, is_default, timestamp, book_count) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    row.bind_all(version.id, version.name, version.filename, 0, static_cast<std::int64_t>(now),
                 static_cast<std::int64_t>(books.size()));
    row.exec();
    tx.commit();
    return ids.size();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// The file is read and parsed in full before the database is touched, so an unreadable or
// malformed file leaves the installed verses as they were.
Result<std::size_t> import_bible_file(db::Db& conn, const VersionInfo& version, const std::filesystem::path& path) {
  auto text = read_utf8_file(path);
  if (!text) return fail(text.error());
  auto file = parse_bible_file_text(*text);
  if (!file) return fail(file.error().message);
  return import_bible(conn, version, *file);
}

}  // namespace kivo::bible
