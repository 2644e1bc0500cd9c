// Files to put where the program keeps its database: an operator's kivo.db as it
// would be after some use, and the damage a disk, a bad copy or a mistaken
// drag can leave in its place.
#pragma once

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "support/test_app.hpp"

namespace kivo::test {

inline std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void put_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

// A real ZIP archive (one stored file in it).
inline std::string zip_bytes() {
  TempDir t;
  int err = 0;
  zip_t* z = zip_open((t / "a.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  static const std::string inner(50000, 'k');
  zip_file_add(z, "kivo.db", zip_source_buffer(z, inner.data(), inner.size(), 0), 0);
  zip_close(z);
  return file_bytes(t / "a.zip");
}

inline constexpr int kTestVersionVerses = 3000;

// The operator's database: the shipped copy (from `resources`), their settings (`app_general`
// as given), an imported version "TST" written last (so its rows lie at the end of the file), a
// presentation and a bookmark. Closed cleanly: nothing is left in a log beside it.
inline std::string user_database(const std::filesystem::path& resources, const std::string& app_general) {
  TempDir t;
  AppPaths paths = app_paths_in(t.path());
  paths.resources = resources;
  std::string file;
  {
    auto opened = db::open_database(paths);
    if (!opened) return {};
    db::Db& d = *opened;
    d.prepare("INSERT INTO settings (key, value) VALUES ('app_general', ?1)").bind_all(app_general).exec();
    d.exec("INSERT INTO settings (key, value) VALUES ('projector_style', '{\"fontFamily\":\"Inter\"}')");
    d.exec("INSERT INTO presentations (id, data) VALUES ('p1', '{\"title\":\"Sunday\"}')");
    d.exec("INSERT INTO bookmarks (id, data) VALUES ('b1', '{\"tab\":\"bible\"}')");
    d.exec("INSERT INTO bible_versions VALUES ('TST', 'Test Version', 'TST.json', 1, 5, 1)");
    db::Transaction tx(d);
    auto verse = d.prepare(
        "INSERT INTO bible_verses (id, version, book, chapter, verse, text, translation) VALUES (?1, 'TST', 'Genesis', ?2, ?3, ?4, 'TST')");
    for (int i = 0; i < kTestVersionVerses; ++i) {
      verse.reset();
      verse.bind_all("TST_Genesis_" + std::to_string(i / 50 + 1) + "_" + std::to_string(i % 50 + 1), i / 50 + 1, i % 50 + 1,
                     "zephyrine words of the test version, verse " + std::to_string(i));
      verse.exec();
    }
    tx.commit();
    d.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    file = db::database_path(paths).string();
  }
  return file_bytes(file);
}

// The pages of one b-tree of a database (dbstat's names and page types), in path order.
inline std::vector<std::int64_t> pages_of(const std::string& bytes, const std::string& name, const std::string& type) {
  TempDir t;
  put_bytes(t / "x.db", bytes);
  db::Db d(t / "x.db");
  auto st = d.prepare("SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = ?2 ORDER BY path");
  st.bind_all(name, type);
  std::vector<std::int64_t> out;
  while (st.step()) out.push_back(st.i64(0));
  return out;
}

// The bytes with those pages (4 KiB each) overwritten.
inline std::string overwrite_pages(std::string bytes, const std::vector<std::int64_t>& pages) {
  for (auto page : pages) std::fill_n(bytes.begin() + (page - 1) * 4096, 4096, '\xA5');
  return bytes;
}

}  // namespace kivo::test
