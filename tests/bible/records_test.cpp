// Reading and writing the boundary records.
#include <gtest/gtest.h>

#include <cmath>

#include "bible/records.hpp"

using namespace kivo::bible;
using nlohmann::json;

namespace {

// Puts the item text unchanged into a valid catalogue, so a test can pass broken JSON fields, or
// several entries separated by commas.
std::string catalog_with(const std::string& item) {
  return R"({"version":1,"updatedAt":1700000000000,"bibles":[)" + item + "]}";
}

}  // namespace

TEST(Records, CatalogEntriesReadWithDefaultsAndEitherFlagSpelling) {
  // The first entry leaves out size and both flags and must get 0 and false. The second spells one
  // flag in camelCase and the other in snake_case, and carries an unknown key that is ignored.
  auto c = read_catalog(catalog_with(
      R"({"id":"WEB","name":"World English","filename":"WEB.json"},)"
      R"({"id":"A","name":"B","filename":"A.json","size":12,"isInstalled":true,"is_default":true,"extra":[{}]})"));
  ASSERT_TRUE(c) << c.error().message;
  ASSERT_EQ(c->bibles.size(), 2u);
  EXPECT_EQ(c->bibles[0].size, 0u);
  EXPECT_FALSE(c->bibles[0].is_installed);
  EXPECT_FALSE(c->bibles[0].is_default);
  EXPECT_TRUE(c->bibles[1].is_installed);
  EXPECT_TRUE(c->bibles[1].is_default);
  // Written back always under the snake_case keys, in table order.
  CloudBibleItem camel;
  camel.id = "A";
  camel.is_default = true;
  // The whole dump is compared, so key order and the written-out defaults are checked along with
  // the values.
  EXPECT_EQ(to_ordered_json(camel).dump(),
            R"({"id":"A","name":"","filename":"","size":0,"is_installed":false,"is_default":true})");
  // The array form, trailing defaults left off.
  auto arr = read_catalog(R"([4294967295, 5, [["X","Y","X.json"]]])");
  ASSERT_TRUE(arr) << arr.error().message;
  // 4294967295 is the largest unsigned 32-bit value and must still be accepted; the next test
  // shows that one more is refused.
  EXPECT_EQ(arr->version, 4294967295u);
  // In the array form position decides the field: id, name, filename, then the optional ones.
  EXPECT_EQ(arr->bibles[0].filename, "X.json");
}

TEST(Records, CatalogFailuresNameTheirKindFieldAndPosition) {
  // `needle` is a piece of the message that must appear, so the wording around it can change
  // without breaking the test.
  struct Bad {
    std::string text;
    ReadErrorKind kind;
    const char* needle;
  };
  // Some rows sit close to valid input. Both spellings of one flag count as a duplicate, reported
  // under the snake_case name. 2e0 is a whole number but written as floating point, so its type is
  // wrong, while -1 has the right type and a wrong value. "updated_at" is not accepted for
  // "updatedAt". The array form needs exactly three elements, so one and four both fail.
  const Bad cases[] = {
      {catalog_with(R"({"id":"A","name":"B","filename":"C","is_installed":true,"isInstalled":true})"),
       ReadErrorKind::duplicate_field, "duplicate field `is_installed`"},
      {catalog_with(R"({"id":"A","name":"B","filename":"C","size":null})"), ReadErrorKind::invalid_type, "null"},
      {catalog_with(R"({"id":"A","name":"B","filename":"C","size":-1})"), ReadErrorKind::invalid_value, "-1"},
      {catalog_with(R"({"id":"A","name":"B","filename":"C","size":1.5})"), ReadErrorKind::invalid_type, "1.5"},
      {catalog_with(R"({"id":"A","name":"B","filename":"C","size":2e0})"), ReadErrorKind::invalid_type, "floating"},
      {catalog_with(R"({"id":"A","name":"B"})"), ReadErrorKind::missing_field, "missing field `filename`"},
      {R"({"version":1,"updated_at":2,"bibles":[]})", ReadErrorKind::missing_field, "missing field `updatedAt`"},
      {R"({"version":4294967296,"updatedAt":2,"bibles":[]})", ReadErrorKind::invalid_value, "4294967296"},
      {R"({"version":1,"version":1,"updatedAt":2,"bibles":[]})", ReadErrorKind::duplicate_field, "`version`"},
      {R"([1])", ReadErrorKind::invalid_length, "invalid length 1"},
      {R"([1,2,[],4])", ReadErrorKind::invalid_length, "invalid length 4"},
      {R"({"version":1,"updatedAt":2,"bibles":[]} [])", ReadErrorKind::trailing_characters, "trailing"},
  };
  for (const auto& c : cases) {
    auto r = read_catalog(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text << " -> " << r.error().message;
    EXPECT_NE(r.error().message.find(c.needle), std::string::npos) << r.error().message;
    // Errors from text carry a line number starting at 1 and repeat it in the message. Zero is
    // kept for input without a position, as in the command argument test below.
    EXPECT_GT(r.error().line, 0u) << r.error().message;
    EXPECT_NE(r.error().message.find(" at line "), std::string::npos) << r.error().message;
  }
}

TEST(Records, VerseInputsFromCommandArguments) {
  json verse = {{"id", "V_G_1_1"}, {"version", "V"}, {"book", "G"}, {"chapter", 1},
                {"verse", 1},      {"text", "t"},    {"translation", "V"}};
  auto ok = read_verse_inputs(json::array({verse, verse}));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 2u);

  // Changes one field in the second of two records, so the reader has to get past a good record
  // before it meets the bad one.
  auto with = [&](const char* key, json value) {
    json v = verse;
    v[key] = std::move(value);
    return read_verse_inputs(json::array({verse, v}));
  };
  auto null_chapter = with("chapter", nullptr);
  ASSERT_FALSE(null_chapter);
  EXPECT_EQ(null_chapter.error().kind, ReadErrorKind::invalid_type);
  EXPECT_EQ(null_chapter.error().line, 0u);  // argument errors carry no position
  EXPECT_EQ(null_chapter.error().message.find(" at line "), std::string::npos);
  // 2147483648 is one more than the largest signed 32-bit integer: the type is right, the range is
  // not.
  EXPECT_EQ(with("chapter", 2147483648LL).error().kind, ReadErrorKind::invalid_value);
  // The reader checks only that the number fits. A chapter of -1 makes no sense but is accepted
  // here, so code that needs positive chapters has to test for them itself.
  EXPECT_TRUE(with("chapter", -1));
  EXPECT_EQ(with("verse", 1.5).error().kind, ReadErrorKind::invalid_type);
  json missing = verse;
  missing.erase("translation");
  auto m = read_verse_inputs(json::array({missing}));
  ASSERT_FALSE(m);
  // An exact comparison, possible because the message for a command argument has no position added
  // to it.
  EXPECT_EQ(m.error().message, "missing field `translation`");
  // The outer value must be an array even if there is nothing in it: an empty object is refused,
  // an empty array is a valid list of no verses.
  EXPECT_EQ(read_verse_inputs(json::object()).error().kind, ReadErrorKind::invalid_type);
  EXPECT_TRUE(read_verse_inputs(json::array()));
}

