// The JSON Bible importer on real SQLite files.
#include <gtest/gtest.h>

#include <fstream>

#include "bible/commands.hpp"
#include "bible/importer.hpp"
#include "bible_db.hpp"

using namespace kivo;
using namespace kivo::bible;

namespace {

// Binary mode writes the bytes unchanged, which the invalid UTF-8 case needs. The temporary stream
// closes at the end of the statement, so the file is complete before the importer reads it.
void write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A query without a value gives -1, which no COUNT can return, so a missing row cannot pass for a
// count of 0.
std::int64_t count(db::Db& db, const std::string& sql) { return db.scalar_i64(sql).value_or(-1); }

// Each test gets its own database without any version and its own folder. import_text rewrites the
// same T.json on each call, so a second call with the default id is a re-import, while another id
// adds a version beside the first.
struct ImportFixture : ::testing::Test {
  test::BibleApp app{false};
  test::TempDir dir;
  Result<std::size_t> import_text(const std::string& text, const std::string& id = "T") {
    write(dir / "T.json", text);
    return import_bible_file(app.db(), {id, "Test", "T.json"}, dir / "T.json");
  }
};

}  // namespace

TEST(Importer, LeadingNumberAndBookNames) {
  EXPECT_EQ(leading_number("16"), 16);
  EXPECT_EQ(leading_number(" 16 "), 16);
  // Reading stops at the first character that is not a digit, so "16-17" gives 16 and "3a" gives
  // 3. There must be a digit at the start, after optional spaces, so "a3" and "-3" give nothing.
  EXPECT_EQ(leading_number("16-17"), 16);
  EXPECT_EQ(leading_number("3a"), 3);
  EXPECT_EQ(leading_number("007"), 7);
  EXPECT_FALSE(leading_number("a3"));
  EXPECT_FALSE(leading_number("-3"));
  EXPECT_FALSE(leading_number(""));
  // Twenty nines do not fit in 64 bits. The result is no number, not a wrapped or capped one.
  EXPECT_FALSE(leading_number("99999999999999999999"));

  const std::pair<const char*, const char*> names[] = {
      {"I Samuel", "1 Samuel"}, {"II Kings", "2 Kings"}, {"III John", "3 John"}, {"Psalm", "Psalms"},
      {"The Acts", "Acts"},     {"Jude (Judah)", "Jude"}, {"Song of Songs", "Song of Solomon"},
      {"James (Jacob)", "James"}, {"Isaiah", "Isaiah"},  {"1\u00A0John", "1 John"}, {"  Ruth\u00A0", "Ruth"},
      {"psalm", "psalm"}};
  // Roman numerals, alternative names and additions in brackets lead to one standard name, and a
  // no-break space counts as a space. The match respects case, so "psalm" stays as it is.
  for (auto [in, out] : names) EXPECT_EQ(normalize_book_name(in), out) << in;
}

TEST(Importer, KingJamesTextGivesEveryVerseAndBook) {
  test::BibleApp app(false);
  auto n = import_bible_file(app.db(), {"KJV", "King James Version (KJV)", "KJV.json"}, test::kKjvFile);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 31102u);
  auto& db = app.db();
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bible_verses WHERE version = 'KJV'"), 31102);
  EXPECT_EQ(count(db, "SELECT COUNT(DISTINCT book) FROM bible_verses"), 66);
  EXPECT_EQ(count(db, "SELECT book_count FROM bible_versions WHERE id = 'KJV'"), 66);
  EXPECT_EQ(count(db, "SELECT is_default FROM bible_versions WHERE id = 'KJV'"), 0);
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_verses WHERE id = 'KJV_John_3_16'").value_or(""),
            "For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should "
            "not perish, but have everlasting life.");
  // The translation column holds the version's id, not its long name. The book name goes into the
  // verse id unchanged, blank included.
  EXPECT_EQ(db.scalar_text("SELECT translation FROM bible_verses WHERE id = 'KJV_1 John_1_1'").value_or(""), "KJV");
}

