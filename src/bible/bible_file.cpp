/*
 * Parses a JSON Bible into a BibleFile in one forward pass, and loads files whole as checked
 * UTF-8. The parser's methods share one cursor, lx_, and each leaves it just past the value it
 * read. Control goes from document to books, which nests one map call per level and ends in
 * verse_text. A syntax or type error is thrown as LexFail from any level and becomes an error
 * result only in parse, so a half-filled BibleFile never gets out.
 */
#include "bible/bible_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bible/json_lexer.hpp"

namespace kivo::bible {

using detail::Lexer;
using detail::LexFail;

namespace {

class BibleFileParser {
 public:
  BibleFileParser(std::string_view in, bool check_utf8) : lx_(in, check_utf8) {}

  // The root may be an object with a `books` key or a list whose one element is the books map, so
  // `{"books":{}}` and `[{}]` give the same empty file. Other keys of the object are skipped, but
  // `books` must appear exactly once.
  BibleFile document() {
    BibleFile file;
    lx_.skip_ws();
    if (lx_.at_end()) lx_.eof("a value");
    std::size_t depth = 0;
    char c = lx_.peek();
    if (c == '{') {
      lx_.enter(depth);
      lx_.advance();
      bool seen = false;
      lx_.skip_ws();
      if (lx_.at_end()) lx_.eof("an object");
      if (lx_.peek() != '}') {
        std::string key;
        for (;;) {
          lx_.skip_ws();
          if (lx_.at_end()) lx_.eof("an object");
          if (lx_.peek() != '"') {
            lx_.fail(ReadErrorKind::syntax, lx_.peek() == '}' ? "trailing comma" : "key must be a string");
          }
          // Taken before the key is consumed, so a duplicate-field error points at the key and not
          // past it.
          const char* key_at = lx_.pos();
          lx_.string(key);
          lx_.expect(':', "an object");
          if (key == "books") {
            if (seen) lx_.fail(ReadErrorKind::duplicate_field, "duplicate field `books`", key_at);
            seen = true;
            books(file, depth);
          } else {
            lx_.skip_value(depth);
          }
          if (!lx_.comma_or_close('}', "an object")) break;
        }
      } else {
        lx_.advance();
      }
      // The closing brace has been consumed by now, so one step back puts the error on it.
      if (!seen) lx_.fail(ReadErrorKind::missing_field, "missing field `books`", lx_.pos() - 1);
    } else if (c == '[') {
      lx_.enter(depth);
      const char* open = lx_.pos();
      lx_.advance();
      lx_.skip_ws();
      if (lx_.at_end()) lx_.eof("a list");
      if (lx_.peek() == ']') {
        lx_.fail(ReadErrorKind::invalid_length, "invalid length 0, expected struct BibleFile with 1 element", open);
      }
      books(file, depth);
      lx_.skip_ws();
      if (lx_.at_end()) lx_.eof("a list");
      if (lx_.peek() == ',') {
        lx_.fail(ReadErrorKind::invalid_length, "invalid length, expected struct BibleFile with 1 element");
      }
      if (lx_.peek() != ']') lx_.fail(ReadErrorKind::syntax, "expected `,` or `]`");
      lx_.advance();
    } else {
      lx_.fail(ReadErrorKind::invalid_type,
               fmt::format("invalid type: {}, expected struct BibleFile", what_is_here()));
    }
    lx_.skip_ws();
    if (!lx_.at_end()) lx_.fail(ReadErrorKind::trailing_characters, "trailing characters");
    return file;
  }

 private:
  // Names the value that starts here, for invalid-type errors.
  std::string what_is_here() {
    // Callers must have ruled out end of input, because the switch peeks at once. Strings and
    // numbers are read through a copy of the lexer, so lx_ stays at the start of the value for the
    // error that follows.
    const char* at = lx_.pos();
    switch (lx_.peek()) {
      case '"': {
        std::string s;
        Lexer probe = lx_;
        probe.string(s);
        return "string " + nlohmann::json(s).dump();
      }
      case '[': return "sequence";
      case '{': return "map";
      case 't': return "boolean `true`";
      case 'f': return "boolean `false`";
      case 'n': return "null";
      default:
        if (*at == '-' || (*at >= '0' && *at <= '9')) {
          Lexer probe = lx_;
          auto n = probe.number();
          return fmt::format("{} `{}`", n.integral ? "integer" : "floating point", std::string(n.start, n.end));
        }
        lx_.fail(ReadErrorKind::syntax, "expected value");
    }
  }

