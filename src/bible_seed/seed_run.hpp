#pragma once
// The Bible seed: at every start (and after the first-run Bible pack is
// unpacked) brings the Bible tables up to date from the resource Bible files,
// on a thread and a database connection of its own.
#include "core/app.hpp"

namespace kivo::bible_seed {

// Starts run_bible_seed on a detached thread and returns at once. The App
// must outlive the run (the program's App does). A thread that cannot be
// started ends the program.
void spawn_bible_seed(App& app);

// One seed run: the marker-gated migrations, the purge of retired ids, the KJV
// check, the import of missing resource versions (with bible_import_progress
// and bible_import_complete), then the verse-range backfill, the Psalm heading
// migration and the KJV restore. Runs in this process one at a time: a second
// call waits for the first to end. Reports only through the log and events.
void run_bible_seed(App& app);

// The import under way: the last bible_import_progress payload of a run that
// has not yet announced bible_import_complete, or null when none imports. A
// page that opens mid-run reads it, having missed the earlier events.
json current_import(App& app);

// Waits until every run started by spawn_bible_seed has ended (tests, and
// anything that must not tear the App down under a running seed).
void wait_for_seed_runs();

}  // namespace kivo::bible_seed
