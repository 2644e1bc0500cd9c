// The Bible commands through the dispatcher, on real kivo.db files holding the King James text.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>

#include "bible/commands.hpp"
#include "bible_db.hpp"
#include "platform/library_paths.hpp"
#if __has_include("platform/picked_paths.hpp")
#include "platform/picked_paths.hpp"
#endif

using namespace kivo;
using kivo::test::BibleApp;

namespace {

// Keeps the order and any duplicates of the list, so a caller can compare the size of this vector
// with that of a set built from it to find repeated ids.
std::vector<std::string> ids_of(const json& list) {
  std::vector<std::string> out;
  for (const auto& v : list) out.push_back(v.at("id").get<std::string>());
  return out;
}

// The default tokenizer's rules for ASCII text: runs of letters and digits, folded to lower case.
std::vector<std::string> tokens(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up count as letters, so a multi-byte UTF-8 character stays inside one token.
    // The cast to unsigned char comes first because isalnum and tolower are undefined for negative
    // values.
    if (std::isalnum(c) || c >= 0x80) {
      cur += static_cast<char>(std::tolower(c));
    } else if (!cur.empty()) {
      // A moved-from string is valid but its contents are unspecified, so clear() is what makes
      // the next token start empty.
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  // A token that runs to the end of the text has no separator after it to push it out, so it is
  // added here.
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Every verse of the version whose tokens hold the query's tokens consecutively.
std::set<std::string> oracle(db::Db& db, const std::string& query, const std::string& version) {
  auto q = tokens(query);
  std::set<std::string> hits;
  // Without this return an empty query would hit every verse, since std::equal over an empty range
  // is true at i = 0.
  if (q.empty()) return hits;
  auto st = db.prepare("SELECT id, text FROM bible_verses WHERE version = ?");
  st.bind(1, version);
  while (st.step()) {
    auto t = tokens(st.text(1));
    // The sum stands on the left because t.size() - q.size() would wrap around when the verse is
    // shorter than the query. With 4 tokens and a query of 2, i takes 0, 1 and 2.
    for (std::size_t i = 0; i + q.size() <= t.size(); ++i) {
      // For the query "so loved" and the verse tokens for, god, so, loved, the comparison first
      // succeeds at i = 2. One hit is enough for a verse, hence the break.
      if (std::equal(q.begin(), q.end(), t.begin() + static_cast<std::ptrdiff_t>(i))) {
        hits.insert(st.text(0));
        break;
      }
    }
  }
  return hits;
}

// Builds one element of the `verses` argument. The version also fills `translation`, and it
// defaults to "P", the id most tests import under; a test that uses another id must pass it here
// too, as the import refuses a verse that names a different version.
json verse(const std::string& id, const std::string& book, int chapter, int v, const std::string& text,
           const std::string& version = "P") {
  return {{"id", id}, {"version", version}, {"book", book}, {"chapter", chapter},
          {"verse", v}, {"text", text},      {"translation", version}};
}

// Builds a complete argument object, from which a test can then erase or spoil one part. bookCount
// is always 1, whatever the verses hold, and the timestamp needs 64 bits.
json import_args(const std::string& id, json verses) {
  return {{"id", id},          {"name", id + " name"}, {"filename", id + ".json"},
          {"timestamp", 1734000000000LL}, {"bookCount", 1},   {"verses", std::move(verses)}};
}

}  // namespace

TEST(BibleQueries, VersionsBooksChaptersAndVerses) {
  BibleApp app;
  auto versions = app.invoke("bible_get_versions");
  ASSERT_TRUE(versions) << versions.error();
  ASSERT_EQ(versions->size(), 1u);
  EXPECT_EQ((*versions)[0].at("id"), "KJV");
  EXPECT_EQ((*versions)[0].at("bookCount"), 66);
  EXPECT_EQ((*versions)[0].at("isDefault"), false);

  // The shipped text serves as the fixture, so the sizes below are those of the King James Bible:
  // 66 books, 150 psalms, 36 verses in John 3 and 31102 verses in all.
  auto books = app.invoke("bible_get_books", {{"version", "KJV"}});
  ASSERT_TRUE(books);
  ASSERT_EQ(books->size(), 66u);
  std::vector<std::string> names = books->get<std::vector<std::string>>();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));  // byte order, "1 John" before "Genesis"
  EXPECT_EQ(names.front(), "1 Chronicles");
  // The version is compared with its case. An unknown one gives an empty array and not an error.
  EXPECT_EQ(*app.invoke("bible_get_books", {{"version", "kjv"}}), json::array());

