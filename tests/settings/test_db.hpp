#pragma once
// Opens a real database file in the test app's data folder and registers it.
#include <memory>

#include "app/commands.hpp"
#include "core/database_state.hpp"
#include "support/test_app.hpp"

namespace kivo::test {

// A test app with every command registered.
struct CommandApp : TestApp {
  CommandApp() { register_all_commands(dispatcher()); }
};

inline std::shared_ptr<DatabaseState> open_test_database(TestApp& t) {
  auto file = t.app().paths().app_data / "kivo.db";
  db::Db conn(file);
  conn.exec("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)");
  auto state = std::make_shared<DatabaseState>(std::move(conn), file);
  t.app().manage(state);
  return state;
}

}  // namespace kivo::test
