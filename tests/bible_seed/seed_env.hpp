/*
 * Starts the application in its own folders and records what a seed run sends out. A test ships
 * its files first and then calls open(), because the database is set up from whatever is shipped
 * at that moment. Two event listeners and one log sink append to shared lists under a single
 * mutex, since runs may come from several threads. The readers return copies taken under that
 * lock, and clear() empties both lists between two runs of one test.
 */
#pragma once
// A temporary data folder and resource folder for seed runs, with the events
// and log lines a run sends.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bible/commands.hpp"
#include "bible/markers.hpp"
#include "bible_seed/services.hpp"
#include "core/log.hpp"
#include "db/database.hpp"
#include "support/test_app.hpp"

namespace kivo::test {

namespace fs = std::filesystem;
inline const fs::path kKjvJson = KIVO_SOURCE_DIR "/resources/bibles/KJV.json";
// Taken from the build tree, so the database has to be built before a test can ship it.
inline const fs::path kSeedDb = KIVO_BINARY_DIR "/resources/assets/kivo.db";

struct Event {
  std::string name;
  json payload;
};

class SeedEnv {
 public:
  explicit SeedEnv(fs::path root = {}) : app_(root) {
    auto& bus = app_.app().events();
    for (const char* name : {"bible_import_progress", "bible_import_complete"})
      bus.listen(name, [this, name](const json& p) {
        std::lock_guard lk(mu_);
        events_.push_back({name, p});
      });
    // The sink is called for other modules too, hence the filter. A stored line is the level name,
    // a space and the message, as in "WARN [bible_seed] failed NIV: ...".
    sink_ = log::add_sink([this](log::Level level, std::string_view module, std::string_view msg) {
      if (module != "bible_seed") return;
      std::lock_guard lk(mu_);
      logs_.push_back(std::string(log::level_name(level)) + " " + std::string(msg));
    });
  }
  // The sink holds this, so it is removed in the destructor body, before the mutex and the lists
  // it writes to are destroyed.
  ~SeedEnv() { log::remove_sink(sink_); }

  App& app() { return app_.app(); }
  Result<json> invoke(const std::string& name, json args = json::object()) { return app_.invoke(name, std::move(args)); }
  const AppPaths& paths() { return app_.app().paths(); }
  fs::path resources() { return paths().resources; }
  fs::path asset_bibles() {
    auto p = paths().app_data / "assets" / "bibles";
    fs::create_directories(p);
    return p;
  }

  // Ships a file among the resource Bibles.
  void ship(const fs::path& src, const std::string& name) {
    fs::create_directories(resources() / "bibles");
    fs::copy_file(src, resources() / "bibles" / name, fs::copy_options::overwrite_existing);
  }
  void ship_text(const std::string& name, const std::string& text) {
    fs::create_directories(resources() / "bibles");
    // The temporary stream closes at the end of the statement, so the text is on disk on return;
    // an existing file of that name is replaced.
    std::ofstream(resources() / "bibles" / name) << text;
  }
  void ship_seed_db(const fs::path& src = kSeedDb) {
    fs::create_directories(resources() / "assets");
    fs::copy_file(src, resources() / "assets" / "kivo.db", fs::copy_options::overwrite_existing);
  }

  // What the set-up hook does before the seed starts.
  db::Db open() {
    // An error becomes an exception, so a test never continues without a database.
    auto db = db::open_database(paths());
    if (!db) throw std::runtime_error(db.error());
    return std::move(*db);
  }

  std::vector<Event> events() {
    std::lock_guard lk(mu_);
    return events_;
  }
  std::vector<Event> events_named(const std::string& name) {
    std::vector<Event> out;
    for (auto& e : events())
      if (e.name == name) out.push_back(e);
    return out;
  }
  std::vector<std::string> logs() {
    std::lock_guard lk(mu_);
    return logs_;
  }
  bool logged(std::string_view part) {
    for (auto& l : logs())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (auto& l : logs())
      if (l.starts_with("WARN")) out.push_back(l);
    return out;
  }
  void clear() {
    std::lock_guard lk(mu_);
    events_.clear();
    logs_.clear();
  }

 private:
  TestApp app_;
  std::mutex mu_;
  std::vector<Event> events_;
  std::vector<std::string> logs_;
  std::uint64_t sink_ = 0;
};

// A query without a value gives -1, which no COUNT(*) can return, so a failed query cannot pass
// for an expected 0.
inline std::int64_t count(db::Db& db, const std::string& sql) { return db.scalar_i64(sql).value_or(-1); }
inline std::int64_t kjv_count(db::Db& db) { return count(db, "SELECT COUNT(*) FROM bible_verses WHERE version = 'KJV'"); }

}  // namespace kivo::test
