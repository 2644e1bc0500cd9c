#include "core/json_limits.hpp"

#include "core/utf8.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

namespace kivo {

namespace {

// What a value takes once built, in bytes (64-bit glibc heap blocks; objects
// are ordered maps). Every figure is rounded up, so the count never falls
// below what the parser builds.
constexpr std::size_t kSlot = 16;          // the value itself
constexpr std::size_t kArrayRoom = 16;     // an array element's share of its vector, which may be twice as long
constexpr std::size_t kContainer = 64;     // an array's vector or an object's map
constexpr std::size_t kMemberNode = 80;    // an object member's tree node and name, besides its value
constexpr std::size_t kTextObject = 48;    // a text's string
constexpr std::size_t kShortText = 15;     // a text this long lives inside its string

std::size_t text_buffer(std::size_t length) { return length > kShortText ? (length + 1 + 8 + 15) & ~std::size_t(15) : 0; }

bool delimiter(char c) {
  return c == ',' || c == ':' || c == ']' || c == '}' || c == '[' || c == '{' || c == '"' || c == ' ' || c == '\t' ||
         c == '\n' || c == '\r';
}

// The end of the text token that opens at `i` (a '"'): the index of its closing quote, or the text's end.
std::size_t text_end(std::string_view text, std::size_t i) {
  for (++i; i < text.size() && text[i] != '"'; ++i)
    if (text[i] == '\\') ++i;
  return std::min(i, text.size());
}

// "33 MiB", "256 KiB" or "176 bytes", rounded up or down to the unit.
std::string rounded_size(std::size_t bytes, bool up) {
  for (auto [shift, unit] : {std::pair{20, "MiB"}, std::pair{10, "KiB"}}) {
    const std::size_t one = std::size_t(1) << shift;
    if (bytes >= one) return fmt::format("{} {}", (bytes + (up ? one - 1 : 0)) >> shift, unit);
  }
  return fmt::format("{} bytes", bytes);
}

std::string size_words(std::size_t bytes) {
  if (bytes >= (std::size_t(1) << 20) && bytes % (std::size_t(1) << 20) == 0)
    return fmt::format("{} MiB", bytes >> 20);
  if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

}  // namespace

std::size_t json_growth_allowance(std::size_t text_size) {
  return std::min(kMaxJsonBuilt, std::max(kJsonBuiltFloor, kJsonGrowth * text_size));
}

JsonCount json_count(std::string_view text, std::size_t max_depth) {
  JsonCount out;
  std::vector<char> open;  // '[' or '{' of each enclosing value
  bool name_next = false;  // the next text in the current object names a member
  auto value = [&] {
    ++out.values;
    out.built += kSlot;
    if (!open.empty() && open.back() == '[') out.built += kArrayRoom;
  };
  // The grammar is left to the parser: whatever is not white space, a
  // separator, a text or a bracket is taken as one number or literal.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case ' ': case '\t': case '\n': case '\r': case ':':
        break;
      case ',':
        name_next = !open.empty() && open.back() == '{';
        break;
      case '"': {
        const std::size_t end = text_end(text, i);
        const std::size_t length = end - i - 1;
        i = end;
        if (name_next) {
          out.built += kMemberNode + text_buffer(length);
          name_next = false;
        } else {
          value();
          out.built += kTextObject + text_buffer(length);
        }
        break;
      }
      case '[':
      case '{':
        value();
        out.built += kContainer;
        if (open.size() >= max_depth) {
          out.too_deep = true;
          return out;
        }
        open.push_back(c);
        name_next = c == '{';
        break;
      case ']':
      case '}':
        if (!open.empty()) open.pop_back();
        name_next = false;
        break;
      default:
        value();
        while (i + 1 < text.size() && !delimiter(text[i + 1])) ++i;
        break;
    }
  }
  return out;
}

