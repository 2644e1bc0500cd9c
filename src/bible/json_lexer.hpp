/*
 * Moves a cursor over a borrowed byte range and checks JSON syntax as it goes. A caller looks at
 * peek() to choose the token method, which leaves the cursor just after what it consumed.
 * Containers are walked by the caller's own loop: enter(), then the members or elements, with
 * comma_or_close() after each to say whether another follows. The input must outlive the Lexer,
 * which holds only pointers into it.
 */
#pragma once
// The tokenizer shared by the Bible file reader and the generic node reader.
// Internal to the module: errors are thrown as LexFail and turned into
// ReadError by the entry points.
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "bible/json_reader.hpp"

namespace kivo::bible::detail {

struct LexFail {
  ReadError error;
};

class Lexer {
 public:
  Lexer(std::string_view in, bool check_utf8) : begin_(in.data()), p_(in.data()), end_(in.data() + in.size()),
                                               check_utf8_(check_utf8) {}

  const char* pos() const { return p_; }
  bool at_end() const { return p_ >= end_; }
  // Neither this nor advance() checks bounds: test at_end() first, since a string_view need not
  // end in a NUL byte.
  char peek() const { return *p_; }
  void advance() { ++p_; }

  void skip_ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // Line and 1-based byte column of a position. At the end of input: the
  // column just after the last byte.
  std::pair<std::size_t, std::size_t> where(const char* at) const {
    std::size_t line = 1, col = 1;
    for (const char* q = begin_; q < at && q < end_; ++q) {
      if (*q == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    return {line, col};
  }

  [[noreturn]] void fail(ReadErrorKind kind, const std::string& msg, const char* at) const {
    auto [l, c] = where(at);
    throw LexFail{make_error(kind, msg, l, c)};
  }
  [[noreturn]] void fail(ReadErrorKind kind, const std::string& msg) const { fail(kind, msg, p_); }
  [[noreturn]] void eof(const char* what) const { fail(ReadErrorKind::eof, fmt::format("EOF while parsing {}", what)); }

  // Raises the caller's own by-value copy of the depth, so it drops back by itself when that call
  // returns. A depth of 126 becomes 127 and passes; 127 becomes 128 and fails. Called before the
  // bracket is consumed, so the error points at it.
  void enter(std::size_t& depth) const {
    if (++depth > kMaxDepth) fail(ReadErrorKind::recursion_limit, "recursion limit exceeded");
  }

  // Expects the next non-space character to be c.
  void expect(char c, const char* what) {
    skip_ws();
    if (at_end()) eof(what);
    if (*p_ != c) fail(ReadErrorKind::syntax, fmt::format("expected `{}`", c));
    ++p_;
  }

  // Reads a string; p_ must be at the opening quote.
  void string(std::string& out) {
    // Plain bytes are copied in runs between escapes. A quote or backslash is never part of a
    // multi-byte UTF-8 character, so cutting runs there cannot split a valid one.
    out.clear();
    ++p_;
    const char* run = p_;
    for (;;) {
      if (p_ >= end_) eof("a string");
      // Where char is signed, bytes from 0x80 up would be negative and fail the control character
      // test below without this cast.
      unsigned char ch = static_cast<unsigned char>(*p_);
      if (ch == '"') {
        append_run(out, run, p_);
        ++p_;
        return;
      }
      if (ch == '\\') {
        append_run(out, run, p_);
        ++p_;
        escape(out);
        // The next run starts after the escape, so its source bytes are not copied along with the
        // decoded character.
        run = p_;
        continue;
      }
      if (ch < 0x20) fail(ReadErrorKind::syntax, "control character (\\u0000-\\u001F) found while parsing a string");
      ++p_;
    }
  }

  // Skips a string without keeping it (still validated).
  void skip_string() {
    std::string tmp;
    string(tmp);
  }

  // Validates a number and reports how it is written.
  struct Number {
    // Half-open range into the input, not NUL-terminated: copy it before handing it to a C
    // conversion function.
    const char* start;
    const char* end;
    bool negative = false;
    bool integral = true;
  };
  // The cursor must be on a byte, as the first read has no bounds check. A leading zero ends the
  // integer part: "012" yields "0" and leaves "12" for the caller's next check to refuse. "1e5"
  // counts as not integral although its value is whole.
  Number number() {
    Number n{p_, p_};
    if (*p_ == '-') {
      n.negative = true;
      ++p_;
    }
    if (p_ >= end_) eof("a value");
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      fail(ReadErrorKind::syntax, "invalid number");
    }
    if (p_ < end_ && *p_ == '.') {
      n.integral = false;
      ++p_;
      if (p_ >= end_) eof("a value");
      if (!(*p_ >= '0' && *p_ <= '9')) fail(ReadErrorKind::syntax, "invalid number");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      n.integral = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ >= end_) eof("a value");
      if (!(*p_ >= '0' && *p_ <= '9')) fail(ReadErrorKind::syntax, "invalid number");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    n.end = p_;
    return n;
  }

  // true, false or null at p_.
  void literal(std::string_view word) {
    // What follows the word is not looked at: in "truex" the x is left for the caller's next
    // check.
    for (char c : word) {
      if (p_ >= end_) eof("a value");
      if (*p_ != c) fail(ReadErrorKind::syntax, "expected ident");
      ++p_;
    }
  }

  // Skips any value at p_ (after whitespace), counting nesting.
  void skip_value(std::size_t depth) {
    // Takes the same grammar path as a real parse, so a skipped value must still be well formed;
    // enter() bounds the recursion.
    skip_ws();
    if (at_end()) eof("a value");
    switch (*p_) {
      case '"': skip_string(); return;
      case '{': {
        enter(depth);
        ++p_;
        skip_ws();
        if (at_end()) eof("an object");
        if (*p_ == '}') {
          ++p_;
          return;
        }
        for (;;) {
          skip_ws();
          if (at_end()) eof("an object");
          if (*p_ != '"') fail(ReadErrorKind::syntax, *p_ == '}' ? "trailing comma" : "key must be a string");
          skip_string();
          expect(':', "an object");
          skip_value(depth);
          if (!comma_or_close('}', "an object")) return;
        }
      }
      case '[': {
        enter(depth);
        ++p_;
        skip_ws();
        if (at_end()) eof("a list");
        if (*p_ == ']') {
          ++p_;
          return;
        }
        for (;;) {
          skip_ws();
          // A closing bracket here can only follow a comma, since the empty list has already
          // returned.
          if (!at_end() && *p_ == ']') fail(ReadErrorKind::syntax, "trailing comma");
          skip_value(depth);
          if (!comma_or_close(']', "a list")) return;
        }
      }
      case 't': literal("true"); return;
      case 'f': literal("false"); return;
      case 'n': literal("null"); return;
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
          number();
          return;
        }
        fail(ReadErrorKind::syntax, "expected value");
    }
  }

