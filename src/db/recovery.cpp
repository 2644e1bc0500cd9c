#include "db/recovery.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/log.hpp"
#include "db/database.hpp"

namespace kivo::db {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "db";

// The record tables of the schema, all of the shape (id, data).
constexpr std::string_view kRecordTables[] = {"presentations", "bookmarks", "songs", "notes", "media_items"};

// "file:" URI of a path, for opening it read-only.
std::string file_uri(const fs::path& p, std::string_view query) {
  std::string out = "file:";
  for (unsigned char c : p.string()) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) out += fmt::format("%{:02X}", c);
    else out += static_cast<char>(c);
  }
  out += "?";
  out += query;
  return out;
}

// The damaged file, read-only. With its WAL when SQLite can read that; else
// the main file alone. Nothing when not even its schema reads.
std::optional<Db> open_damaged(const fs::path& file) {
  for (std::string_view query : {"mode=ro", "mode=ro&immutable=1"}) {
    try {
      Db old(file_uri(file, query), Db::Mode::read_only);
      old.keep_log_on_close();
      // Lets SQLite read a file shorter than its header says, as far as it goes.
      old.exec("PRAGMA writable_schema = ON");
      old.scalar_i64("SELECT count(*) FROM sqlite_master");
      return old;
    } catch (const std::exception& e) {
      log::debug(kLog, "[db] the damaged database does not open with {}: {}", query, e.what());
    }
  }
  return std::nullopt;
}

// A row statement of the damaged file that reads the rows with rowid above ?1, in rowid order.
struct RowReader {
  Db& db;
  std::string sql;  // "SELECT rowid, ... FROM t WHERE rowid > ?1 ORDER BY rowid"

  // Whether the first row past `after` reads (or there is none): a stretch that cannot be read ends before it.
  bool reads_past(std::int64_t after) {
    try {
      auto st = db.prepare(sql + " LIMIT 1");
      st.bind(1, after);
      (void)st.step();
      return true;
    } catch (const DbError&) {
      return false;
    }
  }

  // The smallest rowid past which rows read again after a failure past `after`: probes at doubling
  // distances, then halves back to the edge. Nothing when no row past `after` reads at all.
  std::optional<std::int64_t> resume_after(std::int64_t after) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::int64_t base = std::max<std::int64_t>(after, -1);
    std::int64_t lo = 0, hi = 1;
    for (;;) {
      if (hi > kMax - base) return std::nullopt;
      if (reads_past(base + hi)) break;
      lo = hi;
      if (hi > kMax / 2) return std::nullopt;
      hi *= 2;
    }
    while (hi - lo > 1) {
      std::int64_t mid = lo + (hi - lo) / 2;
      (reads_past(base + mid) ? hi : lo) = mid;
    }
    return base + hi;
  }
};

struct ScanCount {
  std::int64_t rows = 0;
  int gaps = 0;
  bool table = false;  // the table is in the file's schema
};

// Reads every row of `select` ("SELECT rowid, ... FROM t") that can be read, in rowid order,
// passing over stretches that cannot. `each` sees the statement on each row; `gap` is told of
// each stretch left out, before the row after it.
ScanCount scan_readable(Db& old, const std::string& select, const std::function<void(Stmt&)>& each,
                        const std::function<void()>& gap = {}) {
  ScanCount n;
  RowReader reader{old, select + " WHERE rowid > ?1 ORDER BY rowid"};
  Stmt st;
  try {
    st = old.prepare(reader.sql);
  } catch (const DbError& e) {
    log::debug(kLog, "[db] nothing to read with {}: {}", select, e.what());
    return n;
  }
  n.table = true;
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  for (;;) {
    st.reset();
    st.bind(1, after);
    bool failed = false;
    for (;;) {
      bool row = false;
      try {
        row = st.step();
      } catch (const DbError&) {
        failed = true;
        break;
      }
      if (!row) break;
      after = st.i64(0);
      each(st);  // a failure to write the row elsewhere is the caller's, not a stretch of this file
      ++n.rows;
    }
    if (!failed) return n;
    ++n.gaps;
    if (gap) gap();
    auto resume = reader.resume_after(after);
    if (!resume) return n;
    after = *resume;
  }
}

struct VersionRow {
  std::string id;
  std::optional<std::string> name, filename;
  std::optional<std::int64_t> is_default, timestamp, book_count;
};

void bind_opt(Stmt& st, int i, const std::optional<std::string>& v) { v ? (void)st.bind(i, *v) : (void)st.bind(i, nullptr); }
void bind_opt(Stmt& st, int i, const std::optional<std::int64_t>& v) { v ? (void)st.bind(i, *v) : (void)st.bind(i, nullptr); }

