#pragma once
// The database at start: opened, checked, and when it is damaged set aside
// for a fresh one that gets back what could still be read of the old.
//
// A file SQLite calls damaged (not a database, malformed, failing its quick
// check) is never deleted and never repaired in place: it is renamed to a
// dated name beside kivo.db, a new kivo.db starts from the shipped copy (the
// KJV among it), and the old file's settings, imported Bible versions,
// presentations and bookmarks that still read are copied over. A version
// comes over only whole: one whose verses could not all be read is left for
// the operator to import again. The verse index is rebuilt over what came.
//
// Anything else that stops the opening (a data folder that cannot be
// written, a full disk) is no damage: the start cannot go on, and the
// failure says why.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "platform/set_aside.hpp"
#include "sql/sqlite.hpp"

namespace kivo::db {

// What came over from a damaged file, by table.
struct Recovered {
  std::int64_t settings = 0;
  std::vector<std::string> setting_keys;           // the keys of those settings
  std::int64_t presentations = 0;
  std::int64_t bookmarks = 0;
  std::int64_t other_rows = 0;                     // songs, notes, media_items
  std::vector<std::string> versions;               // Bible versions recovered whole
  std::vector<std::string> lost_versions;          // versions the file held that could not be read whole
  std::int64_t verses = 0;                         // verse rows of the recovered versions
  bool readable = false;                           // anything of the file could be read at all
  std::string problem;                             // why the copy stopped, when it did
};

// What a start did about a damaged kivo.db.
struct DamagedDatabase {
  std::filesystem::path kept_as;  // the damaged file, set aside
  std::string damage;             // SQLite's words for what is wrong with it
  Recovered recovered;
};

struct StartedDatabase {
  Db db;
  std::filesystem::path file;
  std::optional<DamagedDatabase> damaged;
};

struct OpenFailure {
  std::string message;                                   // SQLite's or the system's words
  std::filesystem::path folder;                          // the data folder
  std::optional<platform::WriteProblem> write_problem;   // why nothing can be written there, when so
};

// True for SQLite's "not a database" and "malformed" (and a read cut short):
// the file's own content is at fault, not the folder or the disk.
bool is_damage(const DbError& e);

// The start's opening: the seed copy when the file is absent, then the
// connection, SQLite's quick check and the schema; on damage the set-aside
// and recovery above. A seed copy that fails for want of space or a
// writable folder fails the start as well (the shipped Bible would be missing).
std::expected<StartedDatabase, OpenFailure> open_at_start(const AppPaths& paths);

// Copies what can be read of the damaged file at `damaged` into `fresh` (a
// migrated database), in one transaction: settings, presentations, bookmarks,
// the other record tables, and the Bible versions `fresh` lacks, whole.
// Rebuilds the verse index when verses came. Never throws.
Recovered recover_rows(Db& fresh, const std::filesystem::path& damaged);

}  // namespace kivo::db
