#pragma once
// Removes a Psalm's superscription (its heading) from the start of verse 1.
#include <string>
#include <string_view>

#include "sql/sqlite.hpp"

namespace kivo::bible {

// Trims characters with the Unicode White_Space property from both ends.
std::string_view trim_ws(std::string_view s);

// The Unicode default full lower-case mapping of a whole text.
std::string to_lower(std::string_view s);

// The text without its heading (trimmed), or the text as passed in when it
// finds none. Pure; safe on any thread.
std::string strip_psalm_superscription(std::string_view text);

// Strips the headings of verse 1 of every stored Psalm, once per database
// (settings marker psalms_superscriptions_stripped_v1). The original text of
// every changed verse is kept in bible_psalm_originals. Logs its outcome.
void strip_psalm_headings_migration(db::Db& conn);

// Keeps the original of a verse text the heading rule changed (the importer
// and the migration call it inside their transactions).
void keep_psalm_original(db::Db& conn, std::string_view id, std::string_view original);

}  // namespace kivo::bible
