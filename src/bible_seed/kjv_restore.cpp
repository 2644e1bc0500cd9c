/*
 * Replaces the stored KJV rows with those of a seed database and keeps the change only when the
 * result has exactly kKjvVerseCount verses. restore_kjv_from_seed_db walks the candidate files;
 * copy_by_attach gets the first try at each, and copy_direct follows if that one ended in an
 * exception. Both delete the live rows and insert the seed's inside one write transaction, then
 * let finish choose between commit and rollback. A candidate that falls short therefore leaves the
 * live rows untouched for the next one. The first success rebuilds the verse index and ends the
 * search.
 */
#include "bible_seed/kjv_restore.hpp"

#include <system_error>

#include "bible_seed/services.hpp"
#include "core/log.hpp"
#include "db/database.hpp"

namespace kivo::bible_seed {
namespace fs = std::filesystem;

namespace {

// The order of both column lists is relied on by the numbered reads and binds in copy_direct.
// Adding or moving a column means changing the placeholders and indexes there too.
constexpr std::string_view kVersionCols = "id, name, filename, is_default, timestamp, book_count";
constexpr std::string_view kVerseCols = "id, version, book, chapter, verse, text, translation, end_verse";

// Gives -1 when the count cannot be read. That never equals kKjvVerseCount, so an unreadable count
// starts a restore attempt and, in finish, prevents the commit.
std::int64_t live_kjv_count(db::Db& conn) {
  try {
    return conn.scalar_i64("SELECT COUNT(*) FROM bible_verses WHERE version = 'KJV'").value_or(-1);
  } catch (const std::exception&) {
    log::dropped(kLog, "[bible_seed] Counting the KJV verses", log::Level::debug);
    return -1;
  }
}

// The path as a quoted string with backslashes and quotes escaped.
std::string quoted(const fs::path& p) {
  std::string out = "\"";
  for (char c : p.string()) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

// The difference steers the caller: failed means an exception cut the copy short, so the other
// copy method is worth a try; incomplete means the copy ran through with a wrong count, so the
// next candidate is tried instead.
enum class Outcome { restored, incomplete, failed };

// Call this inside the open transaction, since the rollback is what brings these rows back when
// the copy falls short.
void clear_live_kjv(db::Db& conn) {
  conn.exec("DELETE FROM bible_verses WHERE version = 'KJV'");
  conn.exec("DELETE FROM bible_versions WHERE id = 'KJV'");
}

// Commits when the live KJV now holds exactly the full count; rolls back otherwise.
Outcome finish(db::Db& conn, db::Transaction& tx, std::int64_t copied, const fs::path& seed) {
  // Read on the same connection, so the count includes the rows not yet committed. Both numbers
  // matter: if two seed rows clash on a unique key, the second replaces the first, and 31102
  // inserts leave 31101 rows, which is refused.
  std::int64_t now = live_kjv_count(conn);
  if (copied == kKjvVerseCount && now == kKjvVerseCount) {
    tx.commit();
    return Outcome::restored;
  }
  log::warn(kLog, "[bible_seed] seed database {} gave {} KJV verses, not {}; the live KJV is kept", seed.string(),
            copied, kKjvVerseCount);
  return Outcome::incomplete;  // the transaction rolls back as it goes
}

Outcome copy_by_attach(db::Db& conn, const fs::path& seed) {
  try {
    // The mode=ro in the URI keeps SQLite from writing to the seed or creating an empty file in
    // its place. SQLite reads the name as a URI only when URI names are enabled for the
    // connection.
    auto attach = conn.prepare("ATTACH DATABASE ? AS seed_db");
    attach.bind(1, read_only_uri(seed));
    attach.exec();
  } catch (const std::exception& e) {
    log::debug(kLog, "[bible_seed] could not attach {}: {}", seed.string(), e.what());
    return Outcome::failed;
  }
  Outcome out = Outcome::failed;
  try {
    // IMMEDIATE takes the write lock before anything is deleted. The transaction lives in this try
    // block so that it has ended before the DETACH below, which SQLite refuses while one is open.
    db::Transaction tx(conn, "BEGIN IMMEDIATE");
    clear_live_kjv(conn);
    conn.exec(fmt::format("INSERT OR REPLACE INTO bible_versions ({0}) SELECT {0} FROM seed_db.bible_versions "
                          "WHERE id = 'KJV'",
                          kVersionCols));
    auto verses = conn.prepare(fmt::format(
        "INSERT OR REPLACE INTO bible_verses ({0}) SELECT {0} FROM seed_db.bible_verses WHERE version = 'KJV'",
        kVerseCols));
    std::int64_t copied = verses.exec();
    out = finish(conn, tx, copied, seed);
  } catch (const std::exception& e) {
    log::debug(kLog, "[bible_seed] KJV copy from attached seed failed: {}", e.what());
    out = Outcome::failed;
  }
  // Runs after success and failure alike, so that the name seed_db is free again for the next
  // candidate.
  try {
    conn.exec("DETACH DATABASE seed_db");
  } catch (const std::exception&) {
    log::dropped(kLog, "[bible_seed] Detaching the seed database", log::Level::debug);
  }
  if (out == Outcome::restored) log::info(kLog, "[bible_seed] Successfully restored KJV from seed database via ATTACH.");
  return out;
}

// Reads the seed through a second, read-only connection and writes row by row through conn, so it
// does not depend on ATTACH or on URI names.
Outcome copy_direct(db::Db& conn, const fs::path& seed) {
  db::Db src;
  try {
    src = db::Db(seed, db::Db::Mode::read_only);
  } catch (const std::exception&) {
    log::dropped(kLog, "[bible_seed] Opening the seed database " + seed.string());
    return Outcome::failed;
  }
  log::info(kLog, "[bible_seed] Falling back to direct connection copy for KJV...");
  try {
    db::Transaction tx(conn, "BEGIN IMMEDIATE");
    clear_live_kjv(conn);
    // An error here is caught separately so that it does not end the verse copy. A seed row
    // without an id or name is not inserted.
    try {
      auto row = src.prepare(fmt::format("SELECT {} FROM bible_versions WHERE id = 'KJV'", kVersionCols));
      if (row.step() && !row.is_null(0) && !row.is_null(1)) {
        auto ins = conn.prepare(
            fmt::format("INSERT OR REPLACE INTO bible_versions ({}) VALUES (?, ?, ?, ?, ?, ?)", kVersionCols));
        ins.bind(1, row.text(0)).bind(2, row.text(1)).bind(3, row.opt_text(2));
        auto is_default = row.opt_i64(3);
        // Stores the flag as 0 or 1: a 5 in the seed becomes 1, a 0 stays 0, and null stays null.
        if (is_default) ins.bind(4, static_cast<std::int64_t>(*is_default != 0));
        else ins.bind(4, nullptr);
        ins.bind(5, row.opt_i64(4)).bind(6, row.opt_i64(5));
        ins.exec();
      }
    } catch (const std::exception&) {
      log::dropped(kLog, "[bible_seed] Copying the KJV version row (optional; the verses decide)", log::Level::debug);
    }
    std::int64_t copied = 0;
    auto sel = src.prepare(fmt::format("SELECT {} FROM bible_verses WHERE version = 'KJV'", kVerseCols));
    auto ins = conn.prepare(fmt::format("INSERT OR REPLACE INTO bible_verses ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?)", kVerseCols));
    while (sel.step()) {
      // The columns from id to text must hold values; translation and end_verse may be null and
      // are passed on as such. A skipped row is not counted, so one null text among 31102 seed
      // rows gives 31101 and finish rolls back.
      if (sel.is_null(0) || sel.is_null(1) || sel.is_null(2) || sel.is_null(3) || sel.is_null(4) || sel.is_null(5))
        continue;
      ins.bind(1, sel.text(0)).bind(2, sel.text(1)).bind(3, sel.text(2)).bind(4, sel.i64(3)).bind(5, sel.i64(4));
      ins.bind(6, sel.text(5)).bind(7, sel.opt_text(6)).bind(8, sel.opt_i64(7));
      copied += ins.exec();
      // A stepped statement must be reset before it can be bound and run for the next verse.
      ins.reset();
    }
    Outcome out = finish(conn, tx, copied, seed);
    if (out == Outcome::restored)
      log::info(kLog, "[bible_seed] Successfully restored KJV from seed database via direct connection copy.");
    return out;
  } catch (const std::exception& e) {
    log::debug(kLog, "[bible_seed] direct KJV copy from {} failed: {}", seed.string(), e.what());
    return Outcome::failed;
  }
}

}  // namespace

// With no resource folder the list is empty, and the restore then does nothing.
std::vector<fs::path> seed_database_candidates(const App& app) {
  const fs::path& res = app.paths().resources;
  if (res.empty()) return {};
  return {db::seed_database_path(app.paths()), res / "_up_" / "assets" / "kivo.db", res / "kivo.db"};
}

// Escapes whatever could end or alter the path part of the URI, such as '?', '#' and '%'. For
// example "/a b#1" becomes "file:/a%20b%231?mode=ro". If the absolute path cannot be found, the
// path is used as given.
std::string read_only_uri(const fs::path& file) {
  std::error_code ec;
  fs::path abs = fs::absolute(file, ec);
  if (ec) abs = file;
  std::string out = "file:";
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The bytes are taken as unsigned so that the shift below gives an index from 0 to 15. Byte 0xC3
  // gives 12 and 3, written as "%C3".
  for (unsigned char c : abs.generic_string()) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + "?mode=ro";
}

void restore_kjv_from_seed_db(App& app, db::Db& conn) {
  if (live_kjv_count(conn) == kKjvVerseCount) return;
  for (const auto& seed : seed_database_candidates(app)) {
    std::error_code ec;
    // The error_code overload does not throw on a file system error, so a missing or unreadable
    // candidate is just passed over.
    if (!fs::is_regular_file(seed, ec)) continue;
    log::info(kLog, "[bible_seed] Restoring authentic KJV from bundled seed database {}", quoted(seed));
    Outcome out = copy_by_attach(conn, seed);
    if (out == Outcome::failed) out = copy_direct(conn, seed);
    if (out != Outcome::restored) continue;
    try {
      // Comes after the commit, so a failed rebuild is logged and the restored verses stay.
      db::rebuild_verse_index(conn);
    } catch (const std::exception&) {
      log::dropped(kLog, "[bible_seed] Rebuilding the verse index after the KJV restore");
    }
    return;
  }
}

}  // namespace kivo::bible_seed
