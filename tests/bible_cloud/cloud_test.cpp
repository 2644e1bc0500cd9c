/*
 * Runs the cloud Bible commands from end to end: a local HTTP server plays the content service, a
 * test app dispatches the commands, and the tests then look at the database rows, the files under
 * the assets folder and the recorded events. The fixture points VITE_ASSET_CDN_URL at that server,
 * so a test steers a download by changing the server's catalogue, files and statuses before it
 * invokes a command. The last test goes without the fixture and runs a bulk install in a child
 * process, so that it can be killed halfway.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>

#include "app/commands.hpp"
#include "assets/assets.hpp"
#include "bible/commands.hpp"
#include "bible_cloud/catalog.hpp"
#include "bible_cloud/install.hpp"
#include "bible_seed/seed_run.hpp"
#include "db/database.hpp"
#include "support/http_server.hpp"
#include "support/test_app.hpp"

using namespace kivo;
using namespace kivo::bible_cloud;
namespace fs = std::filesystem;

namespace {

// A JSON Bible with `verses` verses in Genesis 1, plus the awkward keys.
std::string bible_json(int verses, const std::string& first_text = "In the beginning") {
  json chapter = json::object();
  chapter["1"] = first_text;
  // Numbering starts at 4 because "2-3" takes the two verses before. Chapter 1 thus yields
  // `verses` + 1 rows: verse 1, the range, and 4 to `verses` + 2. Genesis 2:1 and Psalm 1:1 add
  // two more, so bible_json(120) gives 123 rows.
  for (int v = 4; v <= verses + 2; ++v) chapter[std::to_string(v)] = "verse " + std::to_string(v) + " text";
  // Becomes a single row, numbered 2 with end_verse 3.
  chapter["2-3"] = "a joined range";
  // A key without a leading number gives no row, which is why the row counts in the tests leave it
  // out.
  chapter["x"] = "not a verse";
  // Tests two import rules at once: the book is stored as "Psalms", and the heading is cut from
  // verse 1.
  json psalms = {{"1", {{"1", "A Psalm of David. Blessed is the man"}}}};
  json doc = {{"books", {{"Genesis", {{"1", chapter}}}, {"Psalm", psalms}}}};
  // Numbers as verse values count as empty text.
  doc["books"]["Genesis"]["2"] = {{"1", 42}};
  return doc.dump();
}

// Each file is named after its id, so version AAA is fetched from /bible/AAA.json. The size of 10
// is not the real length, and installs succeed all the same.
std::string catalog_json(const std::vector<std::string>& ids) {
  json items = json::array();
  for (auto& id : ids) items.push_back({{"id", id}, {"name", id + " Bible"}, {"filename", id + ".json"}, {"size", 10}});
  return json{{"version", 1}, {"updatedAt", 2}, {"bibles", items}}.dump();
}

// The content service: a catalogue, Bible files, a version manifest and a pack.
struct ContentServer {
  // Held for the whole of reply(), which BulkInstallKilled also calls from a second server's
  // handler.
  std::mutex mu;
  int catalog_status = 200;
  std::string catalog = catalog_json({"AAA", "BBB", "CCC"});
  std::map<std::string, std::string> files;  // path -> body
  std::map<std::string, int> statuses;       // path -> status
  // Declared last, so the data its handler reads is built before the server starts and destroyed
  // after it has gone.
  test::HttpServer server{[this](const test::HttpRequest& r) { return reply(r); }};

  // The order matters: a status set for a path wins over a file stored for it. To let a failing
  // file succeed later, a test has to clear its status as well as add the body.
  test::HttpReply reply(const test::HttpRequest& req) {
    std::lock_guard lk(mu);
    test::HttpReply r;
    if (req.target == "/bible/catalog.json") {
      r.status = catalog_status;
      r.reason = catalog_status == 200 ? "OK" : "Not Found";
      r.body = catalog;
      return r;
    }
    if (auto s = statuses.find(req.target); s != statuses.end()) {
      r.status = s->second;
      r.reason = "Internal Server Error";
      return r;
    }
    if (auto f = files.find(req.target); f != files.end()) {
      r.body = f->second;
      return r;
    }
    r.status = 404;
    r.reason = "Not Found";
    return r;
  }
};

// Gives each test its own app, database, content server and event record, so no state on disk or
// in the catalogue carries over between them.
struct CloudFixture : ::testing::Test {
  test::TestApp t;
  std::shared_ptr<DatabaseState> db;
  ContentServer cdn;
  std::mutex ev_mu;
  std::vector<std::pair<std::string, json>> events;

  void SetUp() override {
    // The added slash shows that a base address ending in one still leads to the right paths.
    setenv("VITE_ASSET_CDN_URL", (cdn.server.url() + "/").c_str(), 1);
    auto opened = db::open_database_state(t.app().paths());
    ASSERT_TRUE(opened) << opened.error();
    db = *opened;
    // Commands get the database from the app, so the test's own queries and the commands work on
    // the same shared state.
    t.app().manage(db);
    register_all_commands(t.dispatcher());
    for (const char* e : {"bible_import_complete", "bible_cloud_update", "bible_download_all_progress",
                          "bible_download_all_complete", "kivo_new_bibles_available", "bibles_download_complete"}) {
      // Copied into a string so that the listener owns the name it records; events of all kinds go
      // into one list, which keeps their order across names.
      std::string name = e;
      t.app().events().listen(name, [this, name](const json& p) {
        std::lock_guard lk(ev_mu);
        events.emplace_back(name, p);
      });
    }
  }
  void TearDown() override {
    bible_seed::wait_for_seed_runs();  // the first-run pack starts seed runs on this App
    // The variable belongs to the process, so without this the next test would inherit the address
    // of a server that has stopped.
    unsetenv("VITE_ASSET_CDN_URL");
  }

  // The payload of the latest event of that name (the seed thread emits its own events meanwhile).
  json last(const std::string& name) {
    std::lock_guard lk(ev_mu);
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->first == name) return it->second;
    // A plain string, which no expected payload equals, so a missing event fails the comparison.
    return json("none");
  }
  // Returns a copy, so a test can walk through it while listeners go on adding events.
  std::vector<std::pair<std::string, json>> seen() {
    std::lock_guard lk(ev_mu);
    return events;
  }
  // Runs any query that yields one integer, not just counts. The -1 for no value keeps a missing
  // row apart from a real zero.
  std::int64_t count(const std::string& sql) {
    auto g = db->lock();
    return g->scalar_i64(sql).value_or(-1);
  }
  // Writes rows directly, without an import, which leaves no Bible file on disk. Useful for
  // hitting an exact verse count.
  void add_verses(const std::string& version, int n) {
    auto g = db->lock();
    auto st = g->prepare("INSERT INTO bible_verses (id, version, book, chapter, verse, text, translation) "
                         "VALUES (?, ?, 'Genesis', 1, ?, 'x', ?)");
    for (int i = 1; i <= n; ++i) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
      // has to come before bind_all in every round.
      st.reset();
      st.bind_all(version + "_" + std::to_string(i), version, i, version).exec();
    }
  }
  fs::path assets() { return t.app().paths().app_data / "assets"; }
};

}  // namespace

TEST_F(CloudFixture, CatalogueFallsBackToCacheThenBuiltInList) {
  auto first = t.invoke("bible_get_cloud_catalog");
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->size(), 3u);
  EXPECT_EQ((*first)[0]["id"], "AAA");
  // A successful fetch leaves the cache file that the following steps depend on.
  EXPECT_TRUE(fs::exists(assets() / "bibles_catalog_cache.json"));

  cdn.catalog_status = 404;  // the cache answers
  auto cached = t.invoke("bible_get_cloud_catalog");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->size(), 3u);

  // A broken body changes nothing on disk: the last good cache still answers.
  std::string good;
  {
    std::ifstream in(assets() / "bibles_catalog_cache.json");
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Status 200 with a body that is no catalogue: success at the HTTP level must not be enough to
  // replace the cache.
  cdn.catalog_status = 200;
  cdn.catalog = "<html>not json</html>";
  EXPECT_EQ(t.invoke("bible_get_cloud_catalog")->size(), 3u);
  {
    std::ifstream in(assets() / "bibles_catalog_cache.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), good);
  }
  // The cache has to answer once more after the bad body, which shows it is still readable and not
  // merely unchanged.
  cdn.catalog_status = 404;
  EXPECT_EQ(t.invoke("bible_get_cloud_catalog")->size(), 3u);

  // Without a cache and without the service, the built-in list answers.
  fs::remove(assets() / "bibles_catalog_cache.json");
  setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:1", 1);  // nothing listens there
  auto offline = t.invoke("bible_get_cloud_catalog");
  ASSERT_TRUE(offline);
  // Eleven is the length of the built-in list, which tells it apart from the three entries served
  // before.
  EXPECT_EQ(offline->size(), 11u);
  for (auto& item : *offline) {
    if (item["id"] == "NKJV" || item["id"] == "KJV") {
      EXPECT_TRUE(item["is_default"].get<bool>());
    }
  }
}

TEST_F(CloudFixture, InstalledMeansMoreThanAHundredVerses) {
  // Two entries differ from the stored "ABC" only in case and blanks, and both must count as
  // installed.
  cdn.catalog = catalog_json({"abc", " ABC ", "DEF"});
  add_verses("ABC", 101);
  // Exactly 100 verses is not enough; the 101 above is the smallest number that counts.
  add_verses("DEF", 100);
  auto items = t.invoke("bible_get_cloud_catalog");
  ASSERT_TRUE(items);
  EXPECT_TRUE((*items)[0]["is_installed"].get<bool>());
  EXPECT_TRUE((*items)[1]["is_installed"].get<bool>());
  EXPECT_FALSE((*items)[2]["is_installed"].get<bool>());
}

TEST_F(CloudFixture, SingleInstallWritesRowsAndIsSearchable) {
  cdn.files["/bible/AAA.json"] = bible_json(120);
  // The id is sent in lower case; rows, file and events still use the catalogue's spelling AAA.
  auto r = t.invoke("bible_download_version", {{"id", "aaa"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "AAA Bible installed successfully.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bible_verses WHERE version = 'AAA'"), 123);  // 1, 2-3, 4..122, Gen 2:1, Ps 1:1
  EXPECT_EQ(count("SELECT end_verse FROM bible_verses WHERE id = 'AAA_Genesis_1_2'"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bible_verses WHERE id = 'AAA_Genesis_2_1' AND text = ''"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bible_verses WHERE id = 'AAA_Psalms_1_1' AND text = 'Blessed is the man'"), 1);
  // Two books: Genesis and Psalms.
  EXPECT_EQ(count("SELECT book_count FROM bible_versions WHERE id = 'AAA'"), 2);
  // The heading cut can be undone: the original is kept, as for every import.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bible_psalm_originals WHERE id = 'AAA_Psalms_1_1' AND "
                  "text = 'A Psalm of David. Blessed is the man'"),
            1);
  EXPECT_TRUE(fs::exists(assets() / "bibles" / "AAA.json"));
  auto ev = seen();
  // Only the last two events are checked, and their order counts: import complete first, then the
  // cloud update with the version id.
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[ev.size() - 2].first, "bible_import_complete");
  EXPECT_EQ(ev.back(), (std::pair<std::string, json>{"bible_cloud_update", "AAA"}));

  auto hits = t.invoke("bible_search", {{"query", "beginning"}, {"version", "AAA"}});
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(hits->size(), 1u);

  // A new copy replaces the old rows whole and the index follows.
  cdn.files["/bible/AAA.json"] = bible_json(110, "Once upon a time");
  ASSERT_TRUE(t.invoke("bible_download_version", {{"id", "AAA"}}));
  // 110 + 3 rows by the rule in bible_json. Verses 113 to 122 of the first copy are gone, so the
  // old rows were removed and not just overwritten.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bible_verses WHERE version = 'AAA'"), 113);
  // The word was in the first copy only; a hit would mean that the index still holds deleted text.
  EXPECT_EQ(t.invoke("bible_search", {{"query", "beginning"}, {"version", "AAA"}})->size(), 0u);
  {
    auto g = db->lock();
    EXPECT_NO_THROW(g->exec("INSERT INTO bible_verses_fts(bible_verses_fts) VALUES('integrity-check')"));
  }
}

TEST_F(CloudFixture, SingleInstallErrors) {
  auto missing = t.invoke("bible_download_version", {{"id", "ZZZ"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Bible version 'ZZZ' not found in cloud catalog.");
  // An unknown id is turned down after reading the catalogue, with no attempt to fetch a file for
  // it.
  EXPECT_EQ(cdn.server.requests().size(), 1u);  // the catalogue only

  cdn.statuses["/bible/BBB.json"] = 500;
  auto status = t.invoke("bible_download_version", {{"id", "BBB"}});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "CDN returned HTTP status 500 Internal Server Error");

  cdn.files["/bible/CCC.json"] = "{\"books\": {\"Genesis\": {\"1\": {\"1\": \"a\"}}}";  // cut short
  auto bad = t.invoke("bible_download_version", {{"id", "CCC"}});
  ASSERT_FALSE(bad);
  // rfind with position 0 tests for a prefix; the parser's own message follows and is left open.
  EXPECT_EQ(bad.error().rfind("Invalid JSON: ", 0), 0u) << bad.error();
  // Neither the failed fetch nor the truncated file may leave any rows behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bible_verses"), 0);

  cdn.catalog = catalog_json({"../evil"});
  auto evil = t.invoke("bible_download_version", {{"id", "../evil"}});
  ASSERT_FALSE(evil);
  // Under assets/bibles the name "../evil.json" would lead to assets/evil.json, so that is the
  // place to look.
  EXPECT_FALSE(fs::exists(assets() / "evil.json"));
}

// What arrives is read first: a bad body keeps the good copy on disk and the
// installed rows; numbers no reader could hold are skipped as every import skips them.
TEST_F(CloudFixture, DownloadsAreCheckedBeforeAnythingIsKept) {
  std::string good = bible_json(120);
  cdn.files["/bible/AAA.json"] = good;
  ASSERT_TRUE(t.invoke("bible_download_version", {{"id", "AAA"}}));
  // Reads the file afresh on each call, so the comparison sees what is on disk at that moment.
  auto on_disk = [&] {
    std::ifstream in(assets() / "bibles" / "AAA.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  cdn.files["/bible/AAA.json"] = "<html>maintenance</html>";
  auto bad = t.invoke("bible_download_version", {{"id", "AAA"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("Invalid JSON: ", 0), 0u) << bad.error();
  EXPECT_EQ(on_disk(), good);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bible_verses WHERE version = 'AAA'"), 123);
  cdn.files["/bible/BBB.json"] = "not json either";
  // AAA is already installed, BBB is not JSON and CCC has no file on the server. The command still
  // succeeds, with a count of 0.
  ASSERT_EQ(*t.invoke("bible_download_all"), 0);
  EXPECT_FALSE(fs::exists(assets() / "bibles" / "BBB.json"));

  cdn.files["/bible/AAA.json"] =
      R"({"books":{"Genesis":{"1":{"1":"a","2147483648":"b","0":"z"},"2147483648":{"1":"c"},"0":{"1":"d"}}}})";
  ASSERT_TRUE(t.invoke("bible_download_version", {{"id", "AAA"}}));
  // Only Genesis 1:1 with text "a" is left. Verse and chapter 2147483648 do not fit a signed
  // 32-bit integer, and verse and chapter 0 are skipped as well.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bible_verses WHERE version = 'AAA'"), 1);
  auto verses = t.invoke("bible_get_verses", {{"version", "AAA"}, {"book", "Genesis"}, {"chapter", 1}});
  ASSERT_TRUE(verses) << verses.error();
  EXPECT_EQ(verses->size(), 1u);
  // Reading the whole version must work too, since a number out of range would break readers and
  // not the import itself.
  ASSERT_TRUE(t.invoke("bible_get_all_verses", {{"version", "AAA"}}));
}

// An install writes on a connection of its own: searches on the shared one
// keep answering while a whole Bible goes in.
TEST_F(CloudFixture, SearchesAnswerWhileAnInstallRuns) {
  {
    std::ifstream in(KIVO_SOURCE_DIR "/resources/bibles/KJV.json", std::ios::binary);
    cdn.files["/bible/AAA.json"] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Its verses all hold the text "x", so each search has far more matches than the 50 it returns.
  add_verses("OLD", 150);
  // Carries the result from the dispatcher's callback to this thread, which has to stay free to
  // search while the install runs.
  std::promise<Result<json>> done;
  auto fut = done.get_future();
  t.main().post([&] {
    t.dispatcher().dispatch("bible_download_version", {{"id", "AAA"}}, "main",
                            [&](Result<json> r) { done.set_value(std::move(r)); });
  });
  // Counts searches that both began and ended while the install was running.
  int while_running = 0;
  while (fut.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    auto hits = t.invoke("bible_search", {{"query", "x"}, {"version", "OLD"}});
    ASSERT_TRUE(hits) << hits.error();
    EXPECT_EQ(hits->size(), 50u);
    // Asked again after the search has returned. If the install ended in the meantime, the search
    // may have waited for it and so proves nothing.
    if (fut.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) ++while_running;
  }
  auto r = fut.get();
  ASSERT_TRUE(r) << r.error();
  // If searches had to wait for the install, the count would stay near zero. Five is a low bar
  // that leaves room for a fast machine.
  EXPECT_GE(while_running, 5);
  // The complete King James text, so the install was a large one and was not cut short by the
  // searches.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bible_verses WHERE version = 'AAA'"), 31102);
}

TEST_F(CloudFixture, BulkInstallSkipsFailuresAndRestoresTheIndex) {
  cdn.files["/bible/AAA.json"] = bible_json(120);
  // The failing file is in the middle, so the run has to carry on past it to reach CCC.
  cdn.statuses["/bible/BBB.json"] = 500;
  cdn.files["/bible/CCC.json"] = bible_json(105);
  auto r = t.invoke("bible_download_all");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, 2);
  std::vector<json> progress;
  std::vector<std::string> tail;
  for (auto& [name, p] : seen()) {
    // Progress events are set apart so that the order of the closing events can be compared
    // exactly.
    if (name == "bible_download_all_progress") progress.push_back(p);
    else tail.push_back(name);
  }
  // One event for each file, the failed one included.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0]["current"], 1);
  EXPECT_EQ(progress[2]["current"], 3);
  // Percent tells how much was finished before the current file: 0 of 3 is 0, 1 of 3 is 33, and 2
  // of 3 is 66.7, rounded to 67. It does not reach 100 in these events.
  EXPECT_DOUBLE_EQ(progress[0]["percent"].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(progress[1]["percent"].get<double>(), 33.0);
  EXPECT_DOUBLE_EQ(progress[2]["percent"].get<double>(), 67.0);
  // Sent once for the whole run, not once per version, and here bible_import_complete comes last,
  // unlike after a single install.
  EXPECT_EQ(tail, (std::vector<std::string>{"bible_download_all_complete", "bible_cloud_update", "bible_import_complete"}));
  // All three triggers on the verse table must exist after a bulk run. If they were missing, later
  // changes to verses would no longer reach the index.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'bible_verses_a%'"), 3);
  EXPECT_EQ(t.invoke("bible_search", {{"query", "beginning"}, {"version", "CCC"}})->size(), 1u);

  events.clear();
  // A stored status wins over a stored file, so BBB would keep failing without this.
  cdn.statuses.clear();
  cdn.files["/bible/BBB.json"] = bible_json(101);
  // AAA and CCC are over the 100-verse limit with 123 and 108 rows and are skipped; only BBB is
  // fetched.
  ASSERT_EQ(*t.invoke("bible_download_all"), 1);
  EXPECT_EQ(*t.invoke("bible_download_all"), 0);  // everything installed: nothing to do
}

TEST_F(CloudFixture, UninstallRemovesRowsAndFileButNeverTheCoreVersions) {
  // Blanks and case do not get round the rule, which matches how versions are compared elsewhere.
  for (const char* core : {" KJV ", "Kjv", "NKJV"}) {
    auto r = t.invoke("bible_uninstall_version", {{"id", core}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Core system Bibles cannot be uninstalled.");
  }
  // Rows are stored as "niv" while the file and the request say NIV; both must go.
  add_verses("niv", 150);
  fs::create_directories(assets() / "bibles");
  std::ofstream(assets() / "bibles" / "NIV.json") << "{}";
  std::ofstream(t.app().paths().app_data / "keep.json") << "{}";
  ASSERT_TRUE(t.invoke("bible_uninstall_version", {{"id", "NIV"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM bible_verses"), 0);
  EXPECT_FALSE(fs::exists(assets() / "bibles" / "NIV.json"));

  events.clear();
  ASSERT_TRUE(t.invoke("bible_uninstall_version", {{"id", "NOPE"}}));
  // Removing a version that is not there succeeds and still sends both events, so listeners
  // refresh either way.
  EXPECT_EQ(seen().size(), 2u);
  // From assets/bibles, "../../keep.json" would be the keep.json written to the app data folder
  // above. The command reports success, but that file must stay.
  ASSERT_TRUE(t.invoke("bible_uninstall_version", {{"id", "../../keep"}}));
  EXPECT_TRUE(fs::exists(t.app().paths().app_data / "keep.json"));
}

TEST_F(CloudFixture, NewVersionsCheckAnnouncesWhatIsMissing) {
  cdn.catalog = catalog_json({"AAA", "BBB"});
  run_bible_check(t.app());
  auto ev = seen();
  ASSERT_EQ(ev.size(), 1u);
  // `count` is the number of versions not installed and `total` the length of the catalogue.
  EXPECT_EQ(ev[0].second, (json{{"count", 2}, {"total", 2}}));
  add_verses("AAA", 101);
  add_verses("BBB", 101);
  events.clear();
  run_bible_check(t.app());
  // With nothing missing no event is sent at all, not one with a count of 0.
  EXPECT_TRUE(seen().empty());

  // The service answers with one more version: it is announced, and the catalogue is kept.
  cdn.catalog = catalog_json({"AAA", "BBB", "CCC"});
  events.clear();
  run_bible_check(t.app());
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].second, (json{{"count", 1}, {"total", 3}}));
  // A catalogue that does not answer is no news, whether the kept one or the built-in list stands in.
  cdn.catalog_status = 404;
  for (const char* fallback : {"kept catalogue", "built-in list"}) {
    // Adds the name of the current round to a failure, since both rounds run the same check.
    SCOPED_TRACE(fallback);
    // With the cache removed, only the built-in list is left. Most of its versions are not
    // installed here, yet that must not be announced.
    if (std::string(fallback) == "built-in list") fs::remove(assets() / "bibles_catalog_cache.json");
    events.clear();
    run_bible_check(t.app());
    EXPECT_TRUE(seen().empty());
  }
}

namespace {
std::string make_pack(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::path p = dir / "pack.zip";
  int err = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (auto& [name, content] : entries) {
    // libzip reads the buffer only when the archive is closed and then releases it with free,
    // because the last argument of zip_source_buffer is 1. The data therefore has to be a malloc
    // copy of its own.
    auto* copy = static_cast<char*>(std::malloc(content.size()));
    std::memcpy(copy, content.data(), content.size());
    zip_file_add(z, name.c_str(), zip_source_buffer(z, copy, content.size(), 1), ZIP_FL_ENC_RAW);
  }
  // This writes the archive to disk, so the file can be read back only afterwards.
  zip_close(z);
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

TEST_F(CloudFixture, FirstRunPackDownloadsOnceAndWorksOffline) {
  test::TempDir work;
  // The second entry tries to leave the target folder; the first must be unpacked normally in
  // spite of it.
  std::string pack = make_pack(work.path(), {{"NIV.json", bible_json(101)}, {"../escape.json", "{}"}});
  std::string digest;
  {
    std::ofstream(work / "p.zip", std::ios::binary) << pack;
    // The digest is taken from the very bytes that are served, so the check of the download can
    // succeed.
    digest = *assets::file_sha256_hex(work / "p.zip");
  }
  cdn.files["/bibles.zip"] = pack;
  cdn.files["/bibles_version.json"] =
      json{{"version", 3}, {"url", cdn.server.url("/bibles.zip")}, {"sha256", digest}, {"size", pack.size()}}.dump();

  // A manifest without a digest is refused before anything is fetched.
  cdn.files["/bibles_version.json"] = json{{"version", 3}, {"url", cdn.server.url("/bibles.zip")}}.dump();
  auto unverified = t.invoke("ensure_bibles");
  ASSERT_FALSE(unverified);
  EXPECT_NE(unverified.error().find("checksum"), std::string::npos);
  // No partial file means that the refusal came before the pack was requested.
  EXPECT_FALSE(fs::exists(assets() / "bibles.zip.part"));
  cdn.files["/bibles_version.json"] =
      json{{"version", 3}, {"url", cdn.server.url("/bibles.zip")}, {"sha256", digest}, {"size", pack.size()}}.dump();

  auto first = t.invoke("ensure_bibles");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "Bibles downloaded");
  EXPECT_TRUE(fs::exists(assets() / "bibles" / "NIV.json"));
  // "../escape.json" unpacked from assets/bibles would land here.
  EXPECT_FALSE(fs::exists(assets() / "escape.json"));
  EXPECT_FALSE(fs::exists(assets() / "bibles.zip"));
  // The stored number is what later calls compare with the manifest; being equal to 3, it makes
  // the next call report that everything is up to date.
  EXPECT_EQ(assets::read_asset_version(assets(), "bibles_version.txt"), 3u);
  EXPECT_EQ(last("bibles_download_complete"), (json{{"updated", true}}));

  EXPECT_EQ(*t.invoke("ensure_bibles"), "Bibles up to date");
  EXPECT_EQ(last("bibles_download_complete"), (json{{"updated", false}}));

  setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:1", 1);
  // Without the service, Bibles already on disk are enough for success, and the event carries an
  // extra offline flag.
  EXPECT_EQ(*t.invoke("ensure_bibles"), "Bibles already installed (offline)");
  EXPECT_EQ(last("bibles_download_complete"), (json{{"updated", false}, {"offline", true}}));

  // With the folder gone and the service out of reach there is nothing to fall back on, so the
  // same call now has to fail, although the version file was not removed.
  fs::remove_all(assets() / "bibles");
  auto none = t.invoke("ensure_bibles");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().rfind("Could not reach the asset server and no bibles are installed. ", 0), 0u);
}

namespace {

// Runs kivo-invoke for one command against a data folder as a child process.
pid_t spawn_invoke(const fs::path& data_dir, const std::string& command) {
  // Both strings are built before the fork, and the child hands their characters to execl.
  std::string exe = KIVO_BINARY_DIR "/kivo-invoke";
  std::string dir = data_dir.string();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Its library folders go under the test's folder, not the real home.
    std::string home = (data_dir.parent_path() / "home").string();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    // Silences the child's output so it does not mix with the test's. If execl fails, _exit ends
    // the child without running the test program's own exit handlers.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(exe.c_str(), exe.c_str(), "--data-dir", dir.c_str(), command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Only the parent gets here. The caller has to wait for the child, and has to check for the -1
  // that a failed fork gives.
  return pid;
}

}  // namespace

// A bulk install killed after its third progress event (the third file is
// being fetched): the next start's seed run must leave every installed version
// searchable and the full-text index whole.
TEST(BulkInstallKilled, NextStartRebuildsTheIndex) {
  test::TempDir root;
  std::mutex mu;
  std::condition_variable cv;
  // Both flags are guarded by `mu`: the handler sets the first and waits for the second, the test
  // does the reverse.
  bool third_asked = false, released = false;
  ContentServer cdn;
  cdn.catalog = catalog_json({"AAA", "BBB", "CCC", "DDD"});
  // CCC is left out because its request is held back. DDD comes after it, so the child is killed
  // before it gets that far.
  for (auto id : {"AAA", "BBB", "DDD"}) cdn.files[std::string("/bible/") + id + ".json"] = bible_json(150);
  // Stands in front of the content server and passes everything on except CCC, whose request
  // blocks. That stops the child at a known point, with AAA and BBB fetched and the run
  // unfinished.
  test::HttpServer held{[&](const test::HttpRequest& r) {
    if (r.target == "/bible/CCC.json") {
      std::unique_lock lk(mu);
      third_asked = true;
      cv.notify_all();
      cv.wait(lk, [&] { return released; });
    }
    return cdn.reply(r);
  }};
  // Set before the fork, so the child inherits the address and downloads through the holding
  // server.
  setenv("VITE_ASSET_CDN_URL", held.url().c_str(), 1);
  fs::path data = root.path() / "appdata";
  fs::create_directories(data);
  {
    // The first start made the database; nothing is installed yet.
    test::TestApp t(root.path());
    // The connection is closed and the app destroyed at the end of this block, so the child starts
    // with the database to itself.
    ASSERT_TRUE(db::open_database(t.app().paths()));
  }
  pid_t child = spawn_invoke(data, "bible_download_all");
  ASSERT_GT(child, 0);
  {
    std::unique_lock lk(mu);
    // The predicate covers a request that came before the wait began; the time limit turns a child
    // that never asks into a failure instead of a hang.
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(60), [&] { return third_asked; }));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  {
    std::lock_guard lk(mu);
    // Lets the blocked handler return now that the child is gone; otherwise it would wait for ever
    // while the server is being shut down.
    released = true;
    cv.notify_all();
  }
  // Confirms that the child died from the signal. Had it exited by itself, the test would not have
  // covered an interrupted install.
  ASSERT_TRUE(WIFSIGNALED(status));

  // A new app on the same folder plays the next start and finds the database as the killed process
  // left it.
  test::TestApp t(root.path());
  auto live = db::open_database(t.app().paths());
  ASSERT_TRUE(live) << live.error();
  bible_seed::run_bible_seed(t.app());
  for (auto id : {"AAA", "BBB"}) {
    // Each version has the word once, in Genesis 1:1, so one hit per version means the index
    // covers its rows without duplicates.
    EXPECT_EQ(bible::search(nullptr, *live, "beginning", id).size(), 1u) << id;
  }
  EXPECT_NO_THROW(live->exec("INSERT INTO bible_verses_fts(bible_verses_fts) VALUES('integrity-check')"));
  unsetenv("VITE_ASSET_CDN_URL");
}
