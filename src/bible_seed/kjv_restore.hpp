#pragma once
// Brings the live King James Version back to its full 31,102 verses from the
// seed database shipped among the resource files.
#include <filesystem>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "sql/sqlite.hpp"

namespace kivo::bible_seed {

// Candidate seed databases, in the order they are tried (existing or not).
std::vector<std::filesystem::path> seed_database_candidates(const App& app);

// "file:" URI that opens the file read-only (path percent-encoded).
std::string read_only_uri(const std::filesystem::path& file);

// No-op while the live KJV holds exactly 31,102 verses. Otherwise replaces
// the live KJV with the seed's in one transaction, committed only when the
// whole 31,102 verses were copied; else the live KJV is left as it was.
// Never fails; logs what it did.
void restore_kjv_from_seed_db(App& app, db::Db& conn);

}  // namespace kivo::bible_seed
