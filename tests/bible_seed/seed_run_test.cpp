// Seed runs on temporary data and resource folders.
#include <fstream>
#include <thread>

#include "bible_seed/kjv_restore.hpp"
#include "bible_seed/seed_run.hpp"
#include "seed_env.hpp"

namespace kivo::test {
namespace {

using bible_seed::run_bible_seed;

TEST(BibleSeedRun, EmptyDataFolderImportsTheShippedKjvOnceThenDoesNothing) {
  SeedEnv env;
  env.ship(kKjvJson, "KJV.json");  // no seed database: the text is imported
  auto live = env.open();
  // What a page that opens mid-run learns, at each step.
  std::vector<json> under_way;
  // Asks for the current import inside the event callback, so each sample shows the state at the
  // moment that event is sent.
  env.app().events().listen("bible_import_progress", [&](const json&) { under_way.push_back(bible_seed::current_import(env.app())); });
  EXPECT_TRUE(bible_seed::current_import(env.app()).is_null());
  run_bible_seed(env.app());
  ASSERT_EQ(under_way.size(), 2u);
  EXPECT_EQ(under_way[0]["stage"], "importing");
  EXPECT_EQ(under_way[1]["stage"], "indexing");
  EXPECT_TRUE(bible_seed::current_import(env.app()).is_null()) << "the run has ended";

  EXPECT_EQ(kjv_count(live), bible_seed::kKjvVerseCount);
  auto hits = bible::search(nullptr, live, "only begotten Son", "KJV");
  ASSERT_FALSE(hits.empty());

  auto progress = env.events_named("bible_import_progress");
  ASSERT_EQ(progress.size(), 2u);
  // The importing event goes out before any verse is counted, hence 0; the indexing event names no
  // version and carries the total of 31102.
  json importing = json::parse(R"j({"stage":"importing","current":1,"total":1,"version":"KJV",
      "name":"King James Version (KJV)","verses":0})j");
  json indexing = json::parse(R"({"stage":"indexing","current":1,"total":1,"version":"",
      "name":"Search index","verses":31102})");
  EXPECT_EQ(progress[0].payload, importing);
  EXPECT_EQ(progress[1].payload, indexing);
  auto done = env.events_named("bible_import_complete");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].payload["total"], 1);
  EXPECT_EQ(done[0].payload["imported"], 1);
  EXPECT_EQ(done[0].payload["failed"], 0);
  EXPECT_EQ(done[0].payload["verses"], 31102);
  EXPECT_TRUE(done[0].payload["elapsedMs"].is_number_unsigned());
  // The 35 versions that are not shipped are passed over without a word.
  EXPECT_TRUE(env.warnings().empty()) << env.warnings().front();
  // A fresh folder has nothing to migrate, yet the run must still set these markers, or the next
  // start would do the steps again.
  for (auto key : {bible_seed::kMarkerFullWipe, bible_seed::kMarkerSequentialReseed, bible_seed::kMarkerFivePurge,
                   bible_seed::kMarkerKjvRepair, bible_seed::kMarkerRangesBackfilled, bible_seed::kMarkerPsalmsStripped})
    EXPECT_TRUE(bible::marker_is_set(live, key)) << key;
  // The pending marker must be gone after a finished rebuild; if it stayed, the next start would
  // rebuild again.
  EXPECT_FALSE(bible::marker_is_set(live, bible_seed::kMarkerIndexRebuildPending));

  // Second start: nothing missing, nothing to repair.
  env.clear();
  // Repeats the set-up step that comes before the seed at each start, this time on a filled
  // database.
  env.open();
  run_bible_seed(env.app());
  EXPECT_TRUE(env.events().empty());
  // Debug lines are allowed on an idle start; anything higher would mean that the run found work
  // or trouble.
  for (const auto& line : env.logs()) EXPECT_TRUE(line.starts_with("DEBUG")) << line;
  EXPECT_EQ(kjv_count(live), bible_seed::kKjvVerseCount);
}

