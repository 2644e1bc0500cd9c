// Resource Bible lookup, version-row tests, verse-range backfill, assets status.
#include <fstream>

#include "bible_seed/assets_status.hpp"
#include "bible_seed/commands.hpp"
#include "bible_seed/backfill.hpp"
#include "seed_env.hpp"

namespace kivo::test {
namespace {

// Runs the Bible seeding services against a SeedEnv and checks what they leave in files, database
// rows and log lines. A test ships JSON texts as resources or writes them into the assets folder,
// calls a service and reads the state back. The backfill tests join the parts: ranges parsed from
// a shipped file become end_verse values, and a marker in settings decides whether that work runs
// again. Steps within a test build on each other, so their order matters.
TEST(BibleSeedServices, FindBibleFileOrderAndCorruptKjv) {
  SeedEnv env;
  env.ship_text("NIV.json", "{}");
  std::ofstream(env.asset_bibles() / "NIV.json") << "{}";
  EXPECT_EQ(bible_seed::find_bible_file(env.app(), "NIV.json"), env.asset_bibles() / "NIV.json");
  // Both places held the file for the lookup above, so it proved that the assets copy wins;
  // without that copy the resource is the fallback.
  fs::remove(env.asset_bibles() / "NIV.json");
  EXPECT_EQ(bible_seed::find_bible_file(env.app(), "NIV.json"), env.resources() / "bibles" / "NIV.json");
  EXPECT_EQ(bible_seed::find_bible_file(env.app(), "ESV.json"), std::nullopt);
  // Joined to the bibles folder, this path would lead back to the shipped NIV.json, so the empty
  // answer shows that the name is refused, not that the file is absent.
  EXPECT_EQ(bible_seed::find_bible_file(env.app(), "../bibles/NIV.json"), std::nullopt);

  // A corrupt KJV is deleted from the assets folder and only passed over among the resources.
  const std::string corrupt = R"({"Genesis":{"1":{"1":"Bible_English_ACV"}}})";
  std::ofstream(env.asset_bibles() / "KJV.json") << corrupt;
  env.ship_text("KJV.json", corrupt);
  EXPECT_EQ(bible_seed::find_bible_file(env.app(), "KJV.json"), std::nullopt);
  EXPECT_FALSE(fs::exists(env.asset_bibles() / "KJV.json"));
  EXPECT_TRUE(fs::exists(env.resources() / "bibles" / "KJV.json"));
  EXPECT_TRUE(env.logged("Rejecting corrupt KJV file candidate at"));
  // The same marks in another file name do not matter.
  env.ship_text("ESV.json", corrupt);
  EXPECT_TRUE(bible_seed::find_bible_file(env.app(), "ESV.json"));
}

TEST(BibleSeedServices, MissingSeedBiblesAndMarkerValues) {
  SeedEnv env;
  auto live = env.open();
  auto missing = bible_seed::missing_seed_bibles(live);
  ASSERT_EQ(missing.size(), 36u);
  EXPECT_EQ(missing.front().id, "NKJV");
  EXPECT_EQ(missing.back().id, "PCM");
  live.exec("INSERT INTO bible_versions (id, name) VALUES ('NKJV', 'x'), ('niv', 'x')");
  missing = bible_seed::missing_seed_bibles(live);
  // Two rows were added, but the lowercase one does not count for NIV: 36 - 1 = 35.
  EXPECT_EQ(missing.size(), 35u);
  EXPECT_EQ(missing.front().id, "NIV");  // ids compare exactly
  live.exec("INSERT INTO settings VALUES ('a', 'true'), ('b', '01'), ('c', NULL), ('d', '1')");
  // Of these values just the exact text 1 sets a marker; an absent row reads like NULL.
  for (auto [key, set] : {std::pair{"a", false}, {"b", false}, {"c", false}, {"d", true}, {"none", false}})
    EXPECT_EQ(bible::marker_is_set(live, key), set) << key;
}

TEST(BibleSeedServices, VerseRangeKeys) {
  struct Case {
    std::string key;
    std::optional<std::int64_t> first, last;
  };
  // The parse is lenient about what surrounds the numbers: 5-7b reads as 5 to 7, and 5-7-9 stops
  // at 7. The range must grow, so 5-5 and 7-5 give nothing, as does a key that lacks either
  // number.
  const Case cases[] = {
      {"16-17", 16, 17}, {"5-5", {}, {}},  {"7-5", {}, {}},   {" 5 - 7 ", 5, 7}, {"5a-7", 5, 7},
      {"5-7b", 5, 7},    {"-7", {}, {}},   {"5", {}, {}},     {"5-", {}, {}},    {"5-7-9", 5, 7},
  };
  for (const auto& c : cases) {
    bible::BibleFile file;
    file.books["John"]["3"][c.key] = bible::VerseText{std::string("t")};
    auto ranges = bible_seed::verse_ranges("NKJV", file);
    if (!c.first) {
      EXPECT_TRUE(ranges.empty()) << c.key;
      continue;
    }
    ASSERT_EQ(ranges.size(), 1u) << c.key;
    // A range is named by the row id of its first verse: 16-17 gives NKJV_John_3_16, with 17 as
    // the end.
    EXPECT_EQ(ranges[0].first, fmt::format("NKJV_John_3_{}", *c.first)) << c.key;
    EXPECT_EQ(ranges[0].second, *c.last) << c.key;
  }
  bible::BibleFile file;
  file.books["John"]["x3"]["16-17"] = bible::VerseText{std::string("t")};
  EXPECT_TRUE(bible_seed::verse_ranges("NKJV", file).empty());
}

TEST(BibleSeedServices, BackfillFillsEndVersesOnceAndSkipsVersionsJustImported) {
  SeedEnv env;
  env.ship_text("NKJV.json", R"({"books":{"John":{"3":{"16-17":"For God so loved","18":"He that believeth"}}}})");
  env.ship_text("NIV.json", R"({"books":{"John":{"3":{"16-17":"For God so loved"}}}})");
  auto live = env.open();
  live.exec(
      "INSERT INTO bible_verses (id, version, book, chapter, verse, text) VALUES "
      "('NKJV_John_3_16', 'NKJV', 'John', 3, 16, 'a'), ('NIV_John_3_16', 'NIV', 'John', 3, 16, 'b');");
  // NIV is named as just imported, so its row stays NULL although its file holds the same range;
  // hence the count of 1 in the log.
  bible_seed::backfill_verse_ranges(env.app(), live, {"NIV"});
  EXPECT_EQ(count(live, "SELECT end_verse FROM bible_verses WHERE id = 'NKJV_John_3_16'"), 17);
  EXPECT_EQ(count(live, "SELECT COUNT(*) FROM bible_verses WHERE id = 'NIV_John_3_16' AND end_verse IS NULL"), 1);
  EXPECT_TRUE(env.logged("INFO [bible_seed] backfilled 1 merged verse ranges"));
  EXPECT_TRUE(bible::marker_is_set(live, bible_seed::kMarkerRangesBackfilled));
  // Once: a cleared column is not filled again.
  live.exec("UPDATE bible_verses SET end_verse = NULL");
  // The skip list is empty this time and both files still match rows, so it is the marker that
  // holds the update back.
  bible_seed::backfill_verse_ranges(env.app(), live, {});
  EXPECT_EQ(count(live, "SELECT COUNT(*) FROM bible_verses WHERE end_verse IS NOT NULL"), 0);
}

TEST(BibleSeedServices, BackfillFailureKeepsNothingAndLeavesTheMarker) {
  SeedEnv env;
  env.ship_text("NKJV.json", R"({"books":{"John":{"3":{"16-17":"a"}}}})");
  auto live = env.open();
  live.exec(
      "INSERT INTO bible_verses (id, version, book, chapter, verse, text) VALUES ('NKJV_John_3_16', 'NKJV', 'John', 3, 16, 'a');"
      "CREATE TRIGGER refuse BEFORE UPDATE ON bible_verses BEGIN SELECT RAISE(ABORT, 'read-only now'); END;");
  bible_seed::backfill_verse_ranges(env.app(), live, {});
  EXPECT_TRUE(env.logged("WARN [bible_seed] verse range backfill failed: read-only now"));
  // An unset marker lets a later call try again; setting it after a failure would leave the ranges
  // unfilled for good.
  EXPECT_FALSE(bible::marker_is_set(live, bible_seed::kMarkerRangesBackfilled));
}

TEST(AssetsStatus, BiblePackAndSpeechModel) {
  SeedEnv env;
  env.app().dispatcher().add(bible_seed_commands());
  auto status = [&] {
    auto installed = bible_seed::assets_installed(env.app());
    return std::pair{installed.bibles, installed.whisper_model};
  };
  EXPECT_EQ(status(), (std::pair{false, false}));
  auto reply = env.invoke("assets_status", {{"ignored", 1}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(), R"({"bibles":false,"whisperModel":false})");
  env.ship_text("NIV.json", "{}");  // no NIV verses in any database
  EXPECT_EQ(status(), (std::pair{true, false}));
  fs::create_directories(env.paths().app_data / "assets" / "bin");
  // A few letters of text count as the model, so the status rests on a file being at this path,
  // not on loading it.
  std::ofstream(env.paths().app_data / "assets" / "bin" / "ggml-small.en.bin") << "model";
  EXPECT_EQ(status(), (std::pair{true, true}));
  EXPECT_EQ(env.invoke("assets_status")->dump(), R"({"bibles":true,"whisperModel":true})");
}

}  // namespace
}  // namespace kivo::test
