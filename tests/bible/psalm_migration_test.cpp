// The one-time Psalm heading migration on a real database.
#include <gtest/gtest.h>

#include <mutex>

#include "bible/markers.hpp"
#include "bible/psalms.hpp"
#include "bible_db.hpp"
#include "core/log.hpp"

using namespace kivo;

namespace {

// Collects log messages for as long as it is in scope. The sink captures `this`, so the object has
// to stay where it was built; the mutex member already rules out copying and moving it.
struct LogCapture {
  LogCapture() {
    // Members are constructed before the constructor body runs, so `mu` and `lines` are ready even
    // if a message arrives as soon as the sink is added.
    id = log::add_sink([this](log::Level, std::string_view, std::string_view msg) {
      std::lock_guard lk(mu);
      lines.emplace_back(msg);
    });
  }
  // The sink is taken out in the destructor body, before `lines` and `mu` are destroyed. Left in
  // place, it would write into a dead object at the next log message.
  ~LogCapture() { log::remove_sink(id); }
  // A prefix is compared because some messages end in a changing part, such as the text after "for
  // 1 verses in ". Passing the full message also works, since it is a prefix of itself.
  bool has(std::string_view prefix) {
    std::lock_guard lk(mu);
    for (auto& l : lines) {
      if (l.starts_with(prefix)) return true;
    }
    return false;
  }
  std::uint64_t id;
  std::mutex mu;
  std::vector<std::string> lines;
};

// The marker the migration sets when it finishes; while it is set, later runs leave the verses
// alone.
constexpr const char* kMarker = "psalms_superscriptions_stripped_v1";

// Every row gets version W and chapter 3, whatever its id says: W_Psalms_23_1 below is stored with
// chapter 3 too. The id is therefore only a handle for finding the row again.
void add(db::Db& db, const std::string& id, const std::string& book, int verse, const std::string& text) {
  auto st = db.prepare("INSERT INTO bible_verses (id, version, book, chapter, verse, text, translation) "
                       "VALUES (?, 'W', ?, 3, ?, ?, 'W')");
  st.bind_all(id, book, verse, text);
  st.exec();
}

}  // namespace

TEST(PsalmMigration, CleanTextsOnlySetTheMarker) {
  test::BibleApp app;  // the King James Psalms carry no headings
  LogCapture logs;
  bible::strip_psalm_headings_migration(app.db());
  EXPECT_TRUE(logs.has("[bible_seed] no Psalm superscriptions needed stripping; marker set."));
  EXPECT_TRUE(bible::marker_is_set(app.db(), kMarker));
  // The table of originals is made only when something is cut, so a database without headings
  // gains the marker and nothing else.
  EXPECT_EQ(app.db().scalar_i64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'bible_psalm_originals'"), 0);
}

TEST(PsalmMigration, StripsStoredHeadingsKeepsOriginalsAndReindexes) {
  test::BibleApp app(false);
  auto& db = app.db();
  // The same text goes into three rows, so any difference in outcome comes from book and verse
  // number alone: Psalms verse 1 is cut, Psalms verse 2 and Job verse 1 are not.
  const std::string heading = "A Psalm by David, when he fled from Absalom his son. Yahweh, how my adversaries "
                              "have increased! Many are those who rise up against me.";
  add(db, "W_Psalms_3_1", "Psalms", 1, heading);
  add(db, "W_Psalms_3_2", "Psalms", 2, heading);
  add(db, "W_Job_3_1", "Job", 1, heading);
  LogCapture logs;
  bible::strip_psalm_headings_migration(db);
  EXPECT_TRUE(logs.has("[bible_seed] stripped Psalm superscriptions for 1 verses in "));
  EXPECT_TRUE(bible::marker_is_set(db, kMarker));
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_verses WHERE id = 'W_Psalms_3_1'").value_or(""),
            "Yahweh, how my adversaries have increased! Many are those who rise up against me.");
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_verses WHERE id = 'W_Psalms_3_2'").value_or(""), heading);
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_verses WHERE id = 'W_Job_3_1'").value_or(""), heading);
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_psalm_originals WHERE id = 'W_Psalms_3_1'").value_or(""), heading);
  // Rank 1 asks FTS5 to compare the index with an external content table as well as checking its
  // own structure. A mismatch is an SQL error, which would fail the test here.
  db.exec("INSERT INTO bible_verses_fts(bible_verses_fts, rank) VALUES('integrity-check', 1)");
  // Absalom stands only in the heading. Three rows held it; after the cut, Psalms verse 2 and Job
  // are left, so two matches show that the index followed the update.
  EXPECT_EQ(db.scalar_i64("SELECT COUNT(*) FROM bible_verses_fts WHERE bible_verses_fts MATCH 'absalom'"), 2);

  // Gated by its marker: a heading stored later is left to the importer.
  db.exec("UPDATE bible_verses SET text = 'A Psalm of David. The LORD is my shepherd; I shall not want.' "
          "WHERE id = 'W_Psalms_3_1'");
  bible::strip_psalm_headings_migration(db);
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_verses WHERE id = 'W_Psalms_3_1'").value_or(""),
            "A Psalm of David. The LORD is my shepherd; I shall not want.");
}