  auto chapters = app.invoke("bible_get_chapters", {{"version", "KJV"}, {"book", "Psalms"}});
  ASSERT_TRUE(chapters);
  ASSERT_EQ(chapters->size(), 150u);
  EXPECT_EQ(chapters->front(), 1);
  EXPECT_EQ(chapters->back(), 150);

  auto john3 = app.invoke("bible_get_verses", {{"version", "KJV"}, {"book", "John"}, {"chapter", 3}});
  ASSERT_TRUE(john3);
  ASSERT_EQ(john3->size(), 36u);
  // The index starts at 0 and the verses at 1, so element 15 checked below is verse 16. The loop
  // also proves that the verses come in numeric order without gaps.
  for (std::size_t i = 0; i < john3->size(); ++i) EXPECT_EQ((*john3)[i].at("verse"), i + 1);
  EXPECT_EQ((*john3)[15].at("id"), "KJV_John_3_16");
  // A verse without a range leaves the key out altogether; it does not carry a null.
  EXPECT_FALSE((*john3)[15].contains("verseEnd"));
  // Chapter 0 is a valid number that matches no row, so the answer is empty. The string "3" in the
  // next call has the wrong type and fails with an error that names the argument and the command.
  EXPECT_EQ(*app.invoke("bible_get_verses", {{"version", "KJV"}, {"book", "John"}, {"chapter", 0}}), json::array());
  auto text_chapter = app.invoke("bible_get_verses", {{"version", "KJV"}, {"book", "John"}, {"chapter", "3"}});
  ASSERT_FALSE(text_chapter);
  EXPECT_NE(text_chapter.error().find("invalid args `chapter` for command `bible_get_verses`"), std::string::npos);

  auto all = app.invoke("bible_get_all_verses", {{"version", "KJV"}});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 31102u);
}

