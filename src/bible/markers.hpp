#pragma once
// One-time migration markers kept in the settings table. They are the core's
// own record of which Bible repairs have run: every key is listed here, and
// no page may write one (a marker set from outside would skip a repair).
#include <array>
#include <string_view>

#include "sql/sqlite.hpp"

namespace kivo::bible {

inline constexpr std::string_view kMarkerFullWipe = "bible_v1_2_1_pristine_kjv_and_clean_reseed";
inline constexpr std::string_view kMarkerSequentialReseed = "bible_v1_2_2_sequential_verses_reseed";
inline constexpr std::string_view kMarkerFivePurge = "bible_v1_2_6_clean_see_and_msg_psalms_v2";
inline constexpr std::string_view kMarkerKjvRepair = "bible_v1_2_5_authentic_kjv_reseed_v5";
inline constexpr std::string_view kMarkerRangesBackfilled = "bible_verse_ranges_backfilled_v1";
inline constexpr std::string_view kMarkerPsalmsStripped = "psalms_superscriptions_stripped_v1";
inline constexpr std::string_view kMarkerPsalmsRecut = "psalms_superscriptions_recut_v2";
// Set while a seed run has the full-text triggers dropped; a run that finds it
// set rebuilds the index before anything else.
inline constexpr std::string_view kMarkerIndexRebuildPending = "bible_fts_rebuild_pending";
inline constexpr std::array<std::string_view, 8> kMarkers = {
    kMarkerFullWipe,         kMarkerSequentialReseed, kMarkerFivePurge,    kMarkerKjvRepair,
    kMarkerRangesBackfilled, kMarkerPsalmsStripped,   kMarkerPsalmsRecut,  kMarkerIndexRebuildPending};
// A resource file that failed to import, by version: this prefix and the version id.
inline constexpr std::string_view kFailedImportPrefix = "bible_seed_import_failed_";

// Whether the settings key is one of the markers above (or a failed-import record).
bool is_marker_key(std::string_view key);

// true when settings holds the key with the text "1"; false on no row or any failure.
bool marker_is_set(db::Db& conn, std::string_view key);
// Writes the marker; a failure is logged as a warning.
void set_marker(db::Db& conn, std::string_view key);
// Removes the marker row; a failure is logged as a warning.
void clear_marker(db::Db& conn, std::string_view key);

}  // namespace kivo::bible