  // Reads a map level at the current position; fn(key) reads each value.
  template <class Fn>
  void map(std::size_t& depth, Fn&& fn) {
    lx_.skip_ws();
    if (lx_.at_end()) lx_.eof("a value");
    if (lx_.peek() != '{') lx_.fail(ReadErrorKind::invalid_type, fmt::format("invalid type: {}, expected a map", what_is_here()));
    lx_.enter(depth);
    lx_.advance();
    lx_.skip_ws();
    if (lx_.at_end()) lx_.eof("an object");
    if (lx_.peek() == '}') {
      lx_.advance();
      // Undoes the enter above. Depth is shared by reference with the nested levels, so a return
      // without this would count sibling maps as nested ones.
      --depth;
      return;
    }
    // One buffer serves all keys of this level, so fn must copy a key it wants to keep after it
    // returns.
    std::string key;
    for (;;) {
      lx_.skip_ws();
      if (lx_.at_end()) lx_.eof("an object");
      if (lx_.peek() != '"') {
        lx_.fail(ReadErrorKind::syntax, lx_.peek() == '}' ? "trailing comma" : "key must be a string");
      }
      lx_.string(key);
      lx_.expect(':', "an object");
      fn(key);
      if (!lx_.comma_or_close('}', "an object")) break;
    }
    --depth;
  }

  void books(BibleFile& file, std::size_t depth) {
    map(depth, [&](const std::string& book) {
      // The check must come before the lookup below, which itself inserts the name. With Ruth,
      // Job, Ruth the order stays Ruth, Job, while the chapters are those of the second Ruth.
      if (!file.books.contains(book)) file.book_order.push_back(book);
      ChapterMap& chapters = file.books[book];
      chapters.clear();  // a repeated book name: the later one wins
      map(depth, [&](const std::string& chapter) {
        VerseMap& verses = chapters[chapter];
        // A chapter repeated within a book starts over too: verses of the earlier one are dropped,
        // not merged.
        verses.clear();
        map(depth, [&](const std::string& verse) { verses[verse] = verse_text(depth); });
      });
    });
  }

  VerseText verse_text(std::size_t depth) {
    lx_.skip_ws();
    if (lx_.at_end()) lx_.eof("a value");
    if (lx_.peek() == '"') {
      std::string s;
      lx_.string(s);
      return VerseText{std::move(s)};
    }
    const char* start = lx_.pos();
    lx_.skip_value(depth);
    // Already validated; keep it as a generic value.
    return VerseText{nlohmann::json::parse(start, lx_.pos(), nullptr, false)};
  }

  Lexer lx_;
};

// Only LexFail is turned into a result; other exceptions, such as a failed allocation, pass
// through to the caller.
ReadResult<BibleFile> parse(std::string_view in, bool check_utf8) {
  try {
    BibleFileParser p(in, check_utf8);
    return p.document();
  } catch (const LexFail& f) {
    return std::unexpected(f.error);
  }
}

}  // namespace

ReadResult<BibleFile> parse_bible_file_text(std::string_view text) { return parse(text, false); }
ReadResult<BibleFile> parse_bible_file_bytes(std::string_view bytes) { return parse(bytes, true); }

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  // Binary mode stops newline translation, so the size measured below matches the bytes read.
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("{} (os error {})", std::strerror(errno ? errno : ENOENT), errno ? errno : ENOENT));
  std::string data;
  in.seekg(0, std::ios::end);
  auto size = in.tellg();
  // A failed tellg gives -1, which skips the read and is reported by the stream check below. An
  // empty file gives an empty string here and is refused only by the parser.
  if (size > 0) {
    data.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(data.data(), size);
  }
  if (!in && !in.eof()) return fail(fmt::format("{} (os error {})", std::strerror(errno), errno));
  if (!valid_utf8(data)) return fail("stream did not contain valid UTF-8");
  return data;
}

}  // namespace kivo::bible