std::size_t json_built_size(const json& root) {
  std::size_t built = 0;
  std::vector<std::pair<const json*, bool>> stack{{&root, false}};  // a value, and whether an array holds it
  while (!stack.empty()) {
    auto [v, in_array] = stack.back();
    stack.pop_back();
    built += kSlot + (in_array ? kArrayRoom : 0);
    switch (v->type()) {
      case json::value_t::string: built += kTextObject + text_buffer(v->get_ref<const std::string&>().size()); break;
      case json::value_t::binary: built += kTextObject + text_buffer(v->get_binary().size()); break;
      case json::value_t::array:
        built += kContainer;
        for (const auto& child : *v) stack.emplace_back(&child, true);
        break;
      case json::value_t::object:
        built += kContainer;
        for (const auto& [key, child] : v->items()) {
          built += kMemberNode + text_buffer(key.size());
          stack.emplace_back(&child, false);
        }
        break;
      default: break;
    }
  }
  return built;
}

std::optional<std::string_view> json_top_level_text(std::string_view text, std::string_view key) {
  std::size_t depth = 0;
  bool name_next = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t end = text_end(text, i);
      const std::string_view token = text.substr(i + 1, end - i - 1);
      i = end;
      if (depth != 1 || !name_next) continue;
      name_next = false;
      if (token != key) continue;
      // The member's value, when it is a text without escapes.
      std::size_t j = i + 1;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r' || text[j] == ':')) ++j;
      if (j >= text.size() || text[j] != '"') return std::nullopt;
      const std::size_t close = text_end(text, j);
      const std::string_view found = text.substr(j + 1, close - j - 1);
      if (close >= text.size() || found.find('\\') != std::string_view::npos) return std::nullopt;
      return found;
    }
    if (c == '[' || c == '{') {
      ++depth;
      name_next = c == '{' && depth == 1;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    } else if (c == ',') {
      name_next = depth == 1;
    }
  }
  return std::nullopt;
}

namespace {

std::size_t skip_space(std::string_view text, std::size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  return i;
}

// Just past the value that starts at `i` (a text, a container or a scalar), or npos when the text
// ends inside it.
std::size_t value_end(std::string_view text, std::size_t i) {
  if (i >= text.size()) return std::string_view::npos;
  const char c = text[i];
  if (c == '"') {
    const std::size_t close = text_end(text, i);
    return close < text.size() ? close + 1 : std::string_view::npos;
  }
  if (c == '{' || c == '[') {
    std::size_t depth = 0;
    for (; i < text.size(); ++i) {
      const char d = text[i];
      if (d == '"') {
        i = text_end(text, i);
        if (i >= text.size()) return std::string_view::npos;
      } else if (d == '{' || d == '[') {
        ++depth;
      } else if ((d == '}' || d == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }
  while (i < text.size() && !delimiter(text[i])) ++i;
  return i;
}

// The last member named `key` of the object that opens at `at`.
std::optional<JsonSpan> member_of(std::string_view text, std::size_t at, std::string_view key) {
  std::size_t i = skip_space(text, at);
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  std::optional<JsonSpan> found;
  i = skip_space(text, i + 1);
  if (i < text.size() && text[i] == '}') return std::nullopt;
  while (i < text.size()) {
    if (text[i] != '"') return std::nullopt;
    const std::size_t close = text_end(text, i);
    if (close >= text.size()) return std::nullopt;
    const std::string_view name = text.substr(i + 1, close - i - 1);
    i = skip_space(text, close + 1);
    if (i >= text.size() || text[i] != ':') return std::nullopt;
    const std::size_t begin = skip_space(text, i + 1);
    const std::size_t end = value_end(text, begin);
    if (end == std::string_view::npos || end == begin) return std::nullopt;
    if (name == key) found = JsonSpan{begin, end};
    i = skip_space(text, end);
    if (i < text.size() && text[i] == ',') {
      i = skip_space(text, i + 1);
      continue;
    }
    if (i < text.size() && text[i] == '}') return found;
    return std::nullopt;
  }
  return std::nullopt;
}

// Takes every event and builds nothing.
struct SyntaxOnly final : nlohmann::json_sax<json> {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

std::optional<JsonSpan> json_member_span(std::string_view text, std::initializer_list<std::string_view> path) {
  JsonSpan span{0, text.size()};
  for (std::string_view key : path) {
    auto member = member_of(text.substr(0, span.end), span.begin, key);
    if (!member) return std::nullopt;
    span = *member;
  }
  return span;
}

std::optional<unsigned> json_escape_unit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned u = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    u = u * 16 + static_cast<unsigned>(d);
  }
  return u;
}

namespace {

bool sax_syntax_ok(std::string_view text) {
  SyntaxOnly sax;
  try {
    return json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
  } catch (const json::exception&) {
    return false;
  }
}

// Just past the closing quote of the text literal that opens at `at`; npos when the text ends in it.
std::size_t literal_end(std::string_view t, std::size_t at) {
  for (std::size_t i = at + 1; i < t.size(); ++i) {
    if (t[i] == '\\') ++i;
    else if (t[i] == '"') return i + 1;
  }
  return std::string_view::npos;
}


// Whether the inside of a text literal is as the parser takes it: no raw control character, only
// JSON's escapes (a surrogate only in its pair), UTF-8 throughout.
bool literal_ok(std::string_view in) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x20) return false;
    if (c != '\\') continue;
    if (++i >= in.size()) return false;
    if (std::string_view("\"\\/bfnrt").find(in[i]) != std::string_view::npos) continue;
    if (in[i] != 'u') return false;
    auto u = json_escape_unit(in, i + 1);
    if (!u || (*u >= 0xDC00 && *u <= 0xDFFF)) return false;
    i += 4;
    if (*u >= 0xD800 && *u <= 0xDBFF) {
      if (i + 2 >= in.size() || in[i + 1] != '\\' || in[i + 2] != 'u') return false;
      auto low = json_escape_unit(in, i + 3);
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      i += 6;
    }
  }
  return valid_utf8_text(in);
}

// A text this long is checked where it lies, not by the parser, which copies each text it reads.
constexpr std::size_t kLongLiteral = 64u << 10;

}  // namespace

