#pragma once
// Test helpers: an app with every command registered, and the real database
// (file, connection settings and schema) opened in its data folder.
#include <memory>

#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "core/database_state.hpp"
#include "db/database.hpp"
#include "support/test_app.hpp"

namespace kivo::test {

struct CommandApp : TestApp {
  CommandApp() { register_all_commands(dispatcher()); }
};

inline std::shared_ptr<DatabaseState> open_test_database(TestApp& t) {
  auto state = db::open_database_state(t.app().paths());
  if (!state) {
    ADD_FAILURE() << "opening the database failed: " << state.error();
    return nullptr;
  }
  t.app().manage(*state);
  return *state;
}

}  // namespace kivo::test
