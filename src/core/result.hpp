#pragma once
// Common result and JSON types used by every command body.
#include <expected>
#include <string>
#include <nlohmann/json.hpp>

namespace kivo {

using json = nlohmann::json;

// A value or a plain-sentence error text.
template <class T = json>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected(std::move(message));
}

}  // namespace kivo