bool json_syntax_ok(std::string_view text) {
  // Each long text is checked in place and stands in the grammar's check as an empty one: the check
  // then holds no copy of it, nor of the text around it when there is no long text.
  std::string skeleton;
  bool any = false;
  std::size_t flushed = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    const std::size_t end = literal_end(text, i);
    if (end == std::string_view::npos) break;  // the parser refuses it
    if (end - i > kLongLiteral) {
      if (!literal_ok(text.substr(i + 1, end - i - 2))) return false;
      any = true;
      skeleton.append(text.substr(flushed, i - flushed));
      skeleton += "\"\"";
      flushed = end;
    }
    i = end;
  }
  if (!any) return sax_syntax_ok(text);
  skeleton.append(text.substr(flushed));
  return sax_syntax_ok(skeleton);
}

std::optional<std::string> json_over_limits(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.max_bytes) return fmt::format("The JSON text is larger than {}.", size_words(limits.max_bytes));
  const JsonCount count = json_count(text, limits.max_depth);
  if (count.too_deep) return fmt::format("The JSON text is nested more than {} levels deep.", limits.max_depth);
  const std::size_t allowed = limits.max_built ? limits.max_built : json_growth_allowance(text.size());
  if (count.built > allowed)
    return fmt::format("The JSON text holds {} values, which would take {} in memory (at most {} for this text).",
                       count.values, rounded_size(count.built, true), rounded_size(allowed, false));
  return std::nullopt;
}


Result<json> parse_json_bounded(std::string_view text, std::size_t max_depth, std::size_t max_bytes) {
  return parse_json_bounded(text, JsonLimits{max_depth, max_bytes});
}

Result<json> parse_json_bounded(std::string_view text, const JsonLimits& limits) {
  if (auto why = json_over_limits(text, limits)) return fail(*why);
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail("The JSON text is malformed.");
  return value;
}

Result<void> check_json_bounded(std::string_view text, const JsonLimits& limits) {
  if (auto why = json_over_limits(text, limits)) return fail(*why);
  if (!json_syntax_ok(text)) return fail("The JSON text is malformed.");
  return {};
}