TEST_F(ImportFixture, KeysBecomeNumbersInNumericOrder) {
  // Keys are read by their leading number, and those that give none, zero or more than 2147483647
  // are skipped. A range end counts only if it is a number above the start, so 20-20, 22-21, 23-
  // and 24-x become single verses. Values that are not strings are stored as empty text.
  auto n = import_text(R"({"books":{"Gen":{"10":{"1":"ten"},"2":{"1":"two"},"1":{
      "16-17":"range","16":"single"," 5 ":"five","05":"five again","x5":"skip","":"skip","0":"zero",
      "2147483648":"too big","2147483647":"max","20-20":"same","22-21":"down","23-":"dash","24-x":"letter",
      "7":42,"8":null,"9":{"text":"obj"}}},
    "Letters":{"abc":{"1":"skipped"}}}})");
  ASSERT_TRUE(n) << n.error();
  auto& db = app.db();
  // Written in numeric chapter order although the file's map yields 1, 10, 2.
  auto st = db.prepare("SELECT DISTINCT chapter FROM bible_verses WHERE version = 'T' ORDER BY rowid");
  std::vector<std::int64_t> chapters;
  while (st.step()) chapters.push_back(st.i64(0));
  EXPECT_EQ(chapters, (std::vector<std::int64_t>{1, 2, 10}));

  auto end_of = [&](const std::string& id) {
    auto s = db.prepare("SELECT end_verse, text FROM bible_verses WHERE id = ?");
    s.bind(1, id);
    EXPECT_TRUE(s.step()) << id;
    return std::make_pair(s.opt_i64(0), s.text(1));
  };
  // 16 and 16-17 give one id; the range comes later in byte order and stays.
  EXPECT_EQ(end_of("T_Gen_1_16"), std::make_pair(std::optional<std::int64_t>(17), std::string("range")));
  // The keys " 5 " and "05" both mean verse 5 and share one id. A space sorts before "0", so "05"
  // comes later and its text is the one that stays.
  EXPECT_EQ(end_of("T_Gen_1_5").second, "five again");
  for (const char* id : {"T_Gen_1_20", "T_Gen_1_22", "T_Gen_1_23", "T_Gen_1_24"}) EXPECT_FALSE(end_of(id).first) << id;
  for (const char* id : {"T_Gen_1_7", "T_Gen_1_8", "T_Gen_1_9"}) EXPECT_EQ(end_of(id).second, "") << id;
  EXPECT_EQ(end_of("T_Gen_1_2147483647").second, "max");
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bible_verses WHERE verse <= 0 OR verse > 2147483647"), 0);
  // Distinct rows: 16, 5, 2147483647, 20, 22, 23, 24, 7, 8, 9 in chapter 1, plus chapters 2 and 10.
  EXPECT_EQ(*n, 12u);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bible_verses WHERE version = 'T'"), 12);
  // The book "Letters" counts although its only chapter key is not a number and it therefore
  // stores no verse.
  EXPECT_EQ(count(db, "SELECT book_count FROM bible_versions WHERE id = 'T'"), 2);
}

TEST_F(ImportFixture, PsalmHeadingsAreStrippedFromVerseOneOnlyAndKept) {
  const std::string heading = "A Psalm of David. The LORD is my shepherd; I shall not want.";
  // The same text is placed at Psalm 23:1, Psalm 23:2 and Genesis 1:1. Only the first loses its
  // heading, so both the book and the verse number decide. The file says "Psalm", which shows that
  // the rule works on the normalised name.
  auto n = import_text(R"({"books":{"Psalm":{"23":{"1":")" + heading + R"(","2":")" + heading +
                       R"("}},"Genesis":{"1":{"1":")" + heading + R"("}}}})");
  ASSERT_TRUE(n) << n.error();
  auto& db = app.db();
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_verses WHERE id = 'T_Psalms_23_1'").value_or(""),
            "The LORD is my shepherd; I shall not want.");
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_verses WHERE id = 'T_Psalms_23_2'").value_or(""), heading);
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_verses WHERE id = 'T_Genesis_1_1'").value_or(""), heading);
  // The full text, heading included, is kept in a table of its own under the same verse id, so
  // nothing is lost by the stripping.
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_psalm_originals WHERE id = 'T_Psalms_23_1'").value_or(""), heading);
}

TEST_F(ImportFixture, ReimportReplacesTheVersionWholeAndKeepsTheIndexExact) {
  ASSERT_TRUE(import_text(R"({"books":{"Gen":{"1":{"1":"alpha beta","2":"gamma delta","3":"stale words"}}}})"));
  auto& db = app.db();
  db.exec("UPDATE bible_versions SET is_default = 1");
  // The second file has no verse 3 and changes verse 1. Unlike bible_import_verses, which keeps
  // verses that the new list leaves out, this importer drops them, and the default flag set above
  // goes as well.
  auto n = import_text(R"({"books":{"Gen":{"1":{"1":"alpha omega","2":"gamma delta"}}}})");
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bible_verses WHERE version = 'T'"), 2);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bible_versions"), 1);
  EXPECT_EQ(count(db, "SELECT is_default FROM bible_versions"), 0);
  // The check fails if the index and the verse table disagree. The three searches then look for a
  // word of a dropped verse, a replaced word and a new one.
  db.exec("INSERT INTO bible_verses_fts(bible_verses_fts, rank) VALUES('integrity-check', 1)");
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bible_verses_fts WHERE bible_verses_fts MATCH 'stale'"), 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bible_verses_fts WHERE bible_verses_fts MATCH 'beta'"), 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bible_verses_fts WHERE bible_verses_fts MATCH 'omega'"), 1);
}

