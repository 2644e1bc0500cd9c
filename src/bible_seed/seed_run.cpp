/*
 * Brings the Bible tables up to date in one pass over its own database connection. run_bible_seed
 * first repairs an interrupted search index, then runs the one-time wipes and the KJV repair, and
 * last imports the versions that have no row. The wipes work by deleting version rows, which makes
 * import_missing pick those versions up in the same run. Markers in the database record which
 * steps are done, so a step that fails before setting its marker is tried again at the next run.
 * Progress goes out through emit, which also keeps the latest state for current_import. A mutex
 * lets one run work at a time, and a counter of spawned threads serves wait_for_seed_runs.
 */
#include "bible_seed/seed_run.hpp"

#include <condition_variable>
#include <mutex>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "assets/assets.hpp"
#include "bible/bible_file.hpp"
#include "bible/importer.hpp"
#include "bible/markers.hpp"
#include "bible/psalms.hpp"
#include "bible/records.hpp"
#include "bible_seed/backfill.hpp"
#include "bible_seed/kjv_restore.hpp"
#include "bible_seed/services.hpp"
#include "core/log.hpp"
#include "db/database.hpp"

#include <fmt/format.h>

namespace kivo::bible_seed {
namespace fs = std::filesystem;

namespace {

constexpr int kSeedBusyTimeoutMs = 15000;
// These copies are deleted from the assets folder because find_bible_file looks there first; once
// they are gone, the lookup reaches the resource folders. The same five ids are spelled out in the
// SQL of step_five_purge, so change both together.
constexpr std::array<std::string_view, 5> kReseededFiles = {"MSG.json", "CEV.json", "GNB.json", "KJ21.json",
                                                           "ICB.json"};

std::mutex& run_mutex() {
  static std::mutex mu;
  return mu;
}

// Errors are ignored, and a file that does not exist is not an error to begin with.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

void delete_reseeded_files(const fs::path& bibles) {
  for (auto f : kReseededFiles) remove_quietly(bibles / f);
}

// Runs the statements in one transaction; on any failure it is rolled back
// at once and the error text is returned.
std::optional<std::string> run_in_transaction(db::Db& conn, std::initializer_list<std::string> statements) {
  try {
    db::Transaction tx(conn, "BEGIN");
    for (const auto& s : statements) conn.exec(s);
    tx.commit();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

// Each statement stands on its own, outside any shared transaction; a failure is logged and the
// caller carries on.
void exec_quietly(db::Db& conn, std::string_view sql) {
  try {
    conn.exec(sql);
  } catch (const std::exception&) {
    log::dropped(kLog, fmt::format("[bible_seed] {}", sql), log::Level::debug);
  }
}

// Removes the versions of the seed table only; uploaded and cloud versions stay.
// The delete trigger keeps the full-text index in step.
std::optional<std::string> wipe_seed_versions(db::Db& conn) {
  // Verses and version rows must go together: a version row left without its verses would make
  // missing_seed_bibles pass that version over, and it would not be imported again.
  std::string ids = seed_id_list();
  return run_in_transaction(conn, {fmt::format("DELETE FROM bible_verses WHERE version IN ({})", ids),
                                   fmt::format("DELETE FROM bible_versions WHERE id IN ({})", ids)});
}

// Triggers back and, when rows went in without them, one full rebuild; clears
// the pending marker once the index is whole again.
void restore_index(db::Db& conn, bool recreate_triggers, bool rebuild) {
  // Either failure below returns early and leaves the pending marker set, so that
  // repair_interrupted_index tries again at the next run.
  if (recreate_triggers) {
    try {
      db::create_verse_triggers(conn);
    } catch (const std::exception& e) {
      log::warn(kLog, "[bible_seed] could not restore FTS triggers: {}", e.what());
      return;
    }
  }
  if (rebuild) {
    try {
      db::rebuild_verse_index(conn);
    } catch (const std::exception& e) {
      log::warn(kLog, "[bible_seed] FTS rebuild failed: {}", e.what());
      return;
    }
  }
  bible::clear_marker(conn, kMarkerIndexRebuildPending);
}

// A resource file that failed to import is remembered by its size and time, so
// an unchanged file is not read again (nor the index rebuilt) at every start.
std::string failed_import_key(std::string_view id) { return fmt::format("{}{}", bible::kFailedImportPrefix, id); }

// Size and modification time joined by a space. The result is empty when either cannot be read,
// and import_missing then neither compares nor stores it.
std::string file_stamp(const fs::path& p) {
  std::error_code ec;
  auto size = fs::file_size(p, ec);
  if (ec) return {};
  auto time = fs::last_write_time(p, ec);
  if (ec) return {};
  return fmt::format("{} {}", size, time.time_since_epoch().count());
}

// Nothing is returned for an absent key, a null value or a failed read. None of these equals a
// stamp, so the file in question is tried.
std::optional<std::string> setting(db::Db& conn, const std::string& key) {
  try {
    auto st = conn.prepare("SELECT value FROM settings WHERE key = ?");
    st.bind(1, key);
    if (st.step()) return st.opt_text(0);
  } catch (const std::exception&) {
    log::dropped(kLog, "[bible_seed] Reading the setting " + key, log::Level::debug);
  }
  return std::nullopt;
}

// Replaces an earlier stamp of the same version, so the newest failed file is the one remembered.
void remember_failure(db::Db& conn, std::string_view id, const std::string& stamp) {
  try {
    conn.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)")
        .bind_all(failed_import_key(id), stamp)
        .exec();
  } catch (const std::exception& e) {
    log::warn(kLog, "[bible_seed] could not remember the failed import of {}: {}", id, e.what());
  }
}

// The import under way, as its last progress event told it.
struct ImportUnderWay {
  std::mutex mu;
  json progress;  // null when none
};

// The state is stored before the event goes out, so a listener that asks current_import finds at
// least this progress. The lock is released before emitting, so such a listener does not block on
// it.
void emit(App& app, std::string_view event, const json& payload) {
  {
    auto slot = app.ensure_state<ImportUnderWay>();
    std::lock_guard lk(slot->mu);
    if (event == "bible_import_progress") slot->progress = payload;
    else if (event == "bible_import_complete") slot->progress = nullptr;
  }
  try {
    app.events().emit(event, payload);
  } catch (const std::exception&) {
    log::dropped(kLog, fmt::format("[bible_seed] Emitting {}", event), log::Level::debug);
  }
}

// An earlier run ended between dropping the triggers and the rebuild.
void repair_interrupted_index(db::Db& conn) {
  if (!bible::marker_is_set(conn, kMarkerIndexRebuildPending)) return;
  log::info(kLog, "[bible_seed] an earlier run left the search index unfinished; rebuilding it");
  // The marker does not tell how far the earlier run got, so the triggers are recreated and the
  // index rebuilt in any case.
  restore_index(conn, true, true);
}

// The marker is set only after the wipe has committed; after a failure the step runs again at the
// next start.
void step_full_wipe(db::Db& conn) {
  if (bible::marker_is_set(conn, kMarkerFullWipe)) return;
  log::info(kLog, "[bible_seed] running v1.2.1 clean Bible refresh migration...");
  if (auto err = wipe_seed_versions(conn)) {
    log::warn(kLog, "[bible_seed] v1.2.1 bible wipe transaction failed: {}", *err);
    return;
  }
  log::info(kLog, "[bible_seed] wiped legacy bible tables for clean v1.2.1 re-seed");
  bible::set_marker(conn, kMarkerFullWipe);
}

void step_sequential_reseed(db::Db& conn, const fs::path& bibles) {
  // Once the marker is set, the step merely logs what it finds and changes nothing. The query
  // takes the lowest verse of the chapter, and no rows at all means no message.
  if (bible::marker_is_set(conn, kMarkerSequentialReseed)) {
    try {
      auto first = conn.scalar_i64(
          "SELECT verse FROM bible_verses WHERE version = 'MSG' AND book = 'Genesis' AND chapter = 1 "
          "ORDER BY verse ASC LIMIT 1");
      if (first && *first != 1)
        log::info(kLog, "[bible_seed] MSG Genesis 1 starts at verse {}; its re-seed has run already", *first);
    } catch (const std::exception&) {
      log::dropped(kLog, "[bible_seed] Checking the MSG re-seed", log::Level::debug);
    }
    return;
  }
  log::info(kLog, "[bible_seed] running v1.2.2 sequential Bible refresh migration...");
  delete_reseeded_files(bibles);
  if (auto err = wipe_seed_versions(conn)) {
    log::warn(kLog, "[bible_seed] v1.2.2 bible wipe transaction failed: {}", *err);
    return;
  }
  log::info(kLog, "[bible_seed] wiped bible tables for clean v1.2.2 sequential re-seed");
  bible::set_marker(conn, kMarkerSequentialReseed);
}

// Works like the sequential re-seed but deletes just the five versions named, leaving the other
// seed versions in place.
void step_five_purge(db::Db& conn, const fs::path& bibles) {
  if (bible::marker_is_set(conn, kMarkerFivePurge)) {
    try {
      if (conn.scalar_i64("SELECT 1 FROM bible_verses WHERE version IN ('MSG', 'CEV', 'GNB', 'KJ21', 'ICB') AND "
                          "(text LIKE '%(SEE %' OR book = 'Psalm') LIMIT 1"))
        log::info(kLog, "[bible_seed] MSG, CEV, GNB, KJ21 or ICB still holds cross-reference notes; their purge has run already");
    } catch (const std::exception&) {
      log::dropped(kLog, "[bible_seed] Checking the cross-reference purge", log::Level::debug);
    }
    return;
  }
  log::info(kLog,
            "[bible_seed] running v1.2.6 cleanup for seamless sequential verses in MSG, CEV, GNB, KJ21, ICB...");
  delete_reseeded_files(bibles);
  if (auto err = run_in_transaction(
          conn, {"DELETE FROM bible_verses WHERE version IN ('MSG', 'CEV', 'GNB', 'KJ21', 'ICB')",
                 "DELETE FROM bible_versions WHERE id IN ('MSG', 'CEV', 'GNB', 'KJ21', 'ICB')"})) {
    log::warn(kLog, "[bible_seed] v1.2.6 bible clean transaction failed: {}", *err);
    return;
  }
  log::info(kLog, "[bible_seed] purged stale MSG, CEV, GNB, KJ21, ICB for pristine seamless re-seed");
  bible::set_marker(conn, kMarkerFivePurge);
}

// Has no marker and runs each time; with no such rows it deletes nothing. Both spellings are
// listed because SQLite compares text case-sensitively by default.
void step_retired_ids(db::Db& conn) {
  exec_quietly(conn, "DELETE FROM bible_verses WHERE version IN ('EE', 'ERV-EN', 'ee', 'erv-en')");
  exec_quietly(conn, "DELETE FROM bible_versions WHERE id IN ('EE', 'ERV-EN', 'ee', 'erv-en')");
}

// Judges the stored KJV first, then repairs it once. The marker check comes after the queries so
// that later runs can still log what they found.
void step_kjv_repair(App& app, db::Db& conn, const fs::path& bibles) {
  bool corrupt = false;
  try {
    corrupt = conn.scalar_i64("SELECT 1 FROM bible_verses WHERE version = 'KJV' AND (text LIKE '%dwell in it are "
                              "found guilty%' OR text LIKE '%Bible_English_ACV%') LIMIT 1")
                  .has_value();
  } catch (const std::exception&) {
    log::dropped(kLog, "[bible_seed] Looking for damaged KJV verses");
  }
  // Stays 0 when the query fails, and the count > 0 test below then keeps the failure from being
  // taken for damage.
  std::int64_t count = 0;
  try {
    count = conn.scalar_i64("SELECT COUNT(*) FROM bible_verses WHERE version = 'KJV'").value_or(0);
  } catch (const std::exception&) {
    log::dropped(kLog, "[bible_seed] Counting the KJV verses");
  }
  // Any one sign is enough: legacy text, a partial count such as 31000, or no version row. A count
  // of 0 is not a sign by itself.
  bool damaged = corrupt || (count > 0 && count != kKjvVerseCount) || !version_row_exists(conn, "KJV");
  if (bible::marker_is_set(conn, kMarkerKjvRepair)) {
    // The repair has run once; a short or long KJV is left to the restore at
    // the end of the run, a missing one to the import.
    if (damaged) log::info(kLog, "[bible_seed] KJV check: {} verses{}", count, corrupt ? ", legacy text found" : "");
    return;
  }
  log::info(kLog, "[bible_seed] Purging legacy/conflicting ACV and ensuring authentic KJV in database...");
  remove_quietly(bibles / "ACV.json");
  fs::path kjv = bibles / "KJV.json";
  // A file that cannot be read is kept; only text that was read and carries the legacy marks leads
  // to deletion.
  if (auto text = bible::read_utf8_file(kjv); text && is_corrupt_kjv_text(*text)) remove_quietly(kjv);
  remove_quietly(bibles.parent_path() / "bibles_catalog_cache.json");
  exec_quietly(conn, "DELETE FROM bible_verses WHERE version IN ('ACV', 'acv')");
  exec_quietly(conn, "DELETE FROM bible_versions WHERE id IN ('ACV', 'acv')");
  if (damaged) {
    exec_quietly(conn, "DELETE FROM bible_verses WHERE version = 'KJV'");
    exec_quietly(conn, "DELETE FROM bible_versions WHERE id = 'KJV'");
  }
  // If no candidate fills the KJV, the version row deleted above stays missing, and import_missing
  // then takes KJV from its JSON file. The marker is set either way.
  restore_kjv_from_seed_db(app, conn);
  bible::set_marker(conn, kMarkerKjvRepair);
}

// Runs whether or not anything was imported. The KJV restore comes last so that it judges the
// count left by the import and the steps before it, and it returns at once when that count is
// right.
void final_steps(App& app, db::Db& conn, const std::vector<std::string>& imported) {
  backfill_verse_ranges(app, conn, imported);
  bible::strip_psalm_headings_migration(conn);
  restore_kjv_from_seed_db(app, conn);
}

// The entry's string views point into constant text of the seed table, so copies stay valid. The
// stamp is taken before the import and so describes the file that was tried.
struct Importable {
  SeedBibleEntry entry;
  fs::path path;
  std::string stamp;
};

// Collects the missing versions that have a usable file, imports them with the index triggers off,
// then restores the index once for all of them. One failed version does not stop the rest.
void import_missing(App& app, db::Db& conn) {
  std::vector<Importable> todo;
  for (const auto& e : missing_seed_bibles(conn)) {
    auto path = find_bible_file(app, std::string(e.file));
    if (!path) {
      log::debug(kLog, "[bible_seed] {} is not shipped; skipped", e.file);
      continue;
    }
    std::string stamp = file_stamp(*path);
    // A file whose size or time has changed since the failure no longer matches its stamp and is
    // tried again.
    if (!stamp.empty() && setting(conn, failed_import_key(e.id)) == stamp) {
      log::debug(kLog, "[bible_seed] {} failed to import before and is unchanged; skipped", e.file);
      continue;
    }
    todo.push_back({e, *path, std::move(stamp)});
  }
  if (todo.empty()) {
    final_steps(app, conn, {});
    return;
  }
  try {
    // These settings last as long as this connection. NORMAL syncs to disk less often, and a
    // negative cache size is counted in KiB, so -64000 allows about 62.5 MiB.
    conn.exec("PRAGMA synchronous = NORMAL; PRAGMA cache_size = -64000; PRAGMA temp_store = MEMORY;");
  } catch (const std::exception& e) {
    log::warn(kLog, "[bible_seed] pragma setup failed: {}", e.what());
  }
  auto started = std::chrono::steady_clock::now();
  const std::uint64_t total = todo.size();
  log::info(kLog, "[bible_seed] importing {} bundled Bible versions", total);

  // Written before the drop: a run that ends before the rebuild leaves it for the next.
  bible::set_marker(conn, kMarkerIndexRebuildPending);
  // Stays false when the drop fails; the triggers then keep updating the index during the import,
  // and restore_index has only the marker to clear.
  bool dropped = false;
  try {
    db::drop_verse_triggers(conn);
    dropped = true;
  } catch (const std::exception& e) {
    log::warn(kLog, "[bible_seed] could not drop FTS triggers, importing slow path: {}", e.what());
  }

  std::uint64_t verses = 0, imported_count = 0, k = 0;
  std::vector<std::string> imported;
  for (const auto& item : todo) {
    // Counts from 1, while the verse total covers the versions already finished: the first event
    // reports version 1 with 0 verses.
    ++k;
    bible::BibleImportProgress p;
    p.stage = bible::BibleImportStage::importing;
    p.current = k;
    p.total = total;
    p.version = std::string(item.entry.id);
    p.name = std::string(item.entry.name);
    p.verses = verses;
    emit(app, "bible_import_progress", bible::to_json(p));
    bible::VersionInfo info{std::string(item.entry.id), std::string(item.entry.name), std::string(item.entry.file)};
    auto n = bible::import_bible_file(conn, info, item.path);
    if (n) {
      verses += *n;
      ++imported_count;
      imported.push_back(info.id);
      log::info(kLog, "[bible_seed] {}: {} verses", info.id, *n);
      // A success forgets an earlier failure, so an old stamp cannot block this file later.
      bible::clear_marker(conn, failed_import_key(info.id));
    } else {
      log::warn(kLog, "[bible_seed] failed {}: {}", info.id, n.error());
      if (!item.stamp.empty()) remember_failure(conn, info.id, item.stamp);
    }
  }

  // Sent before the rebuild, which reports no progress of its own, so a listener knows that the
  // importing stage is over.
  bible::BibleImportProgress indexing;
  indexing.stage = bible::BibleImportStage::indexing;
  indexing.current = total;
  indexing.total = total;
  indexing.name = "Search index";
  indexing.verses = verses;
  emit(app, "bible_import_progress", bible::to_json(indexing));
  // A failed import is rolled back whole, and with the triggers in place the index
  // followed row by row: only rows written without them need the rebuild.
  restore_index(conn, dropped, dropped && imported_count > 0);

  final_steps(app, conn, imported);

  auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  bible::BibleImportSummary summary;
  summary.total = total;
  summary.imported = imported_count;
  // Covers this run's attempts: with 36 versions to do and 34 imported it is 2. Files skipped
  // because of a remembered failure are not part of the total.
  summary.failed = total - imported_count;
  summary.verses = verses;
  summary.elapsed_ms = static_cast<std::uint64_t>(elapsed);
  emit(app, "bible_import_complete", bible::to_json(summary));
  log::info(kLog, "[bible_seed] import complete: {}/{} versions, {} verses in {}ms", imported_count, total, verses,
            elapsed);
}

}  // namespace

void run_bible_seed(App& app) {
  std::lock_guard one_run(run_mutex());
  db::Db conn;
  try {
    conn = db::connect(db::database_path(app.paths()));
  } catch (const std::exception& e) {
    log::warn(kLog, "[bible_seed] cannot open db: {}", e.what());
    return;
  }
  try {
    // Another connection may hold the write lock; SQLite then retries for up to 15 seconds before
    // it reports the database as busy. If this cannot be set, the run goes on without it.
    conn.busy_timeout(kSeedBusyTimeoutMs);
  } catch (const std::exception&) {
    log::dropped(kLog, "[bible_seed] Setting the busy time-out", log::Level::debug);
  }
  try {
    fs::path bibles = assets::assets_dir(app) / "bibles";
    // Must come before the wipes, because they count on the delete trigger to keep the index in
    // step, and an interrupted run may have left the triggers dropped.
    repair_interrupted_index(conn);
    step_full_wipe(conn);
    step_sequential_reseed(conn, bibles);
    step_five_purge(conn, bibles);
    step_retired_ids(conn);
    step_kjv_repair(app, conn, bibles);
    import_missing(app, conn);
  } catch (const std::exception& e) {
    // Every step absorbs its own failures; this only keeps the thread alive.
    log::warn(kLog, "[bible_seed] seed run stopped: {}", e.what());
  }
}

namespace {
std::mutex g_spawned_mu;
std::condition_variable g_spawned_cv;
// Guarded by g_spawned_mu. Counts runs started by spawn_bible_seed; a direct call of
// run_bible_seed is not counted.
int g_spawned = 0;
}  // namespace

void wait_for_seed_runs() {
  std::unique_lock lk(g_spawned_mu);
  g_spawned_cv.wait(lk, [] { return g_spawned == 0; });
}

json current_import(App& app) {
  auto slot = app.ensure_state<ImportUnderWay>();
  std::lock_guard lk(slot->mu);
  // The returned copy is made while the lock is still held, so the caller owns a value that the
  // seed thread cannot change.
  return slot->progress;
}

void spawn_bible_seed(App& app) {
  try {
    {
      // Counted before the thread exists, so a wait_for_seed_runs called right after the spawn
      // cannot see 0 and return too early.
      std::lock_guard lk(g_spawned_mu);
      ++g_spawned;
    }
    std::thread([&app] {
      run_bible_seed(app);
      // The thread no longer touches app after this point, so a waiter released by the count may
      // let the App go.
      std::lock_guard lk(g_spawned_mu);
      --g_spawned;
      g_spawned_cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "failed to spawn thread\n");
    // _Exit runs no destructors or exit handlers and need not flush streams, so this is done first
    // to get the message out.
    std::fflush(nullptr);
    std::_Exit(101);
  }
}

}  // namespace kivo::bible_seed
