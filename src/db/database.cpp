#include "db/database.hpp"


#include <array>
#include <string>
#include <system_error>

#include "core/log.hpp"
#include "platform/atomic_file.hpp"

namespace kivo::db {
namespace fs = std::filesystem;

namespace {

// Run one at a time, in this order. CREATE ... IF NOT EXISTS leaves an object
// that exists already (from the seed or an earlier run) as it is.
constexpr std::array<std::string_view, 14> kSchemaBatch = {
    "PRAGMA journal_mode = WAL",
    "PRAGMA synchronous = NORMAL",
    "PRAGMA cache_size = -64000",
    "PRAGMA temp_store = MEMORY",
    "CREATE TABLE IF NOT EXISTS bible_versions ("
    "id TEXT PRIMARY KEY, name TEXT, filename TEXT, is_default BOOLEAN, timestamp INTEGER, book_count INTEGER)",
    "CREATE TABLE IF NOT EXISTS bible_verses ("
    "id TEXT PRIMARY KEY, version TEXT, book TEXT, chapter INTEGER, verse INTEGER, text TEXT, "
    "translation TEXT, end_verse INTEGER)",
    "CREATE INDEX IF NOT EXISTS idx_verses_vbc ON bible_verses (version, book, chapter, verse)",
    "CREATE VIRTUAL TABLE IF NOT EXISTS bible_verses_fts USING fts5(text, content='bible_verses', "
    "content_rowid='rowid')",
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)",
    "CREATE TABLE IF NOT EXISTS songs (id TEXT PRIMARY KEY, data TEXT)",
    "CREATE TABLE IF NOT EXISTS media_items (id TEXT PRIMARY KEY, data TEXT)",
    "CREATE TABLE IF NOT EXISTS notes (id TEXT PRIMARY KEY, data TEXT)",
    "CREATE TABLE IF NOT EXISTS presentations (id TEXT PRIMARY KEY, data TEXT)",
    "CREATE TABLE IF NOT EXISTS bookmarks (id TEXT PRIMARY KEY, data TEXT)",
};

constexpr std::string_view kTriggerBatch =
    "CREATE TRIGGER IF NOT EXISTS bible_verses_ai AFTER INSERT ON bible_verses BEGIN "
    "INSERT INTO bible_verses_fts(rowid, text) VALUES (new.rowid, new.text); "
    "END;"
    "CREATE TRIGGER IF NOT EXISTS bible_verses_ad AFTER DELETE ON bible_verses BEGIN "
    "INSERT INTO bible_verses_fts(bible_verses_fts, rowid, text) VALUES('delete', old.rowid, old.text); "
    "END;"
    "CREATE TRIGGER IF NOT EXISTS bible_verses_au AFTER UPDATE ON bible_verses BEGIN "
    "INSERT INTO bible_verses_fts(bible_verses_fts, rowid, text) VALUES('delete', old.rowid, old.text); "
    "INSERT INTO bible_verses_fts(rowid, text) VALUES (new.rowid, new.text); "
    "END;";

}  // namespace

Result<void> copy_seed_if_absent(const AppPaths& paths, const fs::path& file) {
  // A copy that an earlier start did not finish (the process ended before the
  // rename) leaves its temporary file; nothing else writes kivo.db this way.
  if (auto n = platform::remove_stale_temp_files(file))
    log::info("db", "[db] removed {} unfinished copy of kivo.db", n);
  std::error_code ec;
  auto st = fs::symlink_status(file, ec);
  if (!ec && fs::exists(st)) return {};  // the file exists, whatever its content
  if (paths.resources.empty()) return {};
  fs::path seed = seed_database_path(paths);
  if (!fs::exists(seed, ec)) return {};
  // Written beside the destination and renamed into place, so an interrupted
  // copy never leaves a truncated kivo.db that the next start would trust.
  if (auto r = platform::copy_file_atomic(seed, file); !r) return fail(r.error());
  return {};
}

std::optional<std::string> quick_check_problem(Db& db) {
  auto st = db.prepare("PRAGMA quick_check(20)");
  std::string problems;
  while (st.step()) {
    std::string line = st.is_null(0) ? std::string() : st.text(0);
    if (line == "ok") return std::nullopt;
    if (!problems.empty()) problems += "; ";
    problems += line;
  }
  if (problems.empty()) return std::nullopt;
  return problems;
}

fs::path database_path(const AppPaths& paths) {
  fs::path dir = paths.app_data.empty() ? fs::path(".") : paths.app_data;
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir / "kivo.db";
}

fs::path seed_database_path(const AppPaths& paths) { return paths.resources / "assets" / "kivo.db"; }

Db connect(const fs::path& file) {
  Db db;
  try {
    db = Db(file, Db::Mode::read_write_create);
  } catch (const DbError& e) {
    if (e.cant_open()) throw DbError(std::string(e.what()) + ": " + file.string(), e.code());
    throw;
  }
  db.busy_timeout(kBusyTimeoutMs);
  // Per connection: the delete trigger must also fire for rows that
  // INSERT OR REPLACE removes, or their words stay in the full-text index.
  db.exec("PRAGMA recursive_triggers = ON");
  return db;
}

void create_verse_triggers(Db& db) { db.exec(kTriggerBatch); }

void drop_verse_triggers(Db& db) {
  db.exec(
      "DROP TRIGGER IF EXISTS bible_verses_ai;"
      "DROP TRIGGER IF EXISTS bible_verses_ad;"
      "DROP TRIGGER IF EXISTS bible_verses_au;");
}

bool verse_triggers_present(Db& db) {
  auto n = db.scalar_i64(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'bible_verses' AND "
      "name IN ('bible_verses_ai', 'bible_verses_ad', 'bible_verses_au')");
  return n && *n == 3;
}

void rebuild_verse_index(Db& db) { db.exec("INSERT INTO bible_verses_fts(bible_verses_fts) VALUES('rebuild')"); }

void migrate(Db& db) {
  for (auto sql : kSchemaBatch) db.exec(sql);
  try {
    db.exec("ALTER TABLE bible_verses ADD COLUMN end_verse INTEGER");
  } catch (const DbError& e) {
    std::string text = e.what();
    if (text.find("duplicate column name") == std::string::npos)
      log::warn("db", "[db] could not add bible_verses.end_verse: {}", text);
  }
  create_verse_triggers(db);
}

Result<Db> open_database(const AppPaths& paths) {
  fs::path file = database_path(paths);
  if (auto r = copy_seed_if_absent(paths, file); !r)
    log::debug("db", "[db] seed copy from {} failed: {}", seed_database_path(paths).string(), r.error());
  try {
    Db db = connect(file);
    migrate(db);  // on failure the connection closes as `db` goes
    return db;
  } catch (const DbError& e) {
    return fail(e.what());
  }
}

Result<std::shared_ptr<DatabaseState>> open_database_state(const AppPaths& paths) {
  auto db = open_database(paths);
  if (!db) return std::unexpected(db.error());
  return std::make_shared<DatabaseState>(std::move(*db), database_path(paths));
}

}  // namespace kivo::db
