#pragma once
// Settings records as the core reads them: the JSON text a page stored under a
// key of the settings table (such as "app_general"), parsed.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// refuses the write. One filter per key. A value for a filtered key must be a
// JSON object the bounded parser reads: anything else could carry what the
// filter takes out, unseen, so it is refused and nothing is stored.
using RecordFilter = std::function<Result<bool>(App& app, json& record)>;
void set_record_filter(App& app, std::string key, RecordFilter filter);
// The text that settings_set stores under `key`: `value` itself, or the
// record the key's filter left.
Result<std::string> filtered_record_text(App& app, std::string_view key, std::string value);

// Rows of the settings table that only the core writes, each through its own
// guarded path (a folder the operator picked, a repair that ran): settings_set
// refuses a key that a reservation matches, with that reservation's words.
using KeyMatch = std::function<bool(std::string_view key)>;
void reserve_keys(App& app, KeyMatch matches, std::string refusal);
// The refusal for a page's write of `key`, or nothing when a page may write it.
std::optional<std::string> reserved_key_refusal(App& app, std::string_view key);

// The records of the keys that have a filter, stored as text the bounded
// parser refuses or as something other than a JSON object: such a record can
// hold what its filter must take out and cannot be read to do so. Each is
// removed from the table; its text is kept beside the database in a private
// file (0600) named after the key, the set-aside name of "{key}.json".
struct SetAsideRecord {
  std::string key;
  std::string reason;                 // the parser's words
  std::filesystem::path kept_as;      // empty when the text could not be kept
};
std::vector<SetAsideRecord> set_aside_unreadable_records(App& app);

// The text field `field` of a record, when it is one (an empty text counts).
std::optional<std::string> text_field(const std::optional<json>& record, std::string_view field);

}  // namespace kivo::settings