TEST(BibleQueries, RowMappingIsStrict) {
  // With false the database starts without any version, so the four flags compared below belong to
  // the four rows inserted here.
  BibleApp app(false);
  auto& db = app.db();
  db.exec(
      "INSERT INTO bible_versions VALUES ('A','a','a.json',1,1734000000000,3),('B','b','b.json',0,1,3),"
      "('C','c','c.json',2,1,3),('D','d','d.json',-1,1,3)");
  // Each row has one peculiarity: q has its chapter as text and characters that need JSON
  // escaping, r covers the verses 2 to 3, and n has no translation.
  db.exec("INSERT INTO bible_verses (id, version, book, chapter, verse, text, translation, end_verse) VALUES "
          "('q','A','G','3',1,'say \"hi\" \\ \n\U0001F600','A',NULL),('r','A','G',3,2,'t','A',3),"
          "('n','A','G',3,4,'t',NULL,NULL)");
  auto versions = app.invoke("bible_get_versions");
  ASSERT_TRUE(versions);
  std::vector<bool> flags;
  for (auto& v : *versions) flags.push_back(v.at("isDefault").get<bool>());
  // The stored values are 1, 0, 2 and -1. Just the exact value 1 reads as true; other non-zero
  // numbers do not.
  EXPECT_EQ(flags, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ((*versions)[0].at("timestamp").get<std::int64_t>(), 1734000000000LL);

  auto q = app.invoke("bible_get_verse_by_id", {{"id", "q"}});
  ASSERT_TRUE(q);
  EXPECT_EQ(q->at("chapter"), 3);  // the text "3" became an integer by the column's affinity
  EXPECT_EQ(q->at("text"), "say \"hi\" \\ \n\U0001F600");
  EXPECT_EQ(app.invoke("bible_get_verse_by_id", {{"id", "r"}})->at("verseEnd"), 3);

  auto null_translation = app.invoke("bible_get_verse_by_id", {{"id", "n"}});
  ASSERT_FALSE(null_translation);
  // The index counts columns from 0: id, version, book, chapter, verse, text, translation. A NULL
  // there is an error and is not turned into an empty string.
  EXPECT_NE(null_translation.error().find("index: 6, name: translation"), std::string::npos)
      << null_translation.error();
  EXPECT_EQ(*app.invoke("bible_get_previous_verse", {{"id", "n"}}), "r");  // reads only the position

  // "3a" cannot be converted by the integer affinity, so SQLite keeps it as text. The queries that
  // follow must then fail as a whole, not skip the row or read it as 3.
  db.exec("UPDATE bible_verses SET chapter = '3a' WHERE id = 'q'");
  EXPECT_FALSE(app.invoke("bible_get_verses", {{"version", "A"}, {"book", "G"}, {"chapter", 3}}));
  // A NULL flag in one version likewise fails the whole list, even though the other three rows are
  // readable.
  db.exec("UPDATE bible_versions SET is_default = NULL WHERE id = 'B'");
  EXPECT_FALSE(app.invoke("bible_get_versions"));
}

TEST(BibleQueries, SetDefault) {
  BibleApp app;
  auto& db = app.db();
  // This row starts out as the default, so the call below has to clear one flag as well as set
  // one. If it did only the second, group_concat would return both ids.
  db.exec("INSERT INTO bible_versions VALUES ('NKJV','n','NKJV.json',1,1,66)");
  ASSERT_TRUE(app.invoke("bible_set_default", {{"id", "KJV"}}));
  EXPECT_EQ(db.scalar_text("SELECT group_concat(id) FROM bible_versions WHERE is_default = 1").value_or(""), "KJV");
  // The id is compared with its case, so "kjv" is unknown. The call must fail and leave the old
  // default standing; clearing the flags before finding that out, without undoing it, would leave
  // no default at all.
  auto unknown = app.invoke("bible_set_default", {{"id", "kjv"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(db.scalar_text("SELECT group_concat(id) FROM bible_versions WHERE is_default = 1").value_or(""), "KJV");
  EXPECT_FALSE(app.invoke("bible_set_default", json::object()));
}

TEST(BibleNavigation, StepsAcrossChaptersGapsAndRanges) {
  BibleApp app;
  auto next = [&](const std::string& id) { return *app.invoke("bible_get_next_verse", {{"id", id}}); };
  auto prev = [&](const std::string& id) { return *app.invoke("bible_get_previous_verse", {{"id", id}}); };
  EXPECT_EQ(next("KJV_Genesis_1_31"), "KJV_Genesis_2_1");
  EXPECT_EQ(prev("KJV_Genesis_2_1"), "KJV_Genesis_1_31");
  // Steps stay inside a book: the last verse of Genesis has no next and the first of Exodus no
  // previous. The answer is null, not an error, and an unknown id gets the same answer.
  EXPECT_EQ(next("KJV_Genesis_50_26"), nullptr);
  EXPECT_EQ(prev("KJV_Exodus_1_1"), nullptr);
  EXPECT_EQ(next("KJV_genesis_1_1"), nullptr);
  EXPECT_EQ(*app.invoke("bible_get_verse_by_id", {{"id", "nope"}}), nullptr);

  // The layout of book G has holes on purpose: 1:1, 1:5, 3:2, 3:3 and 3:10. Chapter 2 is absent,
  // chapter 3 does not start at verse 1, and book H follows to show whether a step crosses over.
  ASSERT_TRUE(app.invoke("bible_import_verses",
                         import_args("P", {verse("P1", "G", 1, 1, "a"), verse("P5", "G", 1, 5, "b"),
                                           verse("P32", "G", 3, 2, "c"), verse("P33", "G", 3, 3, "d"),
                                           verse("P310", "G", 3, 10, "e"), verse("X1", "H", 1, 1, "f")})));
  // The import arguments here carry no range end, so it is set directly. P33 then covers the
  // verses 3 to 9 of chapter 3.
  app.db().exec("UPDATE bible_verses SET end_verse = 9 WHERE id = 'P33'");
  EXPECT_EQ(next("P1"), "P5");     // the gap 2-4 is skipped
  EXPECT_EQ(next("P5"), "P32");    // no chapter 2, no verse 3:1
  EXPECT_EQ(next("P33"), "P310");  // the range 3-9 is one step
  EXPECT_EQ(prev("P310"), "P33");
  EXPECT_EQ(next("P310"), nullptr);  // book H is not entered

  auto spec = [&](int ch, int v) {
    return *app.invoke("bible_get_verse_specific", {{"version", "P"}, {"book", "G"}, {"chapter", ch}, {"verse", v}});
  };
  EXPECT_EQ(spec(3, 3).at("verseEnd"), 9);
  EXPECT_EQ(spec(3, 7).at("id"), "P33");  // inside the stored range
  EXPECT_EQ(spec(3, 1), nullptr);
  // A negative verse is a valid integer that matches nothing, so it gives null. The fraction 1.5
  // below is refused as an argument and not cut down to 1.
  EXPECT_EQ(spec(3, -1), nullptr);
  auto frac = app.invoke("bible_get_verse_specific", {{"version", "P"}, {"book", "G"}, {"chapter", 1.5}, {"verse", 1}});
  ASSERT_FALSE(frac);
  EXPECT_NE(frac.error().find("`chapter`"), std::string::npos);
}

TEST(BibleSearch, MatchesAnIndependentScanAndTreatsSyntaxAsText) {
  BibleApp app;
  // The list mixes plain phrases with FTS5 syntax: quotes, NEAR, the prefix star, AND, OR, NOT,
  // column filters and the caret. All of it must count as words or separators. So "god*" finds the
  // word god but no longer words that begin with it, and "-", "..." and the blank queries have no
  // tokens and find nothing.
  const std::string queries[] = {
      "god so loved", "GOD SO LOVED", "so loved god", "In the beginning", "jesus wept", "the LORD's",
      "\"in the", "in the\"", "NEAR(god love)", "god*", "love AND hate", "alpha OR omega", "NOT light",
      "text: light", "text:light", "^faith", "light:", "-", "...", "", "   ", "o'er", "Melchisedec",
      "the", "and it came to pass", "{text}: god", "\"\"", "Selah.",
  };
  for (const auto& q : queries) {
    auto r = app.invoke("bible_search", {{"query", q}, {"version", "KJV"}});
    // A query that reached FTS5 as raw syntax, such as the unbalanced quote in "\"in the", would
    // show up here as an error.
    ASSERT_TRUE(r) << q << ": " << r.error();
    auto expected = oracle(app.db(), q, "KJV");
    auto got = ids_of(*r);
    std::set<std::string> got_set(got.begin(), got.end());
    // The set drops repeats, so equal sizes prove that the search returned no verse twice.
    EXPECT_EQ(got_set.size(), got.size()) << q;
    // The search returns at most 50 verses. Up to that number the result must equal the scan
    // exactly; for a common query such as "the" it must hold 50 verses, each of them found by the
    // scan as well.
    if (expected.size() <= 50) {
      EXPECT_EQ(got_set, expected) << q;
    } else {
      EXPECT_EQ(got.size(), 50u) << q;
      // std::includes needs both ranges sorted the same way, which two std::set objects of strings
      // guarantee.
      EXPECT_TRUE(std::includes(expected.begin(), expected.end(), got_set.begin(), got_set.end())) << q;
    }
  }
  auto john = app.invoke("bible_search", {{"query", "god so loved"}, {"version", "KJV"}});
  auto john_ids = ids_of(*john);  // John 3:16 and 1 John 4:11 ("if God so loved us")
  EXPECT_EQ(std::set<std::string>(john_ids.begin(), john_ids.end()),
            (std::set<std::string>{"KJV_John_3_16", "KJV_1 John_4_11"}));
  EXPECT_EQ(*app.invoke("bible_search", {{"query", "god"}, {"version", "ASV"}}), json::array());
  // The whole input becomes one quoted FTS5 string, with each inner quote doubled as that syntax
  // requires. This is what makes operators inside the query plain text.
  EXPECT_EQ(bible::fts_phrase("a \"b\" c"), "\"a \"\"b\"\" c\"");
}

TEST(BibleImport, MergesReplacesAndKeepsTheIndexExact) {
  BibleApp app;
  // P1 appears twice in one list. The later element wins, so its text must be "zebra crossing",
  // and the word "lion" of the first must not stay in the search index.
  ASSERT_TRUE(app.invoke("bible_import_verses",
                         import_args("P", {verse("P1", "G", 1, 1, "zebra lion"), verse("P2", "G", 1, 2, "tiger"),
                                           verse("P1", "G", 1, 1, "zebra crossing")})));
  auto& db = app.db();
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_verses WHERE id = 'P1'").value_or(""), "zebra crossing");
  // A range end and a default flag are set by hand so that the next import has something to reset.
  db.exec("UPDATE bible_verses SET end_verse = 3 WHERE id = 'P2'");
  db.exec("UPDATE bible_versions SET is_default = 1 WHERE id = 'P'");

  // Re-import: P2 replaced, P1 kept, the range dropped, the default cleared.
  ASSERT_TRUE(app.invoke("bible_import_verses", import_args("P", {verse("P2", "G", 1, 2, "panther")})));
  EXPECT_FALSE(app.invoke("bible_get_verse_by_id", {{"id", "P2"}})->contains("verseEnd"));
  EXPECT_EQ(db.scalar_i64("SELECT is_default FROM bible_versions WHERE id = 'P'"), 0);
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_verses WHERE id = 'P1'").value_or(""), "zebra crossing");
  // With a rank of 1 the FTS5 check also compares the index with the table it is built on, and the
  // statement fails if they differ. Replacing a verse without removing its old words would be
  // caught here.
  db.exec("INSERT INTO bible_verses_fts(bible_verses_fts, rank) VALUES('integrity-check', 1)");
  EXPECT_EQ(*app.invoke("bible_search", {{"query", "tiger"}, {"version", "P"}}), json::array());
  EXPECT_EQ(*app.invoke("bible_search", {{"query", "lion"}, {"version", "P"}}), json::array());
  EXPECT_EQ(ids_of(*app.invoke("bible_search", {{"query", "panther"}, {"version", "P"}})),
            (std::vector<std::string>{"P2"}));

  // One bad element fails the call before anything is written.
  auto bad = verse("P9", "G", 1, 9, "x");
  // A fraction is a number but not an integer, so this element is invalid. It comes after a good
  // one, which shows that the list is checked to its end before Q1 or the version row is written.
  bad["chapter"] = 1.5;
  auto r = app.invoke("bible_import_verses", import_args("Q", {verse("Q1", "G", 1, 1, "x"), bad}));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("invalid args `verses` for command `bible_import_verses`"), std::string::npos);
  EXPECT_EQ(db.scalar_i64("SELECT COUNT(*) FROM bible_versions WHERE id = 'Q'"), 0);
  auto no_count = import_args("Q", json::array());
  // The key is missing, not null or of the wrong type, and the error names it.
  no_count.erase("bookCount");
  EXPECT_NE(app.invoke("bible_import_verses", no_count).error().find("missing required key bookCount"),
            std::string::npos);
  // An empty list writes the version row alone.
  ASSERT_TRUE(app.invoke("bible_import_verses", import_args("Q", json::array())));
  EXPECT_EQ(db.scalar_i64("SELECT COUNT(*) FROM bible_versions WHERE id = 'Q'"), 1);
}

// An import changes only its own version: a verse of another version, one that
// names another version, or a shipped version's id is refused, and nothing is written.
TEST(BibleImport, AnImportNeverTouchesAnotherVersion) {
  BibleApp app;
  auto& db = app.db();
  const auto john = db.scalar_text("SELECT text FROM bible_verses WHERE id = 'KJV_John_3_16'").value_or("");
  const auto kjv_count = db.scalar_i64("SELECT COUNT(*) FROM bible_verses WHERE version = 'KJV'");
  // The columns are joined into one string so that a change in any of them shows in one
  // comparison. A NULL column would make the whole value NULL, which value_or turns into "", and
  // the check below rejects that.
  const char* kRow = "SELECT name || '|' || filename || '|' || is_default || '|' || timestamp FROM bible_versions WHERE id = 'KJV'";
  const auto kjv_row = db.scalar_text(kRow).value_or("");
  ASSERT_FALSE(john.empty());
  ASSERT_FALSE(kjv_row.empty());
  // P gives the second case an owner that was imported, so the refusal is shown to protect
  // imported versions as well as shipped ones.
  ASSERT_TRUE(app.invoke("bible_import_verses", import_args("P", {verse("P1", "G", 1, 1, "mine")})));
  struct Case {
    const char* what;
    json args;
    std::string error;
  };
  // In the first case a good verse stands before the forbidden one, so MYV1 would remain if the
  // refusal came after a write that was not undone. The last case shows that the shipped id is
  // recognised despite spaces and case, while the message repeats the id as it was given.
  const std::vector<Case> cases = {
      {"a shipped verse's id", import_args("MYV", {verse("MYV1", "G", 1, 1, "x", "MYV"), verse("KJV_John_3_16", "John", 3, 16, "gone", "MYV")}),
       "The verse KJV_John_3_16 belongs to the installed version KJV: an import of MYV may not change it"},
      {"another import's verse", import_args("MYV", {verse("P1", "G", 1, 1, "taken", "MYV")}),
       "The verse P1 belongs to the installed version P: an import of MYV may not change it"},
      {"a verse naming another version", import_args("MYV", {verse("MYV2", "G", 1, 2, "x", "KJV")}),
       "The verse MYV2 names the version KJV, not MYV: an import holds only its own version's verses"},
      {"the shipped version's id", import_args("KJV", {verse("KJV_John_3_16", "John", 3, 16, "gone", "KJV")}),
       "KJV is a version shipped with the program and is not replaced by an import: import it under another name"},
      {"the shipped version in another spelling", import_args(" kjv ", json::array()),
       " kjv  is a version shipped with the program and is not replaced by an import: import it under another name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = app.invoke("bible_import_verses", c.args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_verses WHERE id = 'KJV_John_3_16'").value_or(""), john);
  EXPECT_EQ(db.scalar_i64("SELECT COUNT(*) FROM bible_verses WHERE version = 'KJV'"), kjv_count);
  EXPECT_EQ(db.scalar_text("SELECT version FROM bible_verses WHERE id = 'P1'").value_or(""), "P");
  // The refused imports leave neither the version row nor the verses that were valid by
  // themselves.
  EXPECT_EQ(db.scalar_i64("SELECT COUNT(*) FROM bible_versions WHERE id = 'MYV'"), 0);
  EXPECT_EQ(db.scalar_i64("SELECT COUNT(*) FROM bible_verses WHERE version = 'MYV'"), 0);
  EXPECT_EQ(db.scalar_text(kRow).value_or(""), kjv_row) << "the shipped version's row stays as it was";
  // The other core version ships no text: an import is how it is had.
  ASSERT_TRUE(app.invoke("bible_import_verses", import_args("NKJV", {verse("NKJV_John_3_16", "John", 3, 16, "loved", "NKJV")})));
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_verses WHERE id = 'NKJV_John_3_16'").value_or(""), "loved");
}

TEST(BibleImport, FailureMidwayLeavesNothing) {
  BibleApp app;
  // A trigger that refuses one verse stands in for a full disk.
  app.db().exec("CREATE TRIGGER refuse BEFORE INSERT ON bible_verses WHEN new.id = 'P2' BEGIN "
                "SELECT RAISE(ABORT, 'disk full'); END");
  // P1 comes before the refused P2, so one verse has already been accepted when the trigger
  // aborts. The counts of 0 below therefore prove a rollback of the whole import, version row
  // included.
  auto r = app.invoke("bible_import_verses",
                      import_args("P", {verse("P1", "G", 1, 1, "a"), verse("P2", "G", 1, 2, "b")}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "disk full");
  EXPECT_EQ(app.db().scalar_i64("SELECT COUNT(*) FROM bible_verses WHERE version = 'P'"), 0);
  EXPECT_EQ(app.db().scalar_i64("SELECT COUNT(*) FROM bible_versions WHERE id = 'P'"), 0);
}

TEST(BibleImport, LongImportLetsOtherCommandsAnswer) {
  BibleApp app;
  json verses = json::array();
  // Each verse gets its own position: i = 99 gives 1:100, i = 100 gives 2:1 and i = 30000 gives
  // 301:1.
  for (int i = 1; i <= 30000; ++i) verses.push_back(verse("B" + std::to_string(i), "G", 1 + i / 100, 1 + i % 100, "word", "BIG"));
  auto args = import_args("BIG", std::move(verses));
  std::promise<Result<json>> done;
  auto fut = done.get_future();
  // The dispatch is posted to the main thread and its reply arrives through the promise, so the
  // test thread is free to send other commands. The lambdas capture args and done by reference, so
  // both must outlive the import.
  app.test_app().main().post([&] {
    app.app().dispatcher().dispatch("bible_import_verses", args, "main",
                                    [&](Result<json> r) { done.set_value(std::move(r)); });
  });
  // The window thread keeps serving queries while the import runs.
  int answered = 0;
  // A wait of zero only polls, so the loop sends one query after another until the import has
  // replied.
  while (fut.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    ASSERT_TRUE(app.invoke("bible_get_chapters", {{"version", "KJV"}, {"book", "Jude"}}));
    ++answered;
  }
  auto r = fut.get();
  ASSERT_TRUE(r) << r.error();
  // At least one query was answered before the import was seen to finish. An import that held the
  // main thread from start to end would make that fail.
  EXPECT_GT(answered, 0);
  EXPECT_EQ(app.db().scalar_i64("SELECT COUNT(*) FROM bible_verses WHERE version = 'BIG'"), 30000);
}

TEST(BibleRemove, DeletesExactlyTheVersionButNeverAShippedOne) {
  BibleApp app;
  // The shipped versions are guarded as the uninstall guards them.
  for (const char* core : {"KJV", " kjv ", "NKJV"}) {
    auto r = app.invoke("bible_remove_version", {{"id", core}});
    ASSERT_FALSE(r) << core;
    EXPECT_EQ(r.error(), "Core system Bibles cannot be uninstalled.");
  }
  EXPECT_EQ(app.db().scalar_i64("SELECT COUNT(*) FROM bible_verses"), 31102);
  // The guard refuses KJV, so its text is renamed to OLD to have a removable version of full size.
  // The second UPDATE needs no WHERE because there is a single version row.
  app.db().exec("UPDATE bible_verses SET version = 'OLD' WHERE version = 'KJV'; UPDATE bible_versions SET id = 'OLD'");
  // The deletion itself matches the exact id: "old" is not a guarded name, so the call succeeds,
  // but it removes nothing.
  ASSERT_TRUE(app.invoke("bible_remove_version", {{"id", "old"}}));
  EXPECT_EQ(app.db().scalar_i64("SELECT COUNT(*) FROM bible_verses"), 31102);
  ASSERT_TRUE(app.invoke("bible_remove_version", {{"id", "OLD"}}));
  EXPECT_EQ(app.db().scalar_i64("SELECT COUNT(*) FROM bible_verses"), 0);
  EXPECT_EQ(app.db().scalar_i64("SELECT COUNT(*) FROM bible_versions"), 0);
  // The search index must lose its entries along with the verses; "god" would otherwise still
  // match.
  EXPECT_EQ(app.db().scalar_i64("SELECT COUNT(*) FROM bible_verses_fts WHERE bible_verses_fts MATCH 'god'"), 0);
  app.db().exec("INSERT INTO bible_verses_fts(bible_verses_fts, rank) VALUES('integrity-check', 1)");
}

TEST(BibleSave, WritesPlainNamesInsideTheBiblesFolder) {
  BibleApp app(false);
  auto folder = platform::library_paths(app.app()).bibles;
  std::filesystem::create_directories(folder);
  auto save = [&](json payload) { return app.invoke("bible_save_file", {{"payload", std::move(payload)}}); };

  // The bytes 123 and 125 are the text "{}", and 91 and 93 further down are "[]". Saving under the
  // same name replaces the file and returns the same path.
  auto first = save({{"filename", "Mine.json"}, {"buffer", json::binary({123, 125})}});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->get<std::string>(), (folder / "Mine.json").string());
  auto second = save({{"filename", "Mine.json"}, {"buffer", json::binary({91, 93})}});
  EXPECT_EQ(*first, *second);
  std::ifstream in(folder / "Mine.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[]");
  // An empty buffer still counts as provided and gives a file of 0 bytes, unlike a missing buffer,
  // which is an error.
  ASSERT_TRUE(save({{"filename", "empty.json"}, {"buffer", json::binary({})}}));
  EXPECT_EQ(std::filesystem::file_size(folder / "empty.json"), 0u);

  EXPECT_EQ(save({{"filename", "x.json"}}).error(), "Either sourcePath or buffer must be provided");
  // A path not picked in a dialog gets one answer whether a file is there or not.
  EXPECT_EQ(save({{"filename", "x.json"}, {"sourcePath", "/no/such/file"}}).error(),
            "Source not allowed: /no/such/file was not chosen in a file dialog");
  EXPECT_EQ(save({{"filename", "x.json"}, {"sourcePath", "/etc/passwd"}}).error(),
            "Source not allowed: /etc/passwd was not chosen in a file dialog");
  // A name must be a single plain component. Both kinds of slash, the dot names, the empty name
  // and a colon are refused on every platform the test runs on.
  for (const char* name : {"a/b.json", "a\\b.json", "..", ".", "", "c:x"}) {
    auto r = save({{"filename", name}, {"buffer", json::binary({1})}});
    EXPECT_FALSE(r) << name;
  }
  // Only Mine.json and empty.json may exist by now, so none of the refused calls left a file or a
  // subfolder behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
  EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "b.json"));

  // A source the operator did not pick in a dialog is refused; a picked one is copied, ignoring buffer.
  test::TempDir outside;
  std::ofstream(outside / "src.json") << "{\"books\":{}}";
  EXPECT_FALSE(save({{"filename", "copy.json"}, {"source_path", (outside / "src.json").string()}}));
#if __has_include("platform/picked_paths.hpp")
  picked_paths(app.app()).add(outside / "src.json");
  // The source holds the 12 bytes of {"books":{}} and the buffer just one, so the size checked
  // below tells which of the two was written.
  auto copied = save({{"filename", "copy.json"}, {"sourcePath", (outside / "src.json").string()}, {"buffer", json::binary({1})}});
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(std::filesystem::file_size(folder / "copy.json"), 12u);
#endif
  // sourcePath and source_path are two spellings of one field, so giving both is reported as a
  // duplicate instead of one of them silently winning.
  auto both = save({{"filename", "x"}, {"sourcePath", "a"}, {"source_path", "b"}});
  ASSERT_FALSE(both);
  EXPECT_NE(both.error().find("duplicate field `source_path`"), std::string::npos);
}

TEST(BibleSearch, SeesRowsWrittenAfterAnEarlierSearch) {
  BibleApp app;
  // Counts the matches in version P alone, so the zebra verse of version Q below must not raise
  // the number.
  auto hits = [&](const std::string& q) {
    return ids_of(*app.invoke("bible_search", {{"query", q}, {"version", "P"}})).size();
  };
  ASSERT_TRUE(app.invoke("bible_import_verses", import_args("P", {verse("P1", "G", 1, 1, "zebra one")})));
  EXPECT_EQ(hits("zebra"), 1u);
  // Written through another connection (as the page import and the seed do), beyond the rows seen so far.
  ASSERT_TRUE(app.invoke("bible_import_verses", import_args("Q", {verse("Q1", "G", 1, 1, "zebra q", "Q")})));
  // Q1 was written between the two imports of P, so the new verse of P is not the row right after
  // the last one that the earlier search saw.
  ASSERT_TRUE(app.invoke("bible_import_verses", import_args("P", {verse("P2", "G", 1, 2, "zebra two")})));
  EXPECT_EQ(hits("zebra"), 2u);
  // And through the shared connection itself.
  app.db().exec("INSERT INTO bible_verses (id, version, book, chapter, verse, text, translation) "
                "VALUES ('R1','R','G',1,1,'r','R'), ('P3','P','G',1,3,'zebra three','P')");
  EXPECT_EQ(hits("zebra"), 3u);
  ASSERT_TRUE(app.invoke("bible_remove_version", {{"id", "P"}}));
  // Removing the version must take effect in later searches too, including for P3, which was
  // inserted by plain SQL.
  EXPECT_EQ(hits("zebra"), 0u);
}