  // After a member or element: true when a comma follows (more to come),
  // false at the closing bracket (consumed).
  bool comma_or_close(char close, const char* what) {
    // Only the comma is consumed, so a closing bracket right after it is left for the caller's
    // loop to report.
    skip_ws();
    if (at_end()) eof(what);
    if (*p_ == ',') {
      ++p_;
      return true;
    }
    if (*p_ == close) {
      ++p_;
      return false;
    }
    fail(ReadErrorKind::syntax, fmt::format("expected `,` or `{}`", close));
  }

 private:
  void append_run(std::string& out, const char* a, const char* b) {
    if (a == b) return;
    // The error is placed at the start of the run, not at the bad byte itself.
    if (check_utf8_ && !valid_utf8(std::string_view(a, static_cast<std::size_t>(b - a)))) {
      fail(ReadErrorKind::invalid_utf8, "invalid unicode code point", a);
    }
    out.append(a, b);
  }

  // Accepts either letter case: "00e9" gives 14 * 16 + 9 = 233. The cursor moves only past good
  // digits, so a failure points at the bad one.
  unsigned hex4() {
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      if (p_ >= end_) eof("a string");
      char c = *p_;
      unsigned d;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
      else fail(ReadErrorKind::syntax, "invalid escape");
      v = v * 16 + d;
      ++p_;
    }
    return v;
  }

  // Expects a code point up to 0x10FFFF that is no surrogate, which escape() ensures. 0xE9 takes
  // the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
  static void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  void escape(std::string& out) {
    if (p_ >= end_) eof("a string");
    char c = *p_++;
    switch (c) {
      case '"': out += '"'; return;
      case '\\': out += '\\'; return;
      case '/': out += '/'; return;
      case 'b': out += '\b'; return;
      case 'f': out += '\f'; return;
      case 'n': out += '\n'; return;
      case 'r': out += '\r'; return;
      case 't': out += '\t'; return;
      case 'u': {
        unsigned cp = hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail(ReadErrorKind::syntax, "lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (p_ + 1 >= end_ || p_[0] != '\\' || p_[1] != 'u') {
            if (p_ >= end_) eof("a string");
            fail(ReadErrorKind::syntax, "lone leading surrogate in hex escape");
          }
          p_ += 2;
          unsigned lo = hex4();
          if (lo < 0xDC00 || lo > 0xDFFF) fail(ReadErrorKind::syntax, "lone leading surrogate in hex escape");
          // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        put_utf8(out, cp);
        return;
      }
      default:
        // Steps back onto the unknown letter so that the error column names it.
        --p_;
        fail(ReadErrorKind::syntax, "invalid escape");
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  bool check_utf8_;
};

}  // namespace kivo::bible::detail
