// bible_import: times the import of the shipped King James text (parse, insert,
// full-text rebuild) and compares it with a bare SQLite insert of the same rows
// in the same run. Prints medians over several rounds; asserts nothing.
//   bible_import [path/to/KJV.json] [rounds]
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bible_common.hpp"
#include "bible/bible_file.hpp"
#include "bible/importer.hpp"
#include "db/database.hpp"

using namespace kivo;
namespace fs = std::filesystem;

// Every round opens a new database in an emptied folder, imports the file in timed stages, then
// reads the stored rows back and inserts them into a plain table as the yardstick. Both loads use
// the same connection, so the ratios compare work done under the same conditions. Each stage adds
// one figure per round to its own vector, and only the medians are printed. A file that can't be
// read, parsed or imported ends the run with status 1.
int main(int argc, char** argv) {
  fs::path file = argc > 1 ? fs::path(argv[1]) : fs::path(KIVO_SOURCE_DIR "/resources/bibles/KJV.json");
  int rounds = argc > 2 ? std::stoi(argv[2]) : 5;
  fs::path dir = fs::temp_directory_path() / ("kivo-bench-import-" + std::to_string(::getpid()));
  fs::create_directories(dir);

  std::vector<double> parse_ms, insert_ms, index_ms, total_ms, bare_ms;
  std::size_t rows = 0;
  for (int r = 0; r < rounds; ++r) {
    // Without this the next round would open a database that already holds the verses and the
    // `bare` table, and creating that table again would fail.
    fs::remove_all(dir);
    fs::create_directories(dir);
    AppPaths paths;
    paths.app_data = dir;
    auto conn = db::open_database(paths);
    if (!conn) {
      std::fprintf(stderr, "open: %s\n", conn.error().c_str());
      return 1;
    }
    // Starts both the parse figure, which includes reading the file, and the whole-import figure
    // taken after the index rebuild.
    auto t0 = std::chrono::steady_clock::now();
    auto text = bible::read_utf8_file(file);
    if (!text) return std::fprintf(stderr, "read: %s\n", text.error().c_str()), 1;
    auto parsed = bible::parse_bible_file_text(*text);
    if (!parsed) return std::fprintf(stderr, "parse: %s\n", parsed.error().message.c_str()), 1;
    parse_ms.push_back(bench::ms_since(t0));

    // A bulk load: triggers dropped, the index rebuilt once at the end.
    auto t1 = std::chrono::steady_clock::now();
    db::drop_verse_triggers(*conn);
    auto n = bible::import_bible(*conn, {"KJV", "King James Version (KJV)", "KJV.json"}, *parsed);
    if (!n) return std::fprintf(stderr, "import: %s\n", n.error().c_str()), 1;
    rows = *n;
    insert_ms.push_back(bench::ms_since(t1));
    auto t2 = std::chrono::steady_clock::now();
    // Rows inserted while the triggers were gone are not yet in the index, so the rebuild has to
    // follow the import.
    db::create_verse_triggers(*conn);
    db::rebuild_verse_index(*conn);
    index_ms.push_back(bench::ms_since(t2));
    total_ms.push_back(bench::ms_since(t0));

    // The same rows, read back, inserted bare into a plain table of the same shape.
    std::vector<std::array<std::string, 5>> texts;
    // Parallel to `texts`: entry i of both vectors belongs to one row, split by column type.
    std::vector<std::array<std::int64_t, 3>> nums;
    {
      auto st = conn->prepare("SELECT id, version, book, chapter, verse, text, translation, end_verse FROM bible_verses");
      while (st.step()) {
        texts.push_back({st.text(0), st.text(1), st.text(2), st.text(5), st.text(6)});
        // -1 marks a NULL end_verse and is turned back into NULL when the row is bound.
        nums.push_back({st.i64(3), st.i64(4), st.is_null(7) ? -1 : st.i64(7)});
      }
    }
    conn->exec("CREATE TABLE bare (id TEXT PRIMARY KEY, version TEXT, book TEXT, chapter INTEGER, verse INTEGER, "
               "text TEXT, translation TEXT, end_verse INTEGER)");
    auto t3 = std::chrono::steady_clock::now();
    {
      // One transaction around all rows, its commit included in the time; otherwise SQLite would
      // commit after each insert.
      db::Transaction tx(*conn, "BEGIN");
      auto ins = conn->prepare("INSERT INTO bare VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
      for (std::size_t i = 0; i < texts.size(); ++i) {
        ins.bind_all(texts[i][0], texts[i][1], texts[i][2], nums[i][0], nums[i][1], texts[i][3], texts[i][4]);
        if (nums[i][2] < 0) ins.bind(8, nullptr);
        else ins.bind(8, nums[i][2]);
        ins.exec();
        ins.reset();
      }
      tx.commit();
    }
    bare_ms.push_back(bench::ms_since(t3));
  }
  fs::remove_all(dir);

  double parse = bench::median(parse_ms), insert = bench::median(insert_ms), index = bench::median(index_ms);
  double total = bench::median(total_ms), bare = bench::median(bare_ms);
  std::printf("bible_import: %zu rows from %s, median of %d rounds\n", rows, file.filename().c_str(), rounds);
  std::printf("  parse          %8.1f ms\n", parse);
  std::printf("  insert         %8.1f ms\n", insert);
  std::printf("  index rebuild  %8.1f ms\n", index);
  std::printf("  whole import   %8.1f ms (target: under 1000 ms)\n", total);
  std::printf("  bare insert    %8.1f ms\n", bare);
  // With medians of 300 ms insert, 200 ms index and 250 ms bare, this prints 2.00.
  std::printf("  ratio (insert + index rebuild) / bare insert: %.2f (target: at most 3)\n", (insert + index) / bare);
  std::printf("  ratio whole import / bare insert:             %.2f\n", total / bare);
  return 0;
}
