// kivo.db on real files: opening, seed copy, migration and the verse index.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "app/setup.hpp"
#include "core/database_state.hpp"
#include "core/log.hpp"
#include "db/database.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace kivo;
using kivo::test::TempDir;

namespace {

// Only builds names below the test's temporary folder and creates nothing, so each test decides
// whether kivo.db or a seed under resources/assets is there before the opening runs.
AppPaths paths_in(const TempDir& t) {
  AppPaths p;
  p.home = t / "home";
  p.app_data = t / "appdata";
  p.documents = t / "home/Documents";
  p.resources = t / "resources";
  return p;
}

// The names come back as a set, so creation order doesn't matter. SQLite names the indexes behind
// a TEXT PRIMARY KEY sqlite_autoindex_..., and the filter keeps these out of the comparison.
std::set<std::string> objects(db::Db& d, const std::string& type) {
  std::set<std::string> out;
  auto st = d.prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%'");
  st.bind(1, type);
  while (st.step()) out.insert(st.text(0));
  return out;
}

std::vector<std::string> columns(db::Db& d, const std::string& table) {
  std::vector<std::string> out;
  auto st = d.prepare("SELECT name FROM pragma_table_info(?1)");
  st.bind(1, table);
  while (st.step()) out.push_back(st.text(0));
  return out;
}

// Everything that defines the file's schema and content, as one text.
std::string dump(db::Db& d) {
  std::string out;
  // Both queries have a fixed order, so two dumps of an unchanged file are equal as strings.
  auto st = d.prepare("SELECT type, name, sql FROM sqlite_master ORDER BY name");
  while (st.step()) out += st.text(0) + "|" + st.text(1) + "|" + st.text(2) + "\n";
  for (auto t : {"bible_versions", "bible_verses", "settings"}) {
    // A table name can't be a bound parameter, so it is joined in from the fixed list above. Rowid
    // order also makes a row that was deleted and written again show up if it changed its place.
    auto rows = d.prepare(std::string("SELECT * FROM ") + t + " ORDER BY rowid");
    while (rows.step()) {
      // NULL is spelled out, so a column that turned from NULL to empty text, or back, changes the
      // dump.
      for (int c = 0; c < rows.columns(); ++c) out += (rows.is_null(c) ? "NULL" : rows.text(c)) + ",";
      out += "\n";
    }
  }
  return out;
}

// FTS5's own check, including that the index matches the content table.
void expect_index_exact(db::Db& d) {
  // The rank of 1 asks for the comparison with the content table; without it FTS5 checks only the
  // index's own structure when the content is external. A mismatch makes the statement fail, which
  // exec reports by throwing.
  EXPECT_NO_THROW(d.exec("INSERT INTO bible_verses_fts(bible_verses_fts, rank) VALUES('integrity-check', 1)"));
}

// The word is read as an FTS5 query, so callers pass one plain word. count(*) gives one row even
// when nothing matches, which is why a single step is enough.
std::int64_t matches(db::Db& d, const std::string& word) {
  auto st = d.prepare("SELECT count(*) FROM bible_verses_fts WHERE bible_verses_fts MATCH ?1");
  st.bind(1, word);
  st.step();
  return st.i64(0);
}

// An output stream doesn't create folders, so the parent is made first. The unnamed stream closes
// at the end of its statement, so the bytes are in the file before the caller opens it.
void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A database as an older release left it: bible_verses without end_verse.
void make_old_database(const fs::path& file) {
  fs::create_directories(file.parent_path());
  db::Db d(file);
  // There is no settings table, full-text table or trigger here, so the opening has to add those
  // as well as the column. The inserts name no columns and therefore rely on exactly seven in
  // bible_verses.
  d.exec(
      "CREATE TABLE bible_versions (id TEXT PRIMARY KEY, name TEXT, filename TEXT, is_default BOOLEAN, "
      "timestamp INTEGER, book_count INTEGER);"
      "CREATE TABLE bible_verses (id TEXT PRIMARY KEY, version TEXT, book TEXT, chapter INTEGER, verse INTEGER, "
      "text TEXT, translation TEXT);"
      "INSERT INTO bible_versions VALUES ('KJV', 'King James Version', 'KJV.json', 1, 1700000000000, 66);"
      "INSERT INTO bible_verses VALUES ('KJV-Genesis-1-1', 'KJV', 'Genesis', 1, 1, "
      "'In the beginning God created the heaven and the earth.', 'KJV');"
      "INSERT INTO bible_verses VALUES ('KJV-Genesis-1-2', 'KJV', 'Genesis', 1, 2, "
      "'And the earth was without form, and void.', 'KJV');");
}

// Collects messages from its construction on, so it must be declared before the opening under
// test. The sink holds this object's address: the object has to stay where it is until the
// destructor has removed the sink.
struct LogCapture {
  LogCapture() {
    id = log::add_sink([this](log::Level l, std::string_view, std::string_view m) {
      // Levels compare by their order: warn and those placed before it are kept, the later ones
      // are ignored.
      if (l <= log::Level::warn) warnings.emplace_back(m);
    });
  }
  // The destructor's body runs before the members are destroyed, so the sink is gone while the
  // vector it writes to still exists.
  ~LogCapture() { log::remove_sink(id); }
  std::uint64_t id;
  std::vector<std::string> warnings;
};

}  // namespace

