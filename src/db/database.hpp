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
#include <string_view>

#include "core/app.hpp"
#include "core/database_state.hpp"
#include "core/result.hpp"
#include "sql/sqlite.hpp"

namespace kivo::db {

inline constexpr int kBusyTimeoutMs = 5000;

// kivo.db in the application data folder ("." when that is unset). Creates the
// folder (ignoring failure). Computed afresh on every call.
std::filesystem::path database_path(const AppPaths& paths);

// The seed database shipped with the program: resources/assets/kivo.db.
std::filesystem::path seed_database_path(const AppPaths& paths);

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

// The full-text rebuild, for writers that loaded verses with the triggers dropped.
void rebuild_verse_index(Db& db);
// Drops / recreates the three verse triggers (bulk loads).
void drop_verse_triggers(Db& db);
void create_verse_triggers(Db& db);

}  // namespace kivo::db
