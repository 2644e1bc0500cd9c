// A damaged kivo.db at start, on real files: each damage is set aside under a
// dated name with its bytes (and its log file) intact, the new database starts
// from the shipped copy with the KJV searchable, and whatever of the old still
// reads comes over: the settings, the presentations and bookmarks, and each
// imported Bible version that reads whole. A healthy file is left as it is.
#include <gtest/gtest.h>

#include <functional>

#include "db/database.hpp"
#include "db/recovery.hpp"
#include "support/damaged_files.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace kivo;
using kivo::test::TempDir;

namespace {

AppPaths paths_in(const fs::path& root) {
  AppPaths p = test::app_paths_in(root);
  p.resources = fs::path(KIVO_BINARY_DIR) / "resources";
  return p;
}

using test::overwrite_pages;
using test::pages_of;
using test::random_bytes;

const char* kAppGeneral = R"({"theme":"midnight","fontSize":42})";
constexpr int kTstVerses = test::kTestVersionVerses;

const std::string& user_database() {
  static const std::string bytes = test::user_database(fs::path(KIVO_BINARY_DIR) / "resources", kAppGeneral);
  return bytes;
}

std::string read_file(const fs::path& p) { return test::file_bytes(p); }
void put_file(const fs::path& p, const std::string& bytes) { test::put_bytes(p, bytes); }

std::int64_t count(db::Db& d, const std::string& sql) { return d.scalar_i64(sql).value_or(-1); }

struct Case {
  std::string name;
  std::function<std::string()> damage;  // the bytes put in place of kivo.db
  std::string wal;                      // a log file beside it, when not empty
  bool damaged;                         // set aside or left as it is
  bool settings_back;                   // the operator's settings came back
  std::vector<std::string> versions, lost;
  std::int64_t presentations;
};

TEST(DamagedDatabaseAtStart, EachDamageIsSetAsideAndWhatReadsComesBack) {
  const std::string& good = user_database();
  ASSERT_GT(good.size(), 4096u * 2500);
  const auto kjv_text = pages_of(good, "bible_verses_fts_data", "leaf");
  const auto verse_leaves = pages_of(good, "bible_verses", "leaf");
  ASSERT_GT(kjv_text.size(), 100u);
  ASSERT_GT(verse_leaves.size(), 10u);
  const std::vector<Case> cases = {
      {"healthy", [&] { return good; }, "", false, true, {}, {}, 1},
      {"random bytes", [] { return random_bytes(200 * 1024, 1); }, random_bytes(8192, 2), true, false, {}, {}, 0},
      {"a zip", [] { return test::zip_bytes(); }, "", true, false, {}, {}, 0},
      {"truncated to 30 %", [&] { return good.substr(0, good.size() * 3 / 10); }, "", true, true, {}, {"TST"}, 1},
      // The KJV's own index pages: everything of the operator's comes back, TST whole.
      {"index pages overwritten",
       [&] { return overwrite_pages(good, {kjv_text.begin() + 40, kjv_text.begin() + 60}); }, "", true, true, {"TST"}, {}, 1},
      // The last verse pages, TST's: it is not brought back in part.
      {"TST's verse pages overwritten", [&] { return overwrite_pages(good, {verse_leaves.end() - 3, verse_leaves.end() - 1}); }, "",
       true, true, {}, {"TST"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    auto paths = paths_in(t.path());
    const fs::path file = paths.app_data / "kivo.db";
    const std::string bytes = c.damage();
    put_file(file, bytes);
    if (!c.wal.empty()) put_file(fs::path(file.string() + "-wal"), c.wal);

    auto started = db::open_at_start(paths);
    ASSERT_TRUE(started) << started.error().message;
    ASSERT_EQ(started->damaged.has_value(), c.damaged);
    if (c.damaged) {
      const auto& d = *started->damaged;
      // Kept beside the new file under a dated name, byte for byte, its log file along with it.
      EXPECT_EQ(d.kept_as.parent_path(), paths.app_data);
      EXPECT_TRUE(d.kept_as.filename().string().starts_with("kivo.damaged-")) << d.kept_as;
      EXPECT_EQ(d.kept_as.extension(), ".db");
      EXPECT_TRUE(read_file(d.kept_as) == bytes);
      if (!c.wal.empty()) {
        EXPECT_TRUE(read_file(d.kept_as.string() + "-wal") == c.wal);
        EXPECT_NE(read_file(file.string() + "-wal"), c.wal);
      }
      EXPECT_FALSE(d.damage.empty());
      EXPECT_EQ(d.recovered.versions, c.versions);
      EXPECT_EQ(d.recovered.lost_versions, c.lost);
    }
    db::Db& now = started->db;
    EXPECT_EQ(db::quick_check_problem(now), std::nullopt);
    EXPECT_EQ(count(now, "SELECT count(*) FROM bible_verses WHERE version = 'KJV'"), 31102);
    EXPECT_GT(count(now, "SELECT count(*) FROM bible_verses_fts WHERE bible_verses_fts MATCH 'shepherd'"), 40);
    EXPECT_NO_THROW(now.exec("INSERT INTO bible_verses_fts(bible_verses_fts, rank) VALUES('integrity-check', 1)"));
    EXPECT_EQ(count(now, "SELECT count(*) FROM settings WHERE key = 'app_general' AND value = '" + std::string(kAppGeneral) + "'"),
              c.settings_back ? 1 : 0);
    const bool tst = c.versions.size() == 1 || !c.damaged;
    EXPECT_EQ(count(now, "SELECT count(*) FROM bible_verses WHERE version = 'TST'"), tst ? kTstVerses : 0);
    EXPECT_EQ(count(now, "SELECT count(*) FROM bible_verses_fts WHERE bible_verses_fts MATCH 'zephyrine'"), tst ? kTstVerses : 0);
    EXPECT_EQ(count(now, "SELECT count(*) FROM bible_versions WHERE id = 'TST' AND is_default = 1"), tst ? 1 : 0);
    EXPECT_EQ(count(now, "SELECT count(*) FROM presentations"), c.presentations);
    // The triggers are back: a verse written now is found.
    now.exec("INSERT INTO bible_verses (id, version, book, chapter, verse, text) VALUES ('X_1', 'X', 'Jude', 1, 1, 'quokkaword')");
    EXPECT_EQ(count(now, "SELECT count(*) FROM bible_verses_fts WHERE bible_verses_fts MATCH 'quokkaword'"), 1);
  }
}

// A stretch that cannot be read in the middle of a table costs that stretch only: the rows on
// both sides of it come over.
TEST(DamagedDatabaseAtStart, RowsOnBothSidesOfAnUnreadableStretchComeBack) {
  TempDir t;
  const fs::path file = t / "old.db";
  {
    db::Db d(file);
    d.exec("PRAGMA page_size = 4096; CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT)");
    db::Transaction tx(d);
    auto put = d.prepare("INSERT INTO settings (key, value) VALUES (?1, ?2)");
    for (int i = 0; i < 4000; ++i) {
      put.reset();
      put.bind_all("key" + std::to_string(i), std::string(100, 'v'));
      put.exec();
    }
    tx.commit();
  }
  std::string bytes = read_file(file);
  const auto leaves = pages_of(bytes, "settings", "leaf");
  ASSERT_GT(leaves.size(), 40u);
  put_file(file, overwrite_pages(bytes, {leaves[20], leaves[21]}));

  db::Db fresh(t / "new.db");
  db::migrate(fresh);
  auto got = db::recover_rows(fresh, file);
  EXPECT_TRUE(got.readable);
  EXPECT_EQ(got.problem, "");
  // Two leaves of some 70 rows each are gone; everything else is back, both ends included.
  EXPECT_GT(got.settings, 4000 - 2 * 80);
  EXPECT_LT(got.settings, 4000);
  EXPECT_EQ(count(fresh, "SELECT count(*) FROM settings WHERE key IN ('key0', 'key3999')"), 2);
}

}  // namespace
