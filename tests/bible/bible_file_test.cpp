// The JSON Bible file reader against its acceptance rules.
#include <gtest/gtest.h>

#include <string>

#include "bible/bible_file.hpp"

using namespace kivo::bible;

namespace {

// One refused input with the error kind and the position expected for it; lines and columns count
// from 1.
struct Bad {
  const char* name;
  std::string input;
  ReadErrorKind kind;
  std::size_t line, column;
};

// Four levels are the objects around the verse: the document, books, the book and the chapter. 128
// levels thus need 124 brackets. levels must be at least 4, or the unsigned subtraction wraps to a
// huge length.
std::string nested(std::size_t levels) {
  // A verse text nesting arrays so that the document has `levels` levels in all.
  std::string open(levels - 4, '['), close(levels - 4, ']');
  return R"({"books":{"B":{"1":{"1":)" + open + close + "}}}}";
}

}  // namespace

TEST(BibleFile, RefusesEachErrorKindWithItsPosition) {
  const Bad cases[] = {
      {"empty", "", ReadErrorKind::eof, 1, 1},
      {"only whitespace", " \n\t ", ReadErrorKind::eof, 2, 3},
      {"byte-order mark", "\xEF\xBB\xBF{\"books\":{}}", ReadErrorKind::syntax, 1, 1},
      {"number at top", "42", ReadErrorKind::invalid_type, 1, 1},
      {"string at top", "\n  \"books\"", ReadErrorKind::invalid_type, 2, 3},
      {"missing books", "{\"Books\":{}}", ReadErrorKind::missing_field, 1, 12},
      {"duplicate books", "{\"books\":{},\n\"books\":{}}", ReadErrorKind::duplicate_field, 2, 1},
      {"books is null", "{\"books\":null}", ReadErrorKind::invalid_type, 1, 10},
      {"books is array", "{\"books\":[]}", ReadErrorKind::invalid_type, 1, 10},
      {"chapter is string", "{\"books\":{\"G\":\"x\"}}", ReadErrorKind::invalid_type, 1, 15},
      {"verses is number", "{\"books\":{\"G\":{\"1\":7}}}", ReadErrorKind::invalid_type, 1, 20},
      {"empty array form", "[]", ReadErrorKind::invalid_length, 1, 1},
      {"two-element array form", "[{}, {}]", ReadErrorKind::invalid_length, 1, 4},
      {"trailing text", "{\"books\":{}} x", ReadErrorKind::trailing_characters, 1, 14},
      {"trailing comma", "{\"books\":{\"G\":{},}}", ReadErrorKind::syntax, 1, 18},
      {"comment", "{\"books\":{} // no\n}", ReadErrorKind::syntax, 1, 13},
      {"unterminated string", "{\"books\":{\"G", ReadErrorKind::eof, 1, 13},
      {"control character", "{\"books\":{\"G\n\":{}}}", ReadErrorKind::syntax, 1, 13},
      {"invalid escape", "{\"books\":{\"\\q\":{}}}", ReadErrorKind::syntax, 1, 13},
      {"lone surrogate", "{\"books\":{\"\\udc00\":{}}}", ReadErrorKind::syntax, 1, 18},
      {"eof inside value", "{\"books\":{\"G\":{\"1\":{\"1\":", ReadErrorKind::eof, 1, 25},
      {"bad literal", "{\"x\":nul}", ReadErrorKind::syntax, 1, 9},
      {"bad number", "{\"x\":01}", ReadErrorKind::syntax, 1, 7},
      {"depth 128", nested(128), ReadErrorKind::recursion_limit, 1, 148},
  };
  for (const auto& c : cases) {
    auto r = parse_bible_file_text(c.input);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message;
    EXPECT_EQ(r.error().line, c.line) << c.name << ": " << r.error().message;
    EXPECT_EQ(r.error().column, c.column) << c.name << ": " << r.error().message;
    EXPECT_NE(r.error().message.find("line " + std::to_string(c.line) + " column " + std::to_string(c.column)),
              std::string::npos)
        << r.error().message;
  }
}

