/*
 * Fills in the last verse of merged ranges for Bible rows already in the database.
 * backfill_verse_ranges parses the seed files, collects the pairs that verse_ranges derives from
 * their keys, and writes them in one transaction. A marker is read first and set last, so the work
 * is done once and repeated after a failed write.
 */
#include "bible_seed/backfill.hpp"

#include <algorithm>

#include "bible/importer.hpp"
#include "bible/markers.hpp"
#include "bible/psalms.hpp"
#include "bible_seed/services.hpp"
#include "core/log.hpp"

namespace kivo::bible_seed {

std::vector<std::pair<std::string, std::int64_t>> verse_ranges(std::string_view version_id, const bible::BibleFile& file) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& [raw_book, chapters] : file.books) {
    std::string book = bible::normalize_book_name(raw_book);
    for (const auto& [chapter_key, verses] : chapters) {
      auto chapter = bible::leading_number(chapter_key);
      if (!chapter) continue;
      for (const auto& [verse_key, text] : verses) {
        auto first = bible::leading_number(verse_key);
        if (!first) continue;
        // Trimmed so that the dash is searched for in the bare key; a key without one is a single
        // verse and needs no update.
        auto key = bible::trim_ws(verse_key);
        auto dash = key.find('-');
        if (dash == std::string_view::npos) continue;
        auto last = bible::leading_number(key.substr(dash + 1));
        // The range must run forward: "16-16" and "17-16" are dropped.
        if (!last || *last <= *first) continue;
        // Must match the stored row id exactly. Version "NIV", normalized book "John", chapter 3
        // and key "16-17" give the pair "NIV_John_3_16" and 17.
        out.emplace_back(fmt::format("{}_{}_{}_{}", version_id, book, *chapter, *first), *last);
      }
    }
  }
  return out;
}

void backfill_verse_ranges(App& app, db::Db& conn, const std::vector<std::string>& imported) {
  if (bible::marker_is_set(conn, kMarkerRangesBackfilled)) return;
  std::vector<std::pair<std::string, std::int64_t>> pending;
  for (const auto& entry : kSeedBibles) {
    // Skipped before the file is opened, which saves reading and parsing it again.
    if (std::find(imported.begin(), imported.end(), entry.id) != imported.end()) continue;
    auto path = find_bible_file(app, std::string(entry.file));
    if (!path) continue;
    auto text = bible::read_utf8_file(*path);
    if (!text) continue;
    auto file = bible::parse_bible_file_text(*text);
    if (!file) continue;
    auto ranges = verse_ranges(entry.id, *file);
    pending.insert(pending.end(), std::make_move_iterator(ranges.begin()), std::make_move_iterator(ranges.end()));
  }
  if (pending.empty()) {
    bible::set_marker(conn, kMarkerRangesBackfilled);
    return;
  }
  try {
    db::Transaction tx(conn, "BEGIN DEFERRED");
    auto update = conn.prepare("UPDATE bible_verses SET end_verse = ? WHERE id = ?");
    std::int64_t changed = 0;
    for (const auto& [id, last] : pending) {
      update.bind(1, last).bind(2, id);
      // An id with no row in the table changes nothing and adds nothing to the count.
      changed += update.exec();
      // The one prepared statement serves all pairs, and has to be reset before it can be bound
      // again.
      update.reset();
    }
    tx.commit();
    log::info(kLog, "[bible_seed] backfilled {} merged verse ranges", changed);
  } catch (const std::exception& e) {
    log::warn(kLog, "[bible_seed] verse range backfill failed: {}", e.what());
    return;
  }
  // Set after the commit: a run that ends between the two repeats the updates with the same
  // values, which does no harm.
  bible::set_marker(conn, kMarkerRangesBackfilled);
}

}  // namespace kivo::bible_seed
