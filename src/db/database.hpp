#pragma once
// The database file kivo.db: where it lives, how a connection to it is set up,
// and the schema every start brings it to.
//
// Every connection to kivo.db (the shared one and the ones bulk work opens for
// itself) should come from connect(): it applies the busy timeout and turns on
// recursive triggers, without which INSERT OR REPLACE of a verse would leave
// the replaced row's words in the full-text index.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/database_state.hpp"
#include "core/result.hpp"
#include "sql/sqlite.hpp"

namespace kivo::db {

inline constexpr int kBusyTimeoutMs = 5000;
// Bulk connections wait longer: the seed run may hold the write lock for a whole version.
inline constexpr int kBulkBusyTimeoutMs = 15000;

// kivo.db in the application data folder ("." when that is unset). Creates the
// folder (ignoring failure). Computed afresh on every call.
std::filesystem::path database_path(const AppPaths& paths);

// The seed database shipped with the program: resources/assets/kivo.db.
std::filesystem::path seed_database_path(const AppPaths& paths);

// Copies the seed database to `file` when nothing is there (a missing seed or
// resource folder is no error); the copy's own error when it fails. Removes
// the temporary file of a copy an earlier start did not finish.
Result<void> copy_seed_if_absent(const AppPaths& paths, const std::filesystem::path& file);

// SQLite's quick check of the whole file: nothing when it answers "ok", else
// its findings joined by "; ". A file too damaged to check throws DbError.
std::optional<std::string> quick_check_problem(Db& db);

// Opens (creating when missing) a connection with the program's settings.
// Throws DbError; a file SQLite cannot open gets ": {path}" appended.
Db connect(const std::filesystem::path& file);

// Runs the schema batch, the end_verse column migration and the trigger batch.
// Throws DbError for the first failing statement of the schema or trigger batch.
void migrate(Db& db);

// The whole opening: seed copy when the file is absent, connect, migrate.
// Errors carry SQLite's message.
Result<Db> open_database(const AppPaths& paths);

// open_database wrapped as the shared state to register with app.manage().
Result<std::shared_ptr<DatabaseState>> open_database_state(const AppPaths& paths);

// Long database work (installs, removals, rebuilds) runs on a connection of its
// own to the state's file: WAL lets the shared connection keep answering the
// pages meanwhile, and the shared lock is never held across it. A state
// without a file (an in-memory test database) runs it on the shared
// connection under its lock.
template <class F>
decltype(auto) with_bulk_connection(DatabaseState& state, F&& fn) {
  if (!state.path.empty()) {
    Db conn = connect(state.path);
    conn.busy_timeout(kBulkBusyTimeoutMs);
    return fn(conn);
  }
  auto guard = state.lock();
  return fn(guard.db());
}

// Whether the three verse triggers are in place (they keep the index exact).
bool verse_triggers_present(Db& db);

// The full-text rebuild, for writers that loaded verses with the triggers dropped.
void rebuild_verse_index(Db& db);
// Drops / recreates the three verse triggers (bulk loads).
void drop_verse_triggers(Db& db);
void create_verse_triggers(Db& db);

}  // namespace kivo::db