TEST(BibleFile, AcceptsDepth127AndEveryVerseValue) {
  // One level fewer than the refused 128, so this is the deepest document accepted.
  EXPECT_TRUE(parse_bible_file_text(nested(127))) << parse_bible_file_text(nested(127)).error().message;

  // Members other than books may hold anything. Verses that are not strings are kept as entries
  // without text, and the object with a "text" member is not unwrapped.
  auto r = parse_bible_file_text(R"( {"name":"x","meta":{"a":[1,{"b":null}]},"books":{"G":{"1":{
      "1":42,"2":true,"3":null,"4":[1],"5":{"text":"no"},"6":" say \"hi\"\n\u00e9\ud83d\ude00 "}}}} )" "\n");
  ASSERT_TRUE(r) << r.error().message;
  const auto& verses = r->books.at("G").at("1");
  for (const char* k : {"1", "2", "3", "4", "5"}) {
    EXPECT_FALSE(verses.at(k).is_text()) << k;
    EXPECT_EQ(verses.at(k).text(), "") << k;
  }
  // Spaces at both ends survive, and the surrogate pair becomes one four-byte UTF-8 character.
  EXPECT_EQ(verses.at("6").text(), " say \"hi\"\n\xC3\xA9\xF0\x9F\x98\x80 ");
}

TEST(BibleFile, MapsAreByteOrderedAndTheLastDuplicateWins) {
  std::string text = R"({"books":{"John":{},"1 John":{},"G":{)";
  for (int i = 1; i <= 10; ++i) text += (i > 1 ? "," : "") + ("\"" + std::to_string(i) + "\":{\"1\":\"a\"}");
  text += R"(,"2":{"1":"first","1":"second"}},"G":{"9":{}}}})";
  auto r = parse_bible_file_text(text);
  ASSERT_TRUE(r) << r.error().message;
  std::vector<std::string> books;
  for (auto& [k, v] : r->books) books.push_back(k);
  // Digits sort before letters in byte order, so "1 John" comes first whatever the order in the
  // file.
  EXPECT_EQ(books, (std::vector<std::string>{"1 John", "G", "John"}));
  // The later "G" replaced the earlier one whole.
  ASSERT_EQ(r->books.at("G").size(), 1u);
  EXPECT_TRUE(r->books.at("G").contains("9"));

  auto r2 = parse_bible_file_text(R"({"books":{"G":{"1":{},"10":{},"2":{"1":"first","1":"second"},"3":{}}}})");
  ASSERT_TRUE(r2);
  std::vector<std::string> chapters;
  for (auto& [k, v] : r2->books.at("G")) chapters.push_back(k);
  // Chapter keys are compared as text, so "10" stands before "2". Code that wants numeric order
  // has to sort them itself.
  EXPECT_EQ(chapters, (std::vector<std::string>{"1", "10", "2", "3"}));
  EXPECT_EQ(r2->books.at("G").at("2").at("1").text(), "second");
}

TEST(BibleFile, TopLevelForms) {
  auto empty = parse_bible_file_text(R"({"books":{}})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->books.empty());
  // In the array form the single element is the map of books itself, without a "books" member
  // around it.
  auto array = parse_bible_file_text(R"([{"Ruth":{"1":{"1":"x"}}}])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->books.at("Ruth").at("1").at("1").text(), "x");
  EXPECT_TRUE(parse_bible_file_text("{\"books\":{}}  \r\n\n"));
  // An empty key is a key like any other.
  auto blank = parse_bible_file_text(R"({"books":{"":{"":{"":"t"}}}})");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->books.at("").at("").at("").text(), "t");
}

TEST(BibleFile, BytesFormRefusesInvalidUtf8InStrings) {
  auto bad_key = parse_bible_file_bytes("{\"books\":{\"G\xFF\":{}}}");
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().kind, ReadErrorKind::invalid_utf8);
  // \xC0\xAF is an overlong encoding of the slash, which UTF-8 forbids, so verse texts are checked
  // as strictly as keys.
  auto bad_text = parse_bible_file_bytes("{\"books\":{\"G\":{\"1\":{\"1\":\"\xC0\xAF\"}}}}");
  ASSERT_FALSE(bad_text);
  EXPECT_EQ(bad_text.error().kind, ReadErrorKind::invalid_utf8);
  // In an ignored member only the JSON syntax counts... but strings are still checked as UTF-8.
  EXPECT_TRUE(parse_bible_file_bytes("{\"x\":[1,2],\"books\":{\"\xC3\xA9\":{}}}"));
}