TEST(Database, FreshOpenWithoutSeedCreatesTheWholeSchema) {
  TempDir t;
  auto p = paths_in(t);
  LogCapture logs;
  auto d = db::open_database(p);
  ASSERT_TRUE(d) << d.error();
  EXPECT_TRUE(fs::exists(p.app_data / "kivo.db"));

  // FTS5 makes the four tables with a suffix itself. There is no bible_verses_fts_content among
  // them, because the text stays in bible_verses and the index only refers to it.
  EXPECT_EQ(objects(*d, "table"),
            (std::set<std::string>{"bible_versions", "bible_verses", "bible_verses_fts", "bible_verses_fts_config",
                                   "bible_verses_fts_data", "bible_verses_fts_docsize", "bible_verses_fts_idx",
                                   "settings", "songs", "media_items", "notes", "presentations", "bookmarks"}));
  EXPECT_EQ(objects(*d, "index"), std::set<std::string>{"idx_verses_vbc"});
  EXPECT_EQ(objects(*d, "trigger"), (std::set<std::string>{"bible_verses_ai", "bible_verses_ad", "bible_verses_au"}));
  // end_verse stands last here as it does in a migrated old file, so both kinds of database have
  // the same column order.
  EXPECT_EQ(columns(*d, "bible_verses"),
            (std::vector<std::string>{"id", "version", "book", "chapter", "verse", "text", "translation", "end_verse"}));
  EXPECT_EQ(columns(*d, "settings"), (std::vector<std::string>{"key", "value"}));
  EXPECT_EQ(columns(*d, "presentations"), (std::vector<std::string>{"id", "data"}));
  // The journal mode is stored in the file, but recursive_triggers belongs to the connection and
  // has to be set at each opening. Without it a REPLACE would remove the old row without firing
  // the delete trigger.
  EXPECT_EQ(d->scalar_text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(d->scalar_i64("PRAGMA recursive_triggers"), 1);
  // The index is not unique, and the column migration failed quietly.
  EXPECT_EQ(d->scalar_i64("SELECT \"unique\" FROM pragma_index_list('bible_verses') WHERE name = 'idx_verses_vbc'"), 0);
  EXPECT_TRUE(logs.warnings.empty());
}

TEST(Database, OldDatabaseGainsEndVerseAndKeepsItsRows) {
  TempDir t;
  auto p = paths_in(t);
  make_old_database(p.app_data / "kivo.db");
  LogCapture logs;
  auto d = db::open_database(p);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(columns(*d, "bible_verses").back(), "end_verse");
  EXPECT_EQ(d->scalar_i64("SELECT count(*) FROM bible_verses"), 2);
  // Rows written before the column existed read as NULL in it; no value is made up for them.
  EXPECT_EQ(d->scalar_i64("SELECT count(*) FROM bible_verses WHERE end_verse IS NULL"), 2);
  EXPECT_TRUE(logs.warnings.empty());
  // The full-text table is new here and starts empty; a rebuild indexes the old rows.
  db::rebuild_verse_index(*d);
  EXPECT_EQ(matches(*d, "beginning"), 1);
  expect_index_exact(*d);
}

TEST(Database, SeedIsCopiedOnlyWhenTheFileIsAbsent) {
  TempDir t;
  auto p = paths_in(t);
  // The seed has the old schema on purpose, so the test needs both the copy and the migration
  // after it.
  make_old_database(p.resources / "assets" / "kivo.db");

  {  // absent: the seed is copied and brought up to date
    auto d = db::open_database(p);
    ASSERT_TRUE(d) << d.error();
    // A database made without a seed has no versions, so this name can only have come with the
    // copy.
    EXPECT_EQ(d->scalar_text("SELECT name FROM bible_versions"), "King James Version");
    EXPECT_EQ(columns(*d, "bible_verses").back(), "end_verse");
  }
  // The prefix rather than the exact name is checked, as SQLite may put its -wal and -shm files
  // beside the database.
  for (auto& e : fs::directory_iterator(p.app_data))  // no temporary copy left behind
    EXPECT_TRUE(e.path().filename().string().starts_with("kivo.db")) << e.path();

  // An existing file is never replaced, not even an empty one.
  TempDir t2;
  auto p2 = paths_in(t2);
  make_old_database(p2.resources / "assets" / "kivo.db");
  // SQLite takes a file of zero bytes as an empty database, so the opening succeeds and builds the
  // schema in it. The count of 0 versions below shows that the seed stayed out.
  write_file(p2.app_data / "kivo.db", "");
  auto d2 = db::open_database(p2);
  ASSERT_TRUE(d2) << d2.error();
  EXPECT_EQ(d2->scalar_i64("SELECT count(*) FROM bible_versions"), 0);
  EXPECT_EQ(objects(*d2, "trigger").size(), 3u);

  // The seed itself is only read.
  db::Db seed(p.resources / "assets" / "kivo.db");
  // Seven columns is the old count. An eighth would mean that the migration had run on the shipped
  // file instead of on its copy.
  EXPECT_EQ(columns(seed, "bible_verses").size(), 7u);
}

TEST(Database, FailedSeedCopyLeavesNoPartialFile) {
  TempDir t;
  auto p = paths_in(t);
  fs::create_directories(p.resources / "assets" / "kivo.db");  // a folder: the copy cannot read it
  auto d = db::open_database(p);
  // A failed copy doesn't fail the opening: it goes on with a new database without versions.
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->scalar_i64("SELECT count(*) FROM bible_versions"), 0);
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(p.app_data)) names.push_back(e.path().filename().string());
  for (auto& n : names) EXPECT_FALSE(n.find(".tmp-") != std::string::npos) << n;
}