TEST(PsalmMigration, AFailedUpdateRollsBackAndRunsAgainNextTime) {
  test::BibleApp app(false);
  auto& db = app.db();
  add(db, "W_Psalms_23_1", "Psalms", 1, "A Psalm of David. The LORD is my shepherd; I shall not want.");
  // RAISE(ABORT) makes the first attempted verse update fail, and its text has to turn up in the
  // migration's log line. The call itself returns normally instead of throwing.
  db.exec("CREATE TRIGGER refuse BEFORE UPDATE ON bible_verses BEGIN SELECT RAISE(ABORT, 'no writes'); END");
  LogCapture logs;
  bible::strip_psalm_headings_migration(db);
  EXPECT_TRUE(logs.has("[bible_seed] Psalm superscription migration failed: no writes"));
  EXPECT_FALSE(bible::marker_is_set(db, kMarker));
  // Table creation is transactional in SQLite, so the originals table must be absent as well. The
  // marker stays unset for the same reason: nothing of a failed run may remain, or the next run
  // would be skipped.
  EXPECT_EQ(db.scalar_i64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'bible_psalm_originals'"), 0);
  db.exec("DROP TRIGGER refuse");
  bible::strip_psalm_headings_migration(db);
  EXPECT_TRUE(bible::marker_is_set(db, kMarker));
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_verses WHERE id = 'W_Psalms_23_1'").value_or(""),
            "The LORD is my shepherd; I shall not want.");
}

namespace {

// A cut an earlier rule made wrongly (it took "Save me, God, by your name.")
// is made again from the kept original, once.
TEST(PsalmMigration, WrongCutsAreRecutFromTheirOriginals) {
  test::BibleApp app(false);
  auto& db = app.db();
  const std::string original =
      "For the Chief Musician. On stringed instruments. A contemplation by David, when the Ziphites came and said "
      "to Saul, \u201cIsn\u2019t David hiding himself among us?\u201d Save me, God, by your name. Vindicate me in "
      "your might.";
  // The verse as the wrong cut left it, with its first sentence missing. The full text survives
  // only in the originals table filled below, so the right verse can be rebuilt from nowhere else.
  add(db, "W_Psalms_54_1", "Psalms", 1, "Vindicate me in your might.");
  db.exec("CREATE TABLE bible_psalm_originals (id TEXT PRIMARY KEY, text TEXT)");
  db.prepare("INSERT INTO bible_psalm_originals VALUES ('W_Psalms_54_1', ?)").bind_all(original).exec();
  bible::strip_psalm_headings_migration(db);
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_verses WHERE id = 'W_Psalms_54_1'").value_or(""),
            "Save me, God, by your name. Vindicate me in your might.");
  // "Save" was missing from the stored verse and comes back with the new cut, so a match shows
  // that the index was updated along with the row.
  EXPECT_EQ(db.scalar_i64("SELECT COUNT(*) FROM bible_verses_fts WHERE bible_verses_fts MATCH 'save'"), 1);
  // With the recut done, the second run must not build the verse from its original again, or it
  // would overwrite this edit.
  db.exec("UPDATE bible_verses SET text = 'edited by hand' WHERE id = 'W_Psalms_54_1'");
  bible::strip_psalm_headings_migration(db);
  EXPECT_EQ(db.scalar_text("SELECT text FROM bible_verses WHERE id = 'W_Psalms_54_1'").value_or(""), "edited by hand");
}

}  // namespace
