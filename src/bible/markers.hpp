#pragma once
// One-time migration markers kept in the settings table.
#include <string_view>

#include "sql/sqlite.hpp"

namespace kivo::bible {

// true when settings holds the key with the text "1"; false on no row or any failure.
bool marker_is_set(db::Db& conn, std::string_view key);
// Writes the marker; a failure is logged as a warning.
void set_marker(db::Db& conn, std::string_view key);
// Removes the marker row; a failure is logged as a warning.
void clear_marker(db::Db& conn, std::string_view key);

}  // namespace kivo::bible
