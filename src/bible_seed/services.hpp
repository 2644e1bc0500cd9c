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

// Marker keys of the settings table.
inline constexpr std::string_view kMarkerFullWipe = "bible_v1_2_1_pristine_kjv_and_clean_reseed";
inline constexpr std::string_view kMarkerSequentialReseed = "bible_v1_2_2_sequential_verses_reseed";
inline constexpr std::string_view kMarkerFivePurge = "bible_v1_2_6_clean_see_and_msg_psalms_v2";
inline constexpr std::string_view kMarkerKjvRepair = "bible_v1_2_5_authentic_kjv_reseed_v5";
inline constexpr std::string_view kMarkerRangesBackfilled = "bible_verse_ranges_backfilled_v1";
inline constexpr std::string_view kMarkerPsalmsStripped = "psalms_superscriptions_stripped_v1";
// Set while a seed run has the full-text triggers dropped; a run that finds it
// set rebuilds the index before anything else.
inline constexpr std::string_view kMarkerIndexRebuildPending = "bible_fts_rebuild_pending";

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
