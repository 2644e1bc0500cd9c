#pragma once
// The cloud Bible catalogue: the built-in list, the fetched catalogue with its
// cache, which versions are installed, and the helpers the cloud installs share.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bible/importer.hpp"
#include "bible/records.hpp"
#include "core/app.hpp"
#include "core/database_state.hpp"
#include "core/result.hpp"

namespace kivo::bible_cloud {

using bible::CloudBibleItem;

// The items of a CloudBibleCatalog document, or the reader's message.
Result<std::vector<CloudBibleItem>> parse_catalog(std::string_view text);

// <asset base>/bible, trailing slashes of the base removed.
std::string bible_cloud_base_url();
std::vector<CloudBibleItem> cloud_bible_catalog();

// Lower-cased ids of the versions with more than 100 verses. Caller holds the lock.
std::set<std::string> installed_cloud_versions(db::Db& db);
std::vector<CloudBibleItem> mark_installed(std::vector<CloudBibleItem> items, const std::set<std::string>& installed);
std::optional<CloudBibleItem> find_catalog_item(std::vector<CloudBibleItem> items, std::string_view id);
std::vector<CloudBibleItem> not_installed_items(std::vector<CloudBibleItem> items);

using bible::is_core_version;  // kjv / nkjv, trimmed, any case

// Trimmed copy (ASCII white space).
std::string trim(std::string_view s);

// Where a catalogue came from: the service answered, or a fallback stood in.
enum class CatalogSource { fetched, cache, built_in };

// Fetches the catalogue (10 s time-out) with cache and built-in fallbacks, then
// marks it against the database. Blocking: call from a worker. `source`, when
// given, learns which one it is.
Result<std::vector<CloudBibleItem>> fetch_cloud_catalog(App& app, DatabaseState& state, CatalogSource* source = nullptr);

}  // namespace kivo::bible_cloud
