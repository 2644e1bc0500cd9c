#include "core/json_limits.hpp"

#include <fmt/format.h>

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

}  // namespace

Result<json> parse_json_bounded(std::string_view text, std::size_t max_depth) {
  if (nesting_exceeds(text, max_depth))
    return fail(fmt::format("The JSON text is nested more than {} levels deep.", max_depth));
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail("The JSON text is malformed.");
  return value;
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

std::string json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace kivo
