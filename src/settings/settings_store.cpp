// The key/value settings store: text values in the `settings` table.
#include "core/database_state.hpp"
#include "core/dispatcher.hpp"
#include "settings/commands.hpp"
#include "settings/records.hpp"

namespace kivo {

namespace settings {

Result<json> settings_get(Call& c) {
  std::string key = c.text("key");
  auto guard = c.state().lock();
  auto st = guard->prepare("SELECT value FROM settings WHERE key = ?");
  st.bind(1, key);
  if (!st.step()) return json(nullptr);
  // A NULL value (written by no command of ours) reads like a missing key.
  if (st.is_null(0)) return json(nullptr);
  return json(st.text(0));
}

Result<json> settings_set(Call& c) {
  std::string key = c.text("key");
  if (auto refusal = reserved_key_refusal(c.app(), key)) return fail(*refusal);
  auto value = filtered_record_text(c.app(), key, c.text("value"));
  if (!value) return fail(value.error());
  auto guard = c.state().lock();
  guard->prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)").bind_all(key, *value).exec();
  return json(nullptr);
}

}  // namespace settings

}  // namespace kivo
