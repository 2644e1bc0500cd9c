#include "core/json_limits.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

namespace kivo {

namespace {

// The deepest nesting of the text's arrays and objects, stopping as soon as it
// passes `limit`. Brackets inside strings do not count; the text's grammar is
// left to the parser.
bool nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

std::string size_words(std::size_t bytes) {
  if (bytes >= (std::size_t(1) << 20) && bytes % (std::size_t(1) << 20) == 0)
    return fmt::format("{} MiB", bytes >> 20);
  if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

}  // namespace

std::optional<std::string> json_over_limits(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.max_bytes) return fmt::format("The JSON text is larger than {}.", size_words(limits.max_bytes));
  if (nesting_exceeds(text, limits.max_depth))
    return fmt::format("The JSON text is nested more than {} levels deep.", limits.max_depth);
  return std::nullopt;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) n = 3, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) n = 3;
  else if (c == 0xED) n = 3, hi = 0x9F;
  else if (c >= 0xEE && c <= 0xEF) n = 3;
  else if (c == 0xF0) n = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else if (c == 0xF4) n = 4, hi = 0x8F;
  else return 0;
  if (i + n > s.size() || b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

bool utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_sequence(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

Result<json> parse_json_bounded(std::string_view text, std::size_t max_depth, std::size_t max_bytes) {
  return parse_json_bounded(text, JsonLimits{max_depth, max_bytes});
}

Result<json> parse_json_bounded(std::string_view text, const JsonLimits& limits) {
  if (auto why = json_over_limits(text, limits)) return fail(*why);
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail("The JSON text is malformed.");
  return value;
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
      if (!utf8(v->get_ref<const std::string&>())) return "A text of the reply is not valid UTF-8.";
      continue;
    }
    if (!v->is_structured()) continue;
    if (depth + 1 > max_depth) return fmt::format("The reply is nested more than {} levels deep.", max_depth);
    if (v->is_object()) {
      for (const auto& [key, child] : v->items()) {
        if (!utf8(key)) return "A key of the reply is not valid UTF-8.";
        stack.emplace_back(&child, depth + 1);
      }
    } else {
      for (const auto& child : *v) stack.emplace_back(&child, depth + 1);
    }
  }
  return {};
}

std::string json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace kivo
