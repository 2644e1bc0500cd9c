/*
 * Builds Node trees from JSON text or from nlohmann values, and turns them back into the latter.
 * On the text path parse_node() runs a recursive descent over a Lexer: document() takes exactly
 * one value, value() calls itself for nested ones, and a thrown LexFail becomes the error result.
 * Only this path fills in positions. Both paths class integers by sign, so a number gets the same
 * Node type whichever way it arrived.
 */
#include "bible/json_reader.hpp"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "bible/json_lexer.hpp"

namespace kivo::bible {

using detail::Lexer;
using detail::LexFail;

// The lead byte fixes how many continuation bytes follow, six bits are gathered from each, and the
// finished code point is then checked against the range its length allows.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t n;
    std::uint32_t cp;
    // C0 and C1 are left out because they could only encode values below 0x80, which makes every
    // two-byte overlong impossible here.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Lead byte plus n continuation bytes must fit, checked before p[k] is read: a two-byte
    // character needs at least 2 bytes left.
    if (static_cast<std::size_t>(end - p) <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    // E0 80 AF decodes to 0x2F, which is below 0x800 and so an overlong form.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    p += n + 1;
  }
  return true;
}

ReadError make_error(ReadErrorKind kind, std::string message, std::size_t line, std::size_t column) {
  if (line > 0) message += fmt::format(" at line {} column {}", line, column);
  return ReadError{kind, std::move(message), line, column};
}

std::string describe(const Node& n) {
  switch (n.type) {
    case Node::Type::null: return "null";
    case Node::Type::boolean: return fmt::format("boolean `{}`", n.b ? "true" : "false");
    case Node::Type::integer: return fmt::format("integer `{}`", n.i);
    case Node::Type::unsigned_integer: return fmt::format("integer `{}`", n.u);
    case Node::Type::floating: return fmt::format("floating point `{}`", n.f);
    // dump() supplies the surrounding quotes and the escapes.
    case Node::Type::string: return fmt::format("string {}", nlohmann::json(n.s).dump());
    case Node::Type::array: return "sequence";
    case Node::Type::object: return "map";
  }
  return "value";
}

namespace {

class NodeParser {
 public:
  NodeParser(std::string_view in, bool check_utf8) : lx_(in, check_utf8) {}

  Node document() {
    lx_.skip_ws();
    if (lx_.at_end()) lx_.eof("a value");
    // Depth 0 is outside any container, so a top-level bracket is level 1.
    Node n = value(0);
    lx_.skip_ws();
    if (!lx_.at_end()) lx_.fail(ReadErrorKind::trailing_characters, "trailing characters");
    return n;
  }

 private:
  void mark(Node& n, const char* at) {
    auto [l, c] = lx_.where(at);
    n.line = l;
    n.column = c;
  }
  // Must run while the cursor is still just past the value, before whitespace is skipped. A value
  // has at least one byte, so pos() - 1 stays inside the input.
  void mark_end(Node& n) {
    auto [l, c] = lx_.where(lx_.pos() - 1);
    n.end_line = l;
    n.end_column = c;
  }

