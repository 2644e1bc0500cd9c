#pragma once
// Settings records as the core reads them: the JSON text a page stored under a
// key of the settings table (such as "app_general"), parsed.
#include <optional>
#include <string_view>

#include "core/app.hpp"
#include "core/result.hpp"

namespace kivo::settings {

// The record under `key`, when the table holds JSON text there. Nothing when
// the key is missing, the text is not JSON, or no database is open.
std::optional<json> read_record(App& app, std::string_view key);

// Stores `record` as JSON text under `key`.
Result<void> write_record(App& app, std::string_view key, const json& record);

// The text field `field` of a record, when it is one (an empty text counts).
std::optional<std::string> text_field(const std::optional<json>& record, std::string_view field);

}  // namespace kivo::settings