Result<json> parse_json_bounded(std::string_view text, const JsonLimits& limits, const json::parser_callback_t& callback) {
  if (auto why = json_over_limits(text, limits)) return fail(*why);
  try {
    json value = json::parse(text, callback);
    if (value.is_discarded()) return fail("The JSON text is malformed.");
    return value;
  } catch (const json::exception& e) {
    return fail(std::string("The JSON text is malformed: ") + e.what());
  }
}

Result<bool> json_each_element(std::string_view text, std::size_t max_values, const std::function<void(json&&)>& each,
                               std::size_t max_depth) {
  const std::size_t first = skip_space(text, 0);
  if (first >= text.size() || text[first] != '[') return false;
  struct Refused {
    std::string why;
  };
  using E = json::parse_event_t;
  std::size_t index = 0, values = 0;
  auto callback = [&](int depth, E event, json& parsed) {
    if (event == E::object_start || event == E::array_start) {
      if (std::size_t(depth) + 1 > max_depth)
        throw Refused{fmt::format("The JSON text is nested more than {} levels deep.", max_depth)};
    }
    if (depth == 0) return true;  // the list itself
    if (event == E::object_start || event == E::array_start || event == E::value) {
      if (++values > max_values)
        throw Refused{fmt::format("Element {} of the list holds more than {} values.", index + 1, max_values)};
    }
    const bool element_done = depth == 1 && (event == E::object_end || event == E::array_end || event == E::value);
    if (!element_done) return true;
    each(std::move(parsed));
    ++index;
    values = 0;
    return false;  // the list keeps nothing of it
  };
  try {
    const json rest = json::parse(text, callback);
    if (rest.is_discarded()) return fail("The JSON text is malformed.");
  } catch (const Refused& r) {
    return fail(r.why);
  } catch (const json::parse_error& e) {
    return fail(std::string("The JSON text is malformed: ") + e.what());
  }
  return true;
}

bool json_deeper_than(const json& value, std::size_t max_depth) {
  std::vector<std::pair<const json*, std::size_t>> stack{{&value, 0}};
  while (!stack.empty()) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    if (!v->is_structured()) continue;
    if (depth + 1 > max_depth) return true;
    for (const auto& child : *v) stack.emplace_back(&child, depth + 1);
  }
  return false;
}

std::string json_reply_problem(const json& value, std::size_t max_depth) {
  std::vector<std::pair<const json*, std::size_t>> stack{{&value, 0}};
  while (!stack.empty()) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    if (v->is_string()) {
      if (!valid_utf8_text(v->get_ref<const std::string&>())) return "A text of the reply is not valid UTF-8.";
      continue;
    }
    if (!v->is_structured()) continue;
    if (depth + 1 > max_depth) return fmt::format("The reply is nested more than {} levels deep.", max_depth);
    if (v->is_object()) {
      for (const auto& [key, child] : v->items()) {
        if (!valid_utf8_text(key)) return "A key of the reply is not valid UTF-8.";
        stack.emplace_back(&child, depth + 1);
      }
    } else {
      for (const auto& child : *v) stack.emplace_back(&child, depth + 1);
    }
  }
  return {};
}

namespace {

// Counts the characters of a text instead of keeping them.
struct CountedOutput final : nlohmann::detail::output_adapter_protocol<char> {
  std::size_t count = 0;
  void write_character(char) override { ++count; }
  void write_characters(const char*, std::size_t length) override { count += length; }
};

}  // namespace

std::string json_text(const json& value) {
  constexpr auto replace = json::error_handler_t::replace;
  if (!value.is_structured()) return value.dump(-1, ' ', false, replace);
  // Counted first, then written into a text of that size: a text that grows by doubling holds up
  // to three times its size while it grows, beside the value it is made of.
  auto counted = std::make_shared<CountedOutput>();
  nlohmann::detail::serializer<json>(counted, ' ', replace).dump(value, false, false, 0);
  std::string out;
  out.reserve(counted->count);
  nlohmann::detail::serializer<json>(nlohmann::detail::output_adapter<char, std::string>(out), ' ', replace)
      .dump(value, false, false, 0);
  return out;
}

}  // namespace kivo