// A shipped file that does not import is tried once per change of the file,
// and a run that imported nothing leaves the index alone.
TEST(BibleSeedRun, AFailedResourceIsRememberedUntilItsFileChanges) {
  SeedEnv env;
  // The seed copy already supplies the KJV, so the broken NIV file is the only import tried and
  // the failed count is exactly 1.
  env.ship_seed_db();
  env.ship_text("NIV.json", "{\"books\": {\"Genesis\": ");  // cut short
  auto live = env.open();
  run_bible_seed(env.app());
  EXPECT_TRUE(env.logged("WARN [bible_seed] failed NIV: "));
  ASSERT_EQ(env.events_named("bible_import_complete").size(), 1u);
  EXPECT_EQ(env.events_named("bible_import_complete")[0].payload["failed"], 1);
  EXPECT_FALSE(env.logged("FTS rebuild"));
  EXPECT_FALSE(bible::marker_is_set(live, bible_seed::kMarkerIndexRebuildPending));
  // The index triggers must survive a run that imported nothing, or later verse writes would no
  // longer reach the index.
  EXPECT_EQ(count(live, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'bible_verses_a%'"), 3);

  // Unchanged: not read again, no events, no index work.
  env.clear();
  run_bible_seed(env.app());
  EXPECT_TRUE(env.events().empty());
  EXPECT_FALSE(env.logged("failed NIV"));

  // A new file is tried again and, once it imports, forgotten as a failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The new text differs from the cut-short one in length as well as in write time, so this test
  // does not tell which of the two the run compares.
  env.ship_text("NIV.json", R"({"books": {"Genesis": {"1": {"1": "In the beginning God created"}}}})");
  env.clear();
  run_bible_seed(env.app());
  EXPECT_EQ(env.events_named("bible_import_complete").size(), 1u);
  EXPECT_EQ(bible::search(nullptr, live, "beginning", "NIV").size(), 1u);
  // The remembered failure is a settings row; a successful import has to delete it.
  EXPECT_EQ(count(live, "SELECT COUNT(*) FROM settings WHERE key LIKE 'bible_seed_import_failed_%'"), 0);
}

TEST(BibleSeedRun, FirstStartFromTheSeedCopyKeepsWhatItShippedWith) {
  SeedEnv env;
  env.ship(kKjvJson, "KJV.json");
  env.ship_seed_db();
  auto live = env.open();  // copies the seed database into place
  ASSERT_EQ(kjv_count(live), bible_seed::kKjvVerseCount);
  run_bible_seed(env.app());
  // KJV.json is shipped as well, so a run that took the copied KJV for missing would import it and
  // send events. Silence shows that the copy was accepted.
  EXPECT_TRUE(env.events().empty());
  EXPECT_FALSE(env.logged("wiped"));
  EXPECT_EQ(kjv_count(live), bible_seed::kKjvVerseCount);
  EXPECT_FALSE(bible::search(nullptr, live, "In the beginning God created", "KJV").empty());
}

TEST(BibleSeedRun, WipesTouchOnlyTheSeedTablesVersionsAndAFailedWipeIsRolledBack) {
  SeedEnv env;
  auto live = env.open();
  // MINE stands for a version the user added and NIV for one the seed manages; only the second may
  // be wiped.
  live.exec(
      "INSERT INTO bible_versions (id, name) VALUES ('MINE', 'Uploaded'), ('NIV', 'Old NIV');"
      "INSERT INTO bible_verses (id, version, book, chapter, verse, text, translation) VALUES "
      "('MINE_John_1_1', 'MINE', 'John', 1, 1, 'kept words', 'MINE'), ('NIV_John_1_1', 'NIV', 'John', 1, 1, 'stale', 'NIV');");
  // A database that refuses to delete version rows: the wipe fails as a whole.
  live.exec(
      "CREATE TRIGGER refuse BEFORE DELETE ON bible_versions BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  run_bible_seed(env.app());
  EXPECT_TRUE(env.logged("WARN [bible_seed] v1.2.1 bible wipe transaction failed: refused"));
  EXPECT_FALSE(bible::marker_is_set(live, bible_seed::kMarkerFullWipe));
  // The trigger guards only bible_versions, so the surviving verse row shows that both tables are
  // wiped in one transaction: either both deletes hold or neither does.
  EXPECT_EQ(count(live, "SELECT COUNT(*) FROM bible_verses WHERE version = 'NIV'"), 1);  // rolled back
  // Later steps still write: the transaction did not stay open.
  EXPECT_TRUE(bible::marker_is_set(live, bible_seed::kMarkerKjvRepair));

  live.exec("DROP TRIGGER refuse");
  env.clear();
  // The failed wipe left its marker unset, so this run tries it again, now without the trigger.
  run_bible_seed(env.app());
  EXPECT_TRUE(bible::marker_is_set(live, bible_seed::kMarkerFullWipe));
  EXPECT_EQ(count(live, "SELECT COUNT(*) FROM bible_verses WHERE version = 'NIV'"), 0);
  EXPECT_EQ(count(live, "SELECT COUNT(*) FROM bible_versions WHERE id = 'NIV'"), 0);
  EXPECT_EQ(count(live, "SELECT COUNT(*) FROM bible_verses WHERE version = 'MINE'"), 1);
  EXPECT_EQ(count(live, "SELECT COUNT(*) FROM bible_versions WHERE id = 'MINE'"), 1);
  // The search index must follow the wipe: the kept verse is still found and the deleted one is
  // not.
  EXPECT_FALSE(bible::search(nullptr, live, "kept words", "MINE").empty());
  EXPECT_TRUE(bible::search(nullptr, live, "stale", "NIV").empty());
}

TEST(BibleSeedRun, MigrationsRunOnceByTheirMarkersAndRetiredIdsGoEveryTime) {
  SeedEnv env;
  env.ship_seed_db();
  auto live = env.open();
  // MSG whose Genesis 1 starts at verse 2, with cross-reference notes; the markers are set.
  live.exec(
      "INSERT INTO bible_versions (id, name) VALUES ('MSG', 'The Message'), ('ee', 'retired');"
      "INSERT INTO bible_verses (id, version, book, chapter, verse, text, translation) VALUES "
      "('MSG_Genesis_1_2', 'MSG', 'Genesis', 1, 2, 'see (SEE note)', 'MSG'), ('ee_John_1_1', 'ee', 'John', 1, 1, 'x', 'ee');");
  // A file that a migration could remove; it must still be there afterwards because the markers
  // say the work is done.
  std::ofstream(env.asset_bibles() / "MSG.json") << "{}";
  run_bible_seed(env.app());
  EXPECT_EQ(count(live, "SELECT COUNT(*) FROM bible_verses WHERE version = 'MSG'"), 1);
  EXPECT_TRUE(fs::exists(env.asset_bibles() / "MSG.json"));
  // The ee rows go although the markers are set, so this clean-up does not depend on them.
  EXPECT_EQ(count(live, "SELECT COUNT(*) FROM bible_verses WHERE version = 'ee'"), 0);
  EXPECT_EQ(count(live, "SELECT COUNT(*) FROM bible_versions WHERE id = 'ee'"), 0);
  EXPECT_EQ(kjv_count(live), bible_seed::kKjvVerseCount);
  EXPECT_TRUE(env.logged("re-seed has run already"));
}

TEST(BibleSeedRun, DamagedKjvIsRestoredFromTheSeedDatabase) {
  TempDir top;
  // A path pasted unescaped into SQL text would end at the quote; the ATTACH message expected
  // below shows that the restore copes with it. The outer folder is declared first, so it outlives
  // the application that uses it.
  SeedEnv env(top / "St John's \\ resources");  // quote and backslash in the seed path
  env.ship_seed_db();
  auto live = env.open();
  live.exec(
      "DELETE FROM bible_verses WHERE id = 'KJV_John_3_16';"
      "INSERT INTO bible_verses (id, version, book, chapter, verse, text, translation) VALUES "
      "('KJV_John_99_1', 'KJV', 'John', 99, 1, 'an extra verse', 'KJV');");
  // The statements above remove one verse and add one, which leaves 31102, the size of a whole
  // KJV. This delete makes the total wrong: 31102 - 1 + 1 - 1 = 31101.
  live.exec("DELETE FROM bible_verses WHERE id = 'KJV_John_3_17'");  // 31101 in all
  ASSERT_EQ(kjv_count(live), 31101);
  run_bible_seed(env.app());
  EXPECT_EQ(kjv_count(live), bible_seed::kKjvVerseCount);
  // The extra verse must go too, so the restore has to replace the KJV rows and not merely add the
  // missing ones.
  EXPECT_EQ(count(live, "SELECT COUNT(*) FROM bible_verses WHERE id = 'KJV_John_99_1'"), 0);
  EXPECT_FALSE(bible::search(nullptr, live, "For God so loved the world", "KJV").empty());
  EXPECT_TRUE(bible::search(nullptr, live, "an extra verse", "KJV").empty());
  EXPECT_TRUE(env.logged("Successfully restored KJV from seed database via ATTACH."));
  // The seed database was only read.
  EXPECT_FALSE(fs::exists(env.resources() / "assets" / "kivo.db-journal"));
  EXPECT_FALSE(fs::exists(env.resources() / "assets" / "kivo.db-wal"));
}

TEST(BibleSeedRun, KjvRestoreCommitsOnlyAWholeKjv) {
  SeedEnv env;
  // A seed database that lacks a verse.
  TempDir scratch;
  fs::copy_file(kSeedDb, scratch / "short.db");
  {
    // The inner scope closes this connection before the file is shipped, so the copy is made from
    // a database nobody is writing to.
    db::Db short_seed(scratch / "short.db");
    short_seed.exec("DELETE FROM bible_verses WHERE id = 'KJV_Genesis_1_1'");
  }
  env.ship_seed_db(scratch / "short.db");
  auto live = env.open();
  live.exec("DELETE FROM bible_verses WHERE id = 'KJV_John_3_16'");
  // The live database was copied from the short seed, so it starts with 31101 verses and loses one
  // more here.
  ASSERT_EQ(kjv_count(live), 31100);
  bible_seed::restore_kjv_from_seed_db(env.app(), live);
  // The seed holds 31101 verses, one short of 31102, so the restore is given up. John 3:16 is in
  // that seed, yet it is not carried over: the count stays at 31100, not 31101.
  EXPECT_EQ(kjv_count(live), 31100);
  EXPECT_EQ(count(live, "SELECT COUNT(*) FROM bible_verses WHERE id = 'KJV_Genesis_1_1'"), 0);
  EXPECT_TRUE(env.logged("not 31102; the live KJV is kept"));

  // A complete KJV: nothing is opened or logged.
  SeedEnv fine;
  // A second environment starts with an empty log list, so the check below sees only this restore.
  fine.ship_seed_db();
  auto ok = fine.open();
  bible_seed::restore_kjv_from_seed_db(fine.app(), ok);
  EXPECT_TRUE(fine.logs().empty());
}

TEST(BibleSeedRun, SeedWithOtherColumnOrderFallsBackToTheDirectCopy) {
  SeedEnv env;
  TempDir scratch;
  {
    db::Db seed(scratch / "odd.db");
    seed.exec(
        "CREATE TABLE bible_versions (name TEXT, id TEXT PRIMARY KEY);"  // no filename column: the attach copy fails
        "INSERT INTO bible_versions VALUES ('King James Version (KJV)', 'KJV');"
        "CREATE TABLE bible_verses (id TEXT PRIMARY KEY, version TEXT, book TEXT, chapter INTEGER, verse INTEGER, "
        "text TEXT, translation TEXT, end_verse INTEGER);");
    seed.exec("ATTACH DATABASE '" + kSeedDb.string() + "' AS src");
    // Both databases have a bible_verses table, so the source needs the src prefix; without it the
    // name would mean the new, empty table. The columns are listed in the order of the table
    // created above.
    seed.exec("INSERT INTO bible_verses SELECT id, version, book, chapter, verse, text, translation, end_verse "
              "FROM src.bible_verses WHERE version = 'KJV'");
  }
  env.ship_seed_db();
  auto live = env.open();
  // The order matters: open() has already built the live database from the normal seed, and only
  // then does the odd one overwrite the shipped file, so the restore alone meets the other layout.
  env.ship_seed_db(scratch / "odd.db");
  // With all KJV rows gone, every verse counted below must come from the odd seed.
  live.exec("DELETE FROM bible_verses WHERE version = 'KJV'");
  bible_seed::restore_kjv_from_seed_db(env.app(), live);
  EXPECT_EQ(kjv_count(live), bible_seed::kKjvVerseCount);
  EXPECT_TRUE(env.logged("via direct connection copy"));
}

TEST(BibleSeedRun, IndexLeftPendingByACrashIsRebuiltAtTheNextStart) {
  SeedEnv env;
  env.ship_seed_db();
  auto live = env.open();
  // A run that dropped the triggers, wrote verses and ended before the rebuild.
  bible::set_marker(live, bible_seed::kMarkerIndexRebuildPending);
  // The triggers have to go before the insert; otherwise they would index the new verse and there
  // would be nothing left to rebuild.
  db::drop_verse_triggers(live);
  live.exec(
      "INSERT INTO bible_versions (id, name) VALUES ('MINE', 'Mine');"
      "INSERT INTO bible_verses (id, version, book, chapter, verse, text, translation) VALUES "
      "('MINE_John_1_1', 'MINE', 'John', 1, 1, 'unindexed words', 'MINE');");
  // Confirms the starting state: the row is in the table but the index does not know it.
  ASSERT_TRUE(bible::search(nullptr, live, "unindexed words", "MINE").empty());
  run_bible_seed(env.app());
  // No file is shipped for import, so the pending marker alone must cause the rebuild, which also
  // puts the three triggers back.
  EXPECT_FALSE(bible::search(nullptr, live, "unindexed words", "MINE").empty());
  EXPECT_FALSE(bible::marker_is_set(live, bible_seed::kMarkerIndexRebuildPending));
  EXPECT_EQ(count(live, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'bible_verses_a%'"), 3);
}

TEST(BibleSeedRun, RunsStartedTogetherDoNotOverlap) {
  SeedEnv env;
  env.ship(kKjvJson, "KJV.json");
  auto live = env.open();
  std::thread a([&] { run_bible_seed(env.app()); });
  // Both threads start on a database without a KJV, so overlapping runs could each find it missing
  // and import it.
  std::thread b([&] { run_bible_seed(env.app()); });
  a.join();
  b.join();
  // One completed import for two runs: whichever goes second finds the KJV in place and has
  // nothing to do.
  EXPECT_EQ(env.events_named("bible_import_complete").size(), 1u);
  EXPECT_EQ(kjv_count(live), bible_seed::kKjvVerseCount);
  EXPECT_TRUE(env.warnings().empty()) << env.warnings().front();
}

TEST(BibleSeedRun, UnopenableDatabaseChangesNothing) {
  SeedEnv env;
  fs::create_directories(env.paths().app_data / "kivo.db");  // a folder where the file should be
  run_bible_seed(env.app());
  // Only the fixed start of the warning is compared, since the reason that follows comes from the
  // failed open. The run must return normally instead of throwing.
  EXPECT_TRUE(env.logged("WARN [bible_seed] cannot open db: "));
  EXPECT_TRUE(env.events().empty());
}

}  // namespace
}  // namespace kivo::test
