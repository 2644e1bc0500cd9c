#include "settings/records.hpp"

#include <map>
#include <mutex>

#include "core/database_state.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "sql/sqlite.hpp"

namespace kivo::settings {

std::optional<json> read_record(App& app, std::string_view key) {
  auto state = app.try_state<DatabaseState>();
  if (!state) return std::nullopt;
  std::optional<std::string> text;
  try {
    auto guard = state->lock();
    auto st = guard->prepare("SELECT value FROM settings WHERE key = ?");
    st.bind(1, key);
    if (st.step()) text = st.opt_text(0);
  } catch (const db::DbError& e) {
    log::warn("settings", "[Settings] could not read the record {}: {}", key, e.what());
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  auto value = parse_json_bounded(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

Result<void> write_record(App& app, std::string_view key, const json& record) {
  auto state = app.try_state<DatabaseState>();
  if (!state) return fail("no database is open");
  try {
    auto guard = state->lock();
    guard->prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)").bind_all(key, json_text(record)).exec();
  } catch (const db::DbError& e) {
    return fail(e.what());
  }
  return {};
}

namespace {

struct Filters {
  std::mutex mu;
  std::map<std::string, RecordFilter, std::less<>> by_key;
};

}  // namespace

void set_record_filter(App& app, std::string key, RecordFilter filter) {
  auto filters = app.ensure_state<Filters>();
  std::lock_guard lk(filters->mu);
  filters->by_key[std::move(key)] = std::move(filter);
}

Result<std::string> filtered_record_text(App& app, std::string_view key, std::string value) {
  RecordFilter filter;
  {
    auto filters = app.ensure_state<Filters>();
    std::lock_guard lk(filters->mu);
    auto it = filters->by_key.find(key);
    if (it == filters->by_key.end()) return value;
    filter = it->second;
  }
  // Text that is not a JSON object is no record a filter reads.
  auto record = parse_json_bounded(value);
  if (!record || !record->is_object()) return value;
  auto changed = filter(app, *record);
  if (!changed) return fail(changed.error());
  if (!*changed) return value;
  return json_text(*record);
}

std::optional<std::string> text_field(const std::optional<json>& record, std::string_view field) {
  if (!record || !record->is_object()) return std::nullopt;
  auto it = record->find(field);
  if (it == record->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace kivo::settings
