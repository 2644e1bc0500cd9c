/*
 * Checks the catalogue rules that need neither a database nor a server: reading numbers and book
 * names from Bible files, matching installed versions to catalogue entries, building the base
 * address and parsing a catalogue. Most tests are tables of inputs and expected results. The
 * address test changes an environment variable of the whole process and unsets it at the end, so
 * later tests do not inherit its value.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "bible/importer.hpp"
#include "bible_cloud/catalog.hpp"

using namespace kivo;
using namespace kivo::bible_cloud;

TEST(CloudCatalogRules, LeadingNumber) {
  // Digits are read after leading blanks and up to the first other character, so "16-17" gives 16.
  // Text without leading digits gives no value, and so does a number too large for 64 bits; it is
  // not clamped.
  struct Case {
    const char* key;
    std::optional<std::int64_t> expect;
  } cases[] = {{"16-17", 16}, {"3a", 3}, {"  7  ", 7}, {"a3", std::nullopt}, {"", std::nullopt},
               {"12345678901234567890", std::nullopt}, {"9223372036854775807", INT64_MAX}, {"007", 7}};
  for (auto& c : cases) EXPECT_EQ(bible::leading_number(c.key), c.expect) << '"' << c.key << '"';
}

TEST(CloudCatalogRules, NormalizeBookName) {
  // Names are matched whole and with case: "Psalm" becomes "Psalms" but "psalm" stays, and "Song
  // of Songs of Solomon" is not touched by the rule for "Song of Songs".
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"II Kings", "2 Kings"},     {"III John", "3 John"},           {"I Samuel", "1 Samuel"},
               {"Psalm", "Psalms"},         {"Psalms", "Psalms"},             {"psalm", "psalm"},
               {"Song of Songs", "Song of Solomon"}, {"Song of Songs of Solomon", "Song of Songs of Solomon"},
               {"The Acts", "Acts"},        {"Jude (Judah)", "Jude"},         {"James (Jacob)", "James"},
               {"\xC2\xA0John\xC2\xA0", "John"}, {"", ""},                   {"Isaiah", "Isaiah"}};
  for (auto& c : cases) EXPECT_EQ(bible::normalize_book_name(c.in), c.out) << c.in;
}

TEST(CloudCatalogRules, MarkingFindingAndCoreVersions) {
  // The fields are id, name, filename, size, is_installed and is_default. NET and XYZ start out
  // flagged as installed, to show that only the list of installed ids decides.
  std::vector<CloudBibleItem> items = {{"NET", "", "", 0, true, false},    {"EE", "", "", 0, false, false},
                                       {"Douay", "", "", 0, false, false}, {" ABC ", "", "", 0, false, false},
                                       {"NKJV", "", "", 0, false, false},  {"XYZ", "", "", 0, true, true}};
  // Ids need not be equal to match: "net_x" marks NET, "easy" marks EE, "douay_rheims" marks
  // Douay, and "abc" marks " ABC " once blanks and case are ignored.
  auto marked = mark_installed(items, {"net_x", "easy", "douay_rheims", "abc"});
  EXPECT_TRUE(marked[0].is_installed);
  EXPECT_TRUE(marked[1].is_installed);
  EXPECT_TRUE(marked[2].is_installed);
  EXPECT_TRUE(marked[3].is_installed);
  EXPECT_FALSE(marked[4].is_installed);
  EXPECT_TRUE(marked[4].is_default);   // core versions are always flagged default
  EXPECT_FALSE(marked[5].is_installed);  // the item's own flag is discarded
  EXPECT_TRUE(marked[5].is_default);     // ... but its own default stays

  // The lookup ignores case but compares the whole id, so "nivx" does not find NIV.
  EXPECT_EQ(find_catalog_item(cloud_bible_catalog(), "niv")->id, "NIV");
  EXPECT_FALSE(find_catalog_item(cloud_bible_catalog(), "nivx"));
  // Four of the six were marked, which leaves NKJV and XYZ.
  EXPECT_EQ(not_installed_items(marked).size(), 2u);

  for (const char* core : {"KJV", " kjv ", "Kjv", "NKJV"}) EXPECT_TRUE(is_core_version(core)) << core;
  for (const char* other : {"kjv2", "NIV", ""}) EXPECT_FALSE(is_core_version(other)) << other;
}

TEST(CloudCatalogRules, BuiltInListAndBaseAddress) {
  auto list = cloud_bible_catalog();
  ASSERT_EQ(list.size(), 11u);
  EXPECT_EQ(list.front().id, "NKJV");
  EXPECT_EQ(list.back().id, "PCM");
  int defaults = 0;
  for (auto& i : list) defaults += i.is_default;
  EXPECT_EQ(defaults, 2);
  auto kjv = bible::to_json(list[7]);
  EXPECT_EQ(kjv.size(), 6u);
  EXPECT_EQ(kjv["name"], "King James Version (KJV)");
  EXPECT_EQ(kjv["size"], 4617510);
  EXPECT_EQ(kjv["is_default"], true);

  // All trailing slashes are dropped before "/bible" is added, so the address never gets a double
  // slash at the join.
  setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:1/x///", 1);
  EXPECT_EQ(bible_cloud_base_url(), "http://127.0.0.1:1/x/bible");
  setenv("VITE_ASSET_CDN_URL", "", 1);
  EXPECT_EQ(bible_cloud_base_url(), "/bible");
  unsetenv("VITE_ASSET_CDN_URL");

  EXPECT_TRUE(parse_catalog(R"({"version":1,"updatedAt":2,"bibles":[]})"));
  EXPECT_FALSE(parse_catalog(R"({"version":1,"bibles":[]})"));
  // One incomplete entry refuses the whole catalogue; it is not just left out of the list.
  EXPECT_FALSE(parse_catalog(R"({"version":1,"updatedAt":2,"bibles":[{"id":"A","name":"B"}]})"));
  EXPECT_FALSE(parse_catalog(R"({"version":1,"updatedAt":2,"bibles":[]} x)"));
}
