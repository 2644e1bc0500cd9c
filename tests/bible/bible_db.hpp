#pragma once
// Test databases: a TestApp whose shared DatabaseState is a real kivo.db with
// the program's schema, optionally holding the shipped King James text.
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "bible/commands.hpp"
#include "bible/importer.hpp"
#include "core/database_state.hpp"
#include "db/database.hpp"
#include "support/test_app.hpp"

namespace kivo::test {

inline const std::filesystem::path kKjvFile = KIVO_SOURCE_DIR "/resources/bibles/KJV.json";

// A kivo.db holding the KJV, built once per test process and copied for each test.
inline const std::filesystem::path& kjv_template() {
  static TempDir dir;
  static std::filesystem::path file = [] {
    AppPaths p;
    p.app_data = dir.path();
    auto db = db::open_database(p);
    if (!db) throw std::runtime_error(db.error());
    auto n = bible::import_bible_file(*db, {"KJV", "King James Version (KJV)", "KJV.json"}, kKjvFile);
    if (!n) throw std::runtime_error(n.error());
    db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return db::database_path(p);
  }();
  return file;
}

class BibleApp {
 public:
  explicit BibleApp(bool with_kjv = true) {
    if (with_kjv) std::filesystem::copy_file(kjv_template(), db::database_path(app_.app().paths()));
    auto state = db::open_database_state(app_.app().paths());
    if (!state) throw std::runtime_error(state.error());
    state_ = *state;
    app_.app().manage(state_);
    app_.dispatcher().add(bible_commands());
  }

  Result<json> invoke(const std::string& name, json args = json::object()) { return app_.invoke(name, std::move(args)); }
  TestApp& test_app() { return app_; }
  App& app() { return app_.app(); }
  DatabaseState& state() { return *state_; }
  db::Db& db() { return state_->conn; }

 private:
  TestApp app_;
  std::shared_ptr<DatabaseState> state_;
};

}  // namespace kivo::test
