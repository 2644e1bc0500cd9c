/*
 * Reads and writes JSON records in the settings table and holds the rules that other modules
 * register for its keys. Filters and reservations live in app state, each behind its own mutex,
 * and have to be registered before the writes they are meant to govern. A write from a page asks
 * reserved_key_refusal first and then stores what filtered_record_text returns. Rows under
 * filtered keys that cannot be parsed are moved out of the table into files by
 * set_aside_unreadable_records.
 */
#include "settings/records.hpp"

#include <map>
#include <mutex>

#include "core/database_state.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "platform/atomic_file.hpp"
#include "platform/set_aside.hpp"
#include "sql/sqlite.hpp"

namespace kivo::settings {

namespace fs = std::filesystem;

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
    // A database error is logged and then looks like a missing record to the caller.
    log::warn("settings", "[Settings] could not read the record {}: {}", key, e.what());
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  // The database lock ended with the try block, so a large record is parsed without holding up
  // other users.
  auto value = parse_json_bounded(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Stores the record as given: neither the filters nor the reservations are consulted here, so the
// caller answers for what the record holds.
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
  // The transparent comparison lets find take a string_view without building a string.
  std::map<std::string, RecordFilter, std::less<>> by_key;
};

struct Reservations {
  std::mutex mu;
  std::vector<std::pair<KeyMatch, std::string>> rules;
};

// Returns a copy of the keys so that the filter mutex is free again before the caller takes the
// database lock.
std::vector<std::string> filtered_keys(App& app) {
  auto filters = app.ensure_state<Filters>();
  std::lock_guard lk(filters->mu);
  std::vector<std::string> keys;
  for (auto& [key, filter] : filters->by_key) keys.push_back(key);
  return keys;
}

}  // namespace

void set_record_filter(App& app, std::string key, RecordFilter filter) {
  auto filters = app.ensure_state<Filters>();
  std::lock_guard lk(filters->mu);
  // A second filter for the same key replaces the first.
  filters->by_key[std::move(key)] = std::move(filter);
}

void reserve_keys(App& app, KeyMatch matches, std::string refusal) {
  auto r = app.ensure_state<Reservations>();
  std::lock_guard lk(r->mu);
  r->rules.emplace_back(std::move(matches), std::move(refusal));
}

std::optional<std::string> reserved_key_refusal(App& app, std::string_view key) {
  auto r = app.ensure_state<Reservations>();
  std::lock_guard lk(r->mu);
  // The rules are tried in the order they were added and the first match gives the words. The
  // matcher runs under the mutex, so it must not call reserve_keys or this function.
  for (auto& [matches, refusal] : r->rules)
    if (matches(key)) return refusal;
  return std::nullopt;
}

std::vector<SetAsideRecord> set_aside_unreadable_records(App& app) {
  std::vector<SetAsideRecord> out;
  auto state = app.try_state<DatabaseState>();
  if (!state) return out;
  for (const auto& key : filtered_keys(app)) {
    try {
      auto guard = state->lock();
      auto st = guard->prepare("SELECT value FROM settings WHERE key = ?");
      st.bind(1, key);
      // A missing row or a value that is not text is left alone.
      if (!st.step() || st.type(0) != db::Stmt::Type::text) continue;
      std::string text = st.text(0);
      // Ends the read, which would otherwise get in the way of the checkpoint on the same
      // connection. The text was copied out first because the row is gone after this.
      st.reset();
      auto record = parse_json_bounded(text);
      if (record && record->is_object()) continue;
      SetAsideRecord aside{key, record ? "it is not a JSON object" : record.error(), {}};
      // A database without a path has no folder of its own, so the app data folder takes its
      // place.
      const fs::path folder = state->path.empty() ? app.paths().app_data : state->path.parent_path();
      const fs::path kept = platform::set_aside_name(folder / (key + ".json"), "unreadable", platform::set_aside_stamp());
      // The file is written before the row is deleted, so a crash in between leaves the record in
      // the table. If the write fails, kept_as stays empty and the row is removed all the same.
      if (auto w = platform::write_file_atomic(kept, text, 0600); w) aside.kept_as = kept;
      else log::warn("settings", "[Settings] the unreadable record {} could not be kept beside the database: {}", key, w.error());
      guard->prepare("DELETE FROM settings WHERE key = ?").bind_all(key).exec();
      // The old text leaves the log file too, not only the table.
      guard->exec("PRAGMA wal_checkpoint(TRUNCATE)");
      log::warn("settings", "[Settings] the stored record {} could not be read ({}) and was removed; its text is kept in {}", key,
                aside.reason, aside.kept_as.empty() ? std::string("no file") : aside.kept_as.string());
      out.push_back(std::move(aside));
    } catch (const db::DbError& e) {
      // An error concerns one key; the remaining keys are still checked.
      log::warn("settings", "[Settings] could not check the stored record {}: {}", key, e.what());
    }
  }
  return out;
}

Result<std::string> filtered_record_text(App& app, std::string_view key, std::string value) {
  RecordFilter filter;
  {
    auto filters = app.ensure_state<Filters>();
    std::lock_guard lk(filters->mu);
    auto it = filters->by_key.find(key);
    if (it == filters->by_key.end()) return value;
    // The filter is copied so that it runs after the mutex is released and may itself use
    // functions that take it.
    filter = it->second;
  }
  auto record = parse_json_bounded(value);
  if (!record) return fail("The settings were not saved: " + record.error());
  if (!record->is_object()) return fail("The settings were not saved: the record is not a JSON object.");
  auto changed = filter(app, *record);
  if (!changed) return fail(changed.error());
  // An unchanged record is stored as the caller's own text, which keeps its spacing and key order.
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
