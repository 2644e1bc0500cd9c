#pragma once
// One-off fill of bible_verses.end_verse for merged verse ranges ("16-17")
// stored before the column existed, read from the resource Bible files.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bible/bible_file.hpp"
#include "core/app.hpp"
#include "sql/sqlite.hpp"

namespace kivo::bible_seed {

// (verse id of the first verse, last verse) for every range key of the file.
std::vector<std::pair<std::string, std::int64_t>> verse_ranges(std::string_view version_id, const bible::BibleFile& file);

// Gated by the marker bible_verse_ranges_backfilled_v1. Versions in `imported`
// were written with their ranges this run and are not read again. All updates
// share one transaction; on failure nothing is kept and the marker stays unset.
void backfill_verse_ranges(App& app, db::Db& conn, const std::vector<std::string>& imported);

}  // namespace kivo::bible_seed