TEST(Records, SavePayloadAliasesAndBuffers) {
  auto snake = read_save_payload(node_from_json({{"source_path", "/a"}, {"filename", "f.json"}}));
  auto camel = read_save_payload(node_from_json({{"sourcePath", "/a"}, {"filename", "f.json"}}));
  ASSERT_TRUE(snake && camel);
  EXPECT_EQ(*snake->source_path, *camel->source_path);
  // The two spellings are one field, so giving both is an error even though the values differ;
  // neither silently wins. The error uses the snake_case name.
  auto both = read_save_payload(node_from_json({{"source_path", "/a"}, {"sourcePath", "/b"}, {"filename", "f"}}));
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().kind, ReadErrorKind::duplicate_field);
  EXPECT_NE(both.error().message.find("`source_path`"), std::string::npos);
  // An empty buffer is still a buffer, whereas null below counts as not given. Callers must test
  // for presence, not for emptiness.
  auto empty = read_save_payload(node_from_json({{"buffer", json::array()}, {"filename", "f"}}));
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->buffer);
  EXPECT_TRUE(empty->buffer->empty());
  auto absent = read_save_payload(node_from_json({{"buffer", nullptr}, {"filename", "f"}}));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->buffer);
  // Buffer elements are bytes: 256 is one past the largest and is a bad value, while 2.5 is a bad
  // type.
  EXPECT_EQ(read_save_payload(node_from_json({{"buffer", {1, 256}}, {"filename", "f"}})).error().kind,
            ReadErrorKind::invalid_value);
  EXPECT_EQ(read_save_payload(node_from_json({{"buffer", {1, 2.5}}, {"filename", "f"}})).error().kind,
            ReadErrorKind::invalid_type);
}

// Whole strings are compared because key order and key spelling are both part of what is checked;
// some records use camelCase keys such as whisperModel and elapsedMs.
TEST(Records, WrittenEventsKeepTheirKeyOrder) {
  EXPECT_EQ(to_ordered_json(AssetsStatus{true, false}).dump(), R"({"bibles":true,"whisperModel":false})");
  // Percent is a floating-point field, so a plain 50 is written as 50.0.
  EXPECT_EQ(to_ordered_json(CloudDownloadProgress{2, 4, "WEB", "World", 50}).dump(),
            R"({"current":2,"total":4,"version":"WEB","name":"World","percent":50.0})");
  // JSON has no NaN, and the library writes null for it, so a reader of this event must accept
  // null for percent.
  EXPECT_EQ(to_ordered_json(CloudDownloadProgress{1, 0, "", "", std::nan("")}).dump(),
            R"({"current":1,"total":0,"version":"","name":"","percent":null})");
  EXPECT_EQ(to_ordered_json(BibleImportProgress{BibleImportStage::indexing, 3, 3, "", "Search index", 93306}).dump(),
            R"({"stage":"indexing","current":3,"total":3,"version":"","name":"Search index","verses":93306})");
  EXPECT_EQ(to_ordered_json(BibleImportSummary{3, 2, 1, 62204, 812}).dump(),
            R"({"total":3,"imported":2,"failed":1,"verses":62204,"elapsedMs":812})");
}
