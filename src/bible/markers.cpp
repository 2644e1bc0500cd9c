/*
 * Reads, writes and deletes marker rows in the settings table; a database exception is logged and
 * swallowed, so callers of the two writing functions cannot tell that a change failed.
 */
#include "bible/markers.hpp"


#include "core/log.hpp"

namespace kivo::bible {

bool is_marker_key(std::string_view key) {
  for (auto m : kMarkers)
    if (key == m) return true;
  // The version id after the prefix varies, so these keys cannot be listed in kMarkers.
  return key.starts_with(kFailedImportPrefix);
}

bool marker_is_set(db::Db& conn, std::string_view key) {
  try {
    auto st = conn.prepare("SELECT value FROM settings WHERE key = ?");
    st.bind(1, key);
    if (!st.step()) return false;
    // Only text counts: a number 1 in the column reads as not set.
    if (st.type(0) != db::Stmt::Type::text) return false;
    return st.text(0) == "1";
  } catch (const std::exception&) {
    log::dropped("bible", fmt::format("[Bible] Reading the marker {}", key), log::Level::debug);
    return false;
  }
}

void set_marker(db::Db& conn, std::string_view key) {
  try {
    // Replacing makes it harmless to set a marker twice.
    auto st = conn.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?, '1')");
    st.bind(1, key);
    st.exec();
  } catch (const std::exception& e) {
    log::warn("bible_seed", "[bible_seed] could not set marker {}: {}", key, e.what());
  }
}

void clear_marker(db::Db& conn, std::string_view key) {
  try {
    auto st = conn.prepare("DELETE FROM settings WHERE key = ?");
    st.bind(1, key);
    st.exec();
  } catch (const std::exception& e) {
    log::warn("bible_seed", "[bible_seed] could not clear marker {}: {}", key, e.what());
  }
}

}  // namespace kivo::bible