std::optional<std::int64_t> opt_int(Stmt& st, int col) {
  if (st.type(col) == Stmt::Type::integer) return st.i64(col);
  return std::nullopt;
}

std::optional<std::string> opt_text(Stmt& st, int col) {
  if (st.is_null(col)) return std::nullopt;
  return st.text(col);
}

// The Bible versions of the damaged file that `fresh` lacks, whole, with their verses.
void recover_versions(Db& old, Db& fresh, Recovered& out) {
  std::map<std::string, VersionRow> wanted;
  scan_readable(old, "SELECT rowid, id, name, filename, is_default, timestamp, book_count FROM bible_versions", [&](Stmt& st) {
    if (st.type(1) != Stmt::Type::text) return;
    VersionRow v{st.text(1), opt_text(st, 2), opt_text(st, 3), opt_int(st, 4), opt_int(st, 5), opt_int(st, 6)};
    wanted.emplace(v.id, std::move(v));
  });
  for (auto it = wanted.begin(); it != wanted.end();) {
    auto have = fresh.prepare("SELECT 1 FROM bible_versions WHERE id = ?");
    have.bind(1, it->first);
    it = have.step() ? wanted.erase(it) : std::next(it);
  }
  if (wanted.empty()) return;

  auto insert = fresh.prepare(
      "INSERT OR REPLACE INTO bible_verses (id, version, book, chapter, verse, text, translation, end_verse) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  std::map<std::string, std::int64_t> verses;
  std::set<std::string> broken;  // versions with rows on either side of a stretch that did not read
  std::optional<std::string> last;
  bool after_gap = false;
  auto each = [&](Stmt& st) {
    std::string version = st.type(2) == Stmt::Type::text ? st.text(2) : std::string();
    if (after_gap) broken.insert(version);
    after_gap = false;
    last = version;
    if (!wanted.contains(version)) return;
    insert.reset();
    insert.bind(1, opt_text(st, 1));
    insert.bind(2, version);
    // Columns 3 to 8 of the row are parameters 3 to 8 of the insert, each in its own storage class.
    for (int col = 3; col <= 8; ++col) {
      switch (st.type(col)) {
        case Stmt::Type::integer: insert.bind(col, st.i64(col)); break;
        case Stmt::Type::real: insert.bind(col, st.f64(col)); break;
        case Stmt::Type::null: insert.bind(col, nullptr); break;
        default: insert.bind(col, st.text(col)); break;
      }
    }
    insert.exec();
    ++verses[version];
  };
  auto gap = [&] {
    if (last) broken.insert(*last);
    after_gap = true;
  };
  auto n = scan_readable(old, "SELECT rowid, id, version, book, chapter, verse, text, translation, end_verse FROM bible_verses", each, gap);
  // A file from before the verse-range column.
  if (!n.table) scan_readable(old, "SELECT rowid, id, version, book, chapter, verse, text, translation, NULL FROM bible_verses", each, gap);

  auto version_row = fresh.prepare(
      "INSERT OR REPLACE INTO bible_versions (id, name, filename, is_default, timestamp, book_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  std::optional<std::string> default_id;
  for (auto& [id, v] : wanted) {
    const bool whole = verses[id] > 0 && !broken.contains(id);
    if (!whole) {
      out.lost_versions.push_back(id);
      auto drop = fresh.prepare("DELETE FROM bible_verses WHERE version = ?");
      drop.bind(1, id);
      drop.exec();
      continue;
    }
    version_row.reset();
    version_row.bind(1, id);
    bind_opt(version_row, 2, v.name);
    bind_opt(version_row, 3, v.filename);
    bind_opt(version_row, 4, v.is_default);
    bind_opt(version_row, 5, v.timestamp);
    bind_opt(version_row, 6, v.book_count);
    version_row.exec();
    out.versions.push_back(id);
    out.verses += verses[id];
    if (v.is_default.value_or(0) != 0) default_id = id;
  }
  // The operator's default version stays the default.
  if (default_id) fresh.prepare("UPDATE bible_versions SET is_default = (id = ?1)").bind_all(*default_id).exec();
}

}  // namespace

bool is_damage(const DbError& e) {
  const int code = e.code();
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || code == SQLITE_IOERR_SHORT_READ;
}

Recovered recover_rows(Db& fresh, const fs::path& damaged) {
  Recovered out;
  auto old = open_damaged(damaged);
  if (!old) {
    out.problem = "the file cannot be read as a database at all";
    return out;
  }
  out.readable = true;
  try {
    Transaction tx(fresh);
    auto setting = fresh.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
    out.settings = scan_readable(*old, "SELECT rowid, key, value FROM settings", [&](Stmt& st) {
                     if (st.type(1) != Stmt::Type::text) return;
                     setting.reset();
                     out.setting_keys.push_back(st.text(1));
                     setting.bind(1, st.text(1));
                     setting.bind(2, opt_text(st, 2));
                     setting.exec();
                   }).rows;
    for (std::string_view table : kRecordTables) {
      auto put = fresh.prepare(fmt::format("INSERT OR REPLACE INTO {} (id, data) VALUES (?1, ?2)", table));
      auto rows = scan_readable(*old, fmt::format("SELECT rowid, id, data FROM {}", table), [&](Stmt& st) {
                    put.reset();
                    put.bind(1, opt_text(st, 1));
                    put.bind(2, opt_text(st, 2));
                    put.exec();
                  }).rows;
      if (table == "presentations") out.presentations = rows;
      else if (table == "bookmarks") out.bookmarks = rows;
      else out.other_rows += rows;
    }
    // Verses go in without the index triggers and the index is built once over all of them.
    drop_verse_triggers(fresh);
    recover_versions(*old, fresh, out);
    if (out.verses > 0) rebuild_verse_index(fresh);
    create_verse_triggers(fresh);
    tx.commit();
  } catch (const std::exception& e) {
    log::warn(kLog, "[db] copying what could be read of the damaged database stopped: {}", e.what());
    out = Recovered{};
    out.readable = true;
    out.problem = e.what();
  }
  return out;
}

std::expected<StartedDatabase, OpenFailure> open_at_start(const AppPaths& paths) {
  const fs::path file = database_path(paths);
  const fs::path folder = file.parent_path();
  auto failure = [&](std::string message) {
    OpenFailure f{std::move(message), folder, platform::write_problem(folder)};
    return std::unexpected(std::move(f));
  };
  // The seed copy: when it fails for want of room or of a writable folder, the start stops here
  // rather than go on without the shipped Bible.
  auto seed = [&]() -> std::optional<OpenFailure> {
    auto copied = copy_seed_if_absent(paths, file);
    if (copied) return std::nullopt;
    OpenFailure f{"could not copy the shipped database " + seed_database_path(paths).string() + ": " + copied.error(), folder,
                  platform::write_problem(folder)};
    std::error_code ec;
    const auto need = fs::file_size(seed_database_path(paths), ec);
    if (!f.write_problem && !ec && platform::free_space(folder) < need)
      f.write_problem = platform::WriteProblem{platform::WriteProblem::Kind::full, copied.error()};
    if (f.write_problem) return f;
    log::warn(kLog, "[db] {}; starting on an empty database", f.message);
    return std::nullopt;
  };
  auto open_checked = [&](bool check) {
    Db db = connect(file);
    if (check) {
      // Until the file has passed, closing the connection must not fold its log into it or remove
      // the log: a damaged file goes aside exactly as it was found.
      db.keep_log_on_close();
      if (auto problem = quick_check_problem(db)) throw DbError("database disk image is malformed: " + *problem, SQLITE_CORRUPT);
      db.keep_log_on_close(false);
    }
    migrate(db);
    return db;
  };

  if (auto f = seed()) return std::unexpected(std::move(*f));
  std::string damage;
  try {
    return StartedDatabase{open_checked(true), file, std::nullopt};
  } catch (const DbError& e) {
    if (!is_damage(e)) return failure(e.what());
    damage = e.what();
  }

  // Damaged: aside with its log and journal files (left beside the new file, SQLite would apply
  // them to it), a new database in its place, and what still reads.
  log::warn(kLog, "[db] kivo.db is damaged ({}); setting it aside and starting on a new one", damage);
  auto kept = platform::set_aside(file, "damaged", {"-wal", "-shm", "-journal"});
  if (!kept) return failure("the database is damaged (" + damage + ") and " + kept.error());
  log::warn(kLog, "[db] the damaged database was kept as {}", kept->string());
  if (auto f = seed()) return std::unexpected(std::move(*f));
  StartedDatabase started{Db{}, file, DamagedDatabase{*kept, damage, {}}};
  try {
    started.db = open_checked(false);
  } catch (const DbError& e) {
    return failure(e.what());
  }
  auto& recovered = started.damaged->recovered;
  recovered = recover_rows(started.db, *kept);
  log::info(kLog, "[db] recovered from the damaged database: {} settings, {} presentations, {} bookmarks, versions [{}]; not recovered [{}]",
            recovered.settings, recovered.presentations, recovered.bookmarks, fmt::join(recovered.versions, ", "),
            fmt::join(recovered.lost_versions, ", "));
  return started;
}

}  // namespace kivo::db
