#pragma once
// Installing Bible versions from the cloud catalogue, removing them, the
// first-run Bible pack, and the background check for new versions.
#include <cstdint>
#include <string>
#include <vector>

#include "bible/bible_file.hpp"
#include "bible_cloud/catalog.hpp"
#include "core/dispatcher.hpp"

namespace kivo::bible_cloud {

// Installs a downloaded JSON Bible file as the item's version, by the one
// importer every path uses (its number, book-name and Psalm-heading rules), in
// one transaction of its own. Returns the number of verse rows written.
Result<std::size_t> import_bible_document(db::Db& conn, const CloudBibleItem& item, const bible::BibleFile& file);

Result<std::string> download_version(App& app, DatabaseState& state, const std::string& id);
Result<std::uint64_t> download_all(App& app, DatabaseState& state);
Result<void> uninstall_version(App& app, DatabaseState& state, const std::string& id);
Result<std::string> ensure_bibles(App& app);

// Starts BibleCheckJob on the runtime: first check after 90 s, then every 1800 s.
void start_bible_check_job(App& app);
// One pass of the job (exposed for tests).
void run_bible_check(App& app);

}  // namespace kivo::bible_cloud