// A start killed during the seed copy left its temporary file; the next start removes it.
TEST(Database, UnfinishedSeedCopyOfAnEarlierStartIsRemoved) {
  TempDir t;
  auto p = paths_in(t);
  fs::create_directories(p.app_data);
  // The leftover's name is a dot, the target's name, .tmp- and a random-looking ending. The next
  // two files each differ in one point: another target name, and text before kivo.db, so a search
  // for the pattern anywhere in a name would remove too much.
  std::ofstream(p.app_data / ".kivo.db.tmp-Ab3xZ9") << std::string(4096, 'x');
  std::ofstream(p.app_data / ".fonts.json.tmp-Ab3xZ9") << "not ours to judge";
  std::ofstream(p.app_data / "notes.kivo.db.tmp-Ab3xZ9") << "kept";
  auto d = db::open_database(p);
  ASSERT_TRUE(d) << d.error();
  EXPECT_FALSE(fs::exists(p.app_data / ".kivo.db.tmp-Ab3xZ9"));
  EXPECT_TRUE(fs::exists(p.app_data / ".fonts.json.tmp-Ab3xZ9"));
  EXPECT_TRUE(fs::exists(p.app_data / "notes.kivo.db.tmp-Ab3xZ9"));
}

TEST(Database, ReopeningChangesNothing) {
  TempDir t;
  auto p = paths_in(t);
  std::string before;
  {
    auto d = db::open_database(p);
    ASSERT_TRUE(d) << d.error();
    // The values fill all eight columns in table order; the 17 is end_verse. The verse also goes
    // through the insert trigger, so the index has something to lose at a reopening.
    d->exec(
        "INSERT INTO bible_versions VALUES ('KJV', 'King James Version', 'KJV.json', 1, 5, 66);"
        "INSERT INTO bible_verses VALUES ('a', 'KJV', 'John', 3, 16, 'For God so loved the world', 'KJV', 17);"
        "INSERT INTO settings VALUES ('theme', '{\"dark\":true}');");
    before = dump(*d);
  }
  LogCapture logs;
  // Two rounds, so that a change made only by a later start shows as well. The dump leaves out the
  // index's rows, hence the separate check.
  for (int i = 0; i < 2; ++i) {
    auto d = db::open_database(p);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(dump(*d), before);
    expect_index_exact(*d);
  }
  EXPECT_TRUE(logs.warnings.empty());
}

TEST(Database, DroppedTriggersAreBackAtTheNextOpen) {
  TempDir t;
  auto p = paths_in(t);
  {
    auto d = db::open_database(p);
    ASSERT_TRUE(d);
    // Dropping a trigger changes the file, not just this connection, so the triggers stay gone
    // until an opening creates them again.
    db::drop_verse_triggers(*d);
    EXPECT_TRUE(objects(*d, "trigger").empty());
  }
  auto d = db::open_database(p);
  ASSERT_TRUE(d);
  EXPECT_EQ(objects(*d, "trigger").size(), 3u);
}