TEST_F(ImportFixture, FailuresLeaveNothingBehind) {
  // The comma after the last verse is not valid JSON, and the error must give its position.
  auto bad = import_text("{\"books\":{\"Gen\":{\"1\":{\"1\":\"a\",}}}}");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("line 1 column"), std::string::npos) << bad.error();
  // The byte E9 is é in Latin-1, but in UTF-8 it must be followed by continuation bytes, and "n"
  // is not one.
  write(dir / "latin1.json", "{\"books\":{\"G\xE9n\":{}}}");
  auto latin = import_bible_file(app.db(), {"T", "Test", "T.json"}, dir / "latin1.json");
  ASSERT_FALSE(latin);
  EXPECT_EQ(latin.error(), "stream did not contain valid UTF-8");
  EXPECT_FALSE(import_bible_file(app.db(), {"T", "Test", "T.json"}, dir / "missing.json"));
  EXPECT_EQ(count(app.db(), "SELECT COUNT(*) FROM bible_verses"), 0);
  EXPECT_EQ(count(app.db(), "SELECT COUNT(*) FROM bible_versions"), 0);

  // A database that refuses writes.
  ASSERT_TRUE(import_text(R"({"books":{"Gen":{"1":{"1":"kept"}}}})"));
  // A second connection opens the same file read-only, so the import is refused by SQLite itself
  // and not by a check of the input. The old text and name must still be there afterwards,
  // although the import uses the same id T.
  db::Db ro(app.state().path, db::Db::Mode::read_only);
  write(dir / "U.json", R"({"books":{"Gen":{"1":{"1":"new","2":"more"}}}})");
  auto refused = import_bible_file(ro, {"T", "Other", "U.json"}, dir / "U.json");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("readonly"), std::string::npos) << refused.error();
  EXPECT_EQ(app.db().scalar_text("SELECT text FROM bible_verses WHERE id = 'T_Gen_1_1'").value_or(""), "kept");
  EXPECT_EQ(app.db().scalar_text("SELECT name FROM bible_versions").value_or(""), "Test");
}

// The stored rows follow the file's book order (canonical here, not
// alphabetical), or the canonical order when the file's is not; a search walks
// them in that order, so it starts at Genesis, not at "1 Corinthians".
TEST_F(ImportFixture, BooksGoInInTheFilesOwnOrderOrCanonically) {
  auto book = [](const char* word) { return nlohmann::json{{"1", {{"1", std::string("love ") + word}}}}; };
  // ordered_json keeps the keys in the order they were added. The plain json type would sort them
  // and put "1 Corinthians" first, which would defeat the test.
  nlohmann::ordered_json file;
  for (const char* b : {"Genesis", "Exodus", "John", "1 Corinthians", "1 John", "Revelation", "Tobit"})
    file["books"][b] = book(b);
  ASSERT_TRUE(import_text(file.dump(), "T"));
  std::vector<std::string> found;
  for (auto& v : search(nullptr, app.db(), "love", "T")) found.push_back(v["book"]);
  EXPECT_EQ(found, (std::vector<std::string>{"Genesis", "Exodus", "John", "1 Corinthians", "1 John", "Revelation",
                                             "Tobit"}));

  nlohmann::ordered_json mixed;
  // Revelation before Genesis breaks the canonical order, so the books are sorted. Baruch has no
  // place in that order and goes last. "II Kings" and "Psalm" are placed and stored under their
  // normalised names.
  for (const char* b : {"Revelation", "Baruch", "Genesis", "II Kings", "Psalm"}) mixed["books"][b] = book(b);
  ASSERT_TRUE(import_text(mixed.dump(), "M"));
  found.clear();
  // Both versions contain "love" in each verse, so the version filter is what keeps the books of T
  // out of this list.
  for (auto& v : search(nullptr, app.db(), "love", "M")) found.push_back(v["book"]);
  EXPECT_EQ(found, (std::vector<std::string>{"Genesis", "2 Kings", "Psalms", "Revelation", "Baruch"}));
}
