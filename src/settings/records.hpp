#pragma once
// Settings records as the core reads them: the JSON text a page stored under a
// key of the settings table (such as "app_general"), parsed.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/result.hpp"

namespace kivo::settings {

// The record under `key`, when the table holds JSON text there. Nothing when
// the key is missing, the text is not JSON, or no database is open.
std::optional<json> read_record(App& app, std::string_view key);

// Stores `record` as JSON text under `key`.
Result<void> write_record(App& app, std::string_view key, const json& record);

// What a module keeps out of a stored record (the key store takes the API
// keys out of "app_general"): settings_set hands the filter of the record's
// key the record, parsed, before it is stored. The filter takes out what must
// not be stored and answers whether it changed the record; its failure
// refuses the write. One filter per key.
using RecordFilter = std::function<Result<bool>(App& app, json& record)>;
void set_record_filter(App& app, std::string key, RecordFilter filter);
// The text that settings_set stores under `key`: `value` itself, or the
// record the key's filter left.
Result<std::string> filtered_record_text(App& app, std::string_view key, std::string value);

// The text field `field` of a record, when it is one (an empty text counts).
std::optional<std::string> text_field(const std::optional<json>& record, std::string_view field);

}  // namespace kivo::settings
