#pragma once
// What the steps of the Bible seed share: the table of resource Bible
// versions, the lookup of resource Bible files and the version-row tests.
// The migration markers live in bible/markers.hpp.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bible/markers.hpp"
#include "core/app.hpp"
#include "sql/sqlite.hpp"

namespace kivo::bible_seed {

inline constexpr std::string_view kLog = "bible_seed";

struct SeedBibleEntry {
  std::string_view file;
  std::string_view id;
  std::string_view name;
};

// In import order.
extern const std::array<SeedBibleEntry, 36> kSeedBibles;

// Marker keys of the settings table (bible/markers.hpp lists them all).
using bible::kMarkerFullWipe;
using bible::kMarkerSequentialReseed;
using bible::kMarkerFivePurge;
using bible::kMarkerKjvRepair;
using bible::kMarkerRangesBackfilled;
using bible::kMarkerPsalmsStripped;
using bible::kMarkerIndexRebuildPending;

// The KJV's verse count.
inline constexpr std::int64_t kKjvVerseCount = 31102;

// The first usable file of that name, looked up in the assets folder's
// `bibles` folder, then under the resource folder in `_up_/resources/bibles`,
// `resources/bibles` and `bibles`. A corrupt KJV file in the assets folder is
// deleted; elsewhere it is only passed over.
std::optional<std::filesystem::path> find_bible_file(App& app, const std::string& name);

// Only "KJV.json" is examined: a text carrying the marks of the mislabelled
// legacy file is refused (logged). Unreadable files are accepted.
bool accept_bible_file(std::string_view name, const std::filesystem::path& path);

// True when the KJV text at hand is the mislabelled legacy one.
bool is_corrupt_kjv_text(std::string_view text);

bool version_row_exists(db::Db& conn, std::string_view id);
// The rows of kSeedBibles, in table order, without a bible_versions row.
std::vector<SeedBibleEntry> missing_seed_bibles(db::Db& conn);

// "'NKJV', 'NIV', ..." for an SQL IN list of the table's ids (built-in constants only).
std::string seed_id_list();

}  // namespace kivo::bible_seed