TEST(Database, VerseIndexFollowsInsertUpdateReplaceAndDelete) {
  TempDir t;
  auto p = paths_in(t);
  auto opened = db::open_database(p);
  ASSERT_TRUE(opened) << opened.error();
  auto& d = *opened;
  // The id is the same in each call, so a second put meets the existing row: the REPLACE forms
  // delete it and insert the new one. The verb is SQL syntax and can't be bound, only the text
  // can.
  auto put = [&](const char* verb, const char* text) {
    auto st = d.prepare(std::string(verb) +
                        " INTO bible_verses (id, version, book, chapter, verse, text, translation) "
                        "VALUES ('KJV-John-3-16', 'KJV', 'John', 3, 16, ?1, 'KJV')");
    st.bind(1, text);
    st.exec();
  };

  put("INSERT", "For God so loved the world");
  EXPECT_EQ(matches(d, "loved"), 1);
  expect_index_exact(d);

  d.exec("UPDATE bible_verses SET text = 'Jesus wept' WHERE id = 'KJV-John-3-16'");
  EXPECT_EQ(matches(d, "wept"), 1);
  // The update has to take the old words out as well as put the new ones in; a trigger that only
  // added would still find this one.
  EXPECT_EQ(matches(d, "loved"), 0);
  expect_index_exact(d);

  // Replacing the row (as the importers do) must drop the old words too.
  put("INSERT OR REPLACE", "In the beginning was the Word");
  EXPECT_EQ(matches(d, "beginning"), 1);
  // The row deleted by REPLACE reaches the delete trigger only because recursive_triggers is on.
  EXPECT_EQ(matches(d, "wept"), 0);
  expect_index_exact(d);
  put("REPLACE", "Light shone");
  EXPECT_EQ(matches(d, "beginning"), 0);
  expect_index_exact(d);

  // SQLite clears a table in one go only when it has no triggers; here each row is deleted singly
  // and leaves the index too.
  d.exec("DELETE FROM bible_verses");
  EXPECT_EQ(matches(d, "light"), 0);
  expect_index_exact(d);
}

TEST(Database, SecondConnectionKeepsTheIndexExactToo) {
  TempDir t;
  auto p = paths_in(t);
  auto state = db::open_database_state(p);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)->path, p.app_data / "kivo.db");

  // A connection of its own, beside the one held in the state, so it needs recursive_triggers set
  // for itself.
  auto bulk = db::connect(db::database_path(p));
  {
    db::Transaction tx(bulk);
    // The same id twice in one transaction: the second statement replaces a row that isn't
    // committed yet, and its words must still leave the index.
    bulk.exec(
        "INSERT OR REPLACE INTO bible_verses (id, version, book, chapter, verse, text) "
        "VALUES ('x', 'KJV', 'Psalms', 23, 1, 'The Lord is my shepherd');"
        "INSERT OR REPLACE INTO bible_verses (id, version, book, chapter, verse, text) "
        "VALUES ('x', 'KJV', 'Psalms', 23, 1, 'I shall not want');");
    // The other connection sees only committed rows, so this must come before the checks below.
    tx.commit();
  }
  auto g = (*state)->lock();
  EXPECT_EQ(matches(g.db(), "shepherd"), 0);
  EXPECT_EQ(matches(g.db(), "want"), 1);
  expect_index_exact(g.db());
}

// The plain opening refuses a file that is not a database; the start's opening sets it aside
// (recovery_test.cpp) and goes on.
TEST(Database, NotADatabaseFailsThePlainOpening) {
  TempDir t;
  auto p = paths_in(t);
  write_file(p.app_data / "kivo.db", std::string(4096, 'x'));
  auto d = db::open_database(p);
  ASSERT_FALSE(d);
  // SQLite's bare message, without the path that the next test finds in its error.
  EXPECT_EQ(d.error(), "file is not a database");

  test::TestApp app(t / "app");
  write_file(app.app().paths().app_data / "kivo.db", "this is plain text, not SQLite\n");
  auto r = app.main().call([&] { return prepare_core_state(app.app()); });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_NE(app.app().try_state<DatabaseState>(), nullptr);
}

TEST(Database, UnopenableFileNamesThePath) {
  TempDir t;
  auto p = paths_in(t);
  // The subfolder keeps the folder from being empty, so a plain remove couldn't clear the place
  // either.
  fs::create_directories(p.app_data / "kivo.db" / "sub");  // a folder where the file should be
  auto d = db::open_database(p);
  ASSERT_FALSE(d);
  EXPECT_NE(d.error().find("unable to open database file"), std::string::npos) << d.error();
  EXPECT_NE(d.error().find(": " + (p.app_data / "kivo.db").string()), std::string::npos) << d.error();
}

TEST(Database, PathFallsBackToTheCurrentFolder) {
  AppPaths p;
  EXPECT_EQ(db::database_path(p), fs::path(".") / "kivo.db");
  TempDir t;
  p.app_data = t / "a" / "b";
  EXPECT_EQ(db::database_path(p), t / "a" / "b" / "kivo.db");
  // Asking for the path also creates the data folder, missing parents included.
  EXPECT_TRUE(fs::is_directory(t / "a" / "b"));
}
