// kivo-make-seed-db: builds the seed kivo.db shipped among the resource files.
//   kivo-make-seed-db KJV.json OUT.db
// The King James text is imported, its full-text index built and the one-time
// markers set, so the first start keeps what it was shipped with. The file is
// written beside OUT and renamed into place.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "bible/importer.hpp"
#include "bible/markers.hpp"
#include "bible/psalms.hpp"
#include "bible_seed/services.hpp"
#include "db/database.hpp"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace kivo;
  if (argc != 3) {
    std::fprintf(stderr, "usage: kivo-make-seed-db KJV.json OUT.db\n");
    return 2;
  }
  fs::path source = argv[1], out = argv[2];
  fs::path tmp = out;
  tmp += ".tmp";
  std::error_code ec;
  fs::create_directories(out.parent_path(), ec);
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(tmp.string() + suffix, ec);
  try {
    {
      db::Db conn = db::connect(tmp);
      db::migrate(conn);
      db::drop_verse_triggers(conn);
      auto n = bible::import_bible_file(conn, {"KJV", "King James Version (KJV)", "KJV.json"}, source);
      if (!n) {
        std::fprintf(stderr, "kivo-make-seed-db: %s: %s\n", source.c_str(), n.error().c_str());
        return 1;
      }
      if (static_cast<std::int64_t>(*n) != bible_seed::kKjvVerseCount) {
        std::fprintf(stderr, "kivo-make-seed-db: %s holds %zu verses, not %lld\n", source.c_str(), *n,
                     static_cast<long long>(bible_seed::kKjvVerseCount));
        return 1;
      }
      db::create_verse_triggers(conn);
      db::rebuild_verse_index(conn);
      bible::strip_psalm_headings_migration(conn);  // sets its own marker
      for (auto key : {bible_seed::kMarkerFullWipe, bible_seed::kMarkerSequentialReseed, bible_seed::kMarkerFivePurge,
                       bible_seed::kMarkerKjvRepair, bible_seed::kMarkerRangesBackfilled,
                       bible_seed::kMarkerPsalmsStripped})
        bible::set_marker(conn, key);
      // A rollback-journal file: it opens read-only anywhere, and the first
      // start turns the live copy to WAL itself.
      conn.exec("PRAGMA journal_mode = DELETE");
      conn.exec("VACUUM");
    }
    fs::rename(tmp, out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kivo-make-seed-db: %s\n", e.what());
    return 1;
  }
  return 0;
}