  // The depth is passed by value: siblings all start from the same level, and only nesting raises
  // it.
  Node value(std::size_t depth) {
    lx_.skip_ws();
    if (lx_.at_end()) lx_.eof("a value");
    Node n;
    const char* start = lx_.pos();
    mark(n, start);
    switch (lx_.peek()) {
      case '"':
        n.type = Node::Type::string;
        lx_.string(n.s);
        break;
      case '{': {
        lx_.enter(depth);
        n.type = Node::Type::object;
        lx_.advance();
        lx_.skip_ws();
        if (lx_.at_end()) lx_.eof("an object");
        if (lx_.peek() == '}') {
          lx_.advance();
          break;
        }
        for (;;) {
          lx_.skip_ws();
          if (lx_.at_end()) lx_.eof("an object");
          if (lx_.peek() != '"') {
            lx_.fail(ReadErrorKind::syntax, lx_.peek() == '}' ? "trailing comma" : "key must be a string");
          }
          std::string key;
          lx_.string(key);
          lx_.expect(':', "an object");
          Node v = value(depth);
          // Appended without looking for an earlier equal key, which is what keeps repeated keys
          // and file order.
          n.members.emplace_back(std::move(key), std::move(v));
          // Leaves the for loop only; the break after it leaves the switch, so mark_end() still
          // runs for containers.
          if (!lx_.comma_or_close('}', "an object")) break;
        }
        break;
      }
      case '[': {
        lx_.enter(depth);
        n.type = Node::Type::array;
        lx_.advance();
        lx_.skip_ws();
        if (lx_.at_end()) lx_.eof("a list");
        if (lx_.peek() == ']') {
          lx_.advance();
          break;
        }
        for (;;) {
          lx_.skip_ws();
          if (!lx_.at_end() && lx_.peek() == ']') lx_.fail(ReadErrorKind::syntax, "trailing comma");
          n.items.push_back(value(depth));
          if (!lx_.comma_or_close(']', "a list")) break;
        }
        break;
      }
      case 't':
        lx_.literal("true");
        n.type = Node::Type::boolean;
        n.b = true;
        break;
      case 'f':
        lx_.literal("false");
        n.type = Node::Type::boolean;
        break;
      // The type is already null by default.
      case 'n': lx_.literal("null"); break;
      default: {
        char c = lx_.peek();
        if (c != '-' && !(c >= '0' && c <= '9')) lx_.fail(ReadErrorKind::syntax, "expected value");
        auto num = lx_.number();
        // The strto functions need a terminated string, and the number is only a range inside the
        // input.
        std::string text(num.start, num.end);
        if (num.integral) {
          // These functions report overflow through errno but do not reset it, so a stale error
          // would push a good integer into the floating branch.
          errno = 0;
          if (num.negative) {
            long long v = std::strtoll(text.c_str(), nullptr, 10);
            if (errno == 0) {
              n.type = v < 0 ? Node::Type::integer : Node::Type::unsigned_integer;  // "-0" is 0
              n.i = v;
              n.u = v < 0 ? 0 : static_cast<std::uint64_t>(v);
              break;
            }
          } else {
            unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
            // On overflow control falls out of the block to the floating case:
            // 18446744073709551615 stays an integer, while 18446744073709551616 becomes a double.
            if (errno == 0) {
              n.type = Node::Type::unsigned_integer;
              n.u = v;
              break;
            }
          }
        }
        n.type = Node::Type::floating;
        n.f = std::strtod(text.c_str(), nullptr);
        break;
      }
    }
    mark_end(n);
    return n;
  }

  Lexer lx_;
};

}  // namespace

// Only LexFail is turned into a result; other exceptions, such as a failed allocation, pass
// through to the caller.
ReadResult<Node> parse_node(std::string_view input, bool check_utf8) {
  try {
    NodeParser p(input, check_utf8);
    return p.document();
  } catch (const LexFail& f) {
    return std::unexpected(f.error);
  }
}

Node node_from_json(const nlohmann::json& v) {
  Node n;
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null: break;
    case T::boolean:
      n.type = Node::Type::boolean;
      n.b = v.get<bool>();
      break;
    // A signed value can still be zero or positive, for instance when built from a C++ int, so it
    // is classed again: 5 becomes unsigned_integer, -5 integer.
    case T::number_integer: {
      auto i = v.get<std::int64_t>();
      n.type = i < 0 ? Node::Type::integer : Node::Type::unsigned_integer;
      n.i = i;
      n.u = i < 0 ? 0 : static_cast<std::uint64_t>(i);
      break;
    }
    case T::number_unsigned:
      n.type = Node::Type::unsigned_integer;
      n.u = v.get<std::uint64_t>();
      break;
    case T::number_float:
      n.type = Node::Type::floating;
      n.f = v.get<double>();
      break;
    case T::string:
      n.type = Node::Type::string;
      n.s = v.get<std::string>();
      break;
    case T::array:
      n.type = Node::Type::array;
      n.items.reserve(v.size());
      for (const auto& e : v) n.items.push_back(node_from_json(e));
      break;
    case T::object:
      n.type = Node::Type::object;
      // Members come in the order nlohmann iterates them, sorted by key in its default object
      // type, and repeated keys are already gone.
      for (auto it = v.begin(); it != v.end(); ++it) n.members.emplace_back(it.key(), node_from_json(*it));
      break;
    case T::binary:
      n.type = Node::Type::array;
      // Binary has no JSON text form, so it becomes a list of numbers from 0 to 255.
      for (auto b : v.get_binary()) {
        Node e;
        e.type = Node::Type::unsigned_integer;
        e.u = b;
        n.items.push_back(e);
      }
      break;
    default: break;
  }
  return n;
}

nlohmann::json node_to_json(const Node& n) {
  switch (n.type) {
    case Node::Type::null: return nullptr;
    case Node::Type::boolean: return n.b;
    case Node::Type::integer: return n.i;
    case Node::Type::unsigned_integer: return n.u;
    case Node::Type::floating: return n.f;
    case Node::Type::string: return n.s;
    case Node::Type::array: {
      // Made explicitly as an array so that an empty list stays [] and does not turn into null.
      auto a = nlohmann::json::array();
      for (const auto& e : n.items) a.push_back(node_to_json(e));
      return a;
    }
    case Node::Type::object: {
      auto o = nlohmann::json::object();
      for (const auto& [k, v] : n.members) o[k] = node_to_json(v);  // the last of a repeated key wins
      return o;
    }
  }
  return nullptr;
}

}  // namespace kivo::bible
