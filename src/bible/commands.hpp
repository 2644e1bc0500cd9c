#pragma once
// The Bible library's commands: versions, books, chapters, verses, search,
// navigation, page import, removal and file save.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/database_state.hpp"
#include "core/dispatcher.hpp"
#include "sql/sqlite.hpp"

namespace kivo {

std::vector<CommandDef> bible_commands();

namespace bible {
// The most verse text one page import carries (the JSON text of its `verses`
// list). The pages refuse a larger file before reading it.
inline constexpr std::size_t kMaxImportText = std::size_t(192) << 20;

// The FTS5 phrase for a search text: every double quote doubled, the whole
// quoted, so the text can never act as query syntax.
std::string fts_phrase(std::string_view query);

// The search statement (phrase ?1, version ?2, the version's rowid span ?3..?4)
// and the query that finds the span.
extern const char* const kSearchSql;
extern const char* const kVersionSpanSql;
// Up to 50 verses of the version holding the phrase, as BibleVerse records.
// conn is owner's connection, locked by the caller; owner may be null (no
// remembered spans).
json search(const std::shared_ptr<DatabaseState>& owner, db::Db& conn, std::string_view query,
            std::string_view version);
}  // namespace bible

}  // namespace kivo
