#pragma once
// The one shared state registered with the application: a lock around the
// single SQLite connection. Every database command takes it for the duration
// of its statements.
#include <filesystem>
#include <mutex>

#include "sql/sqlite.hpp"

namespace kivo {

struct DatabaseState {
  explicit DatabaseState(db::Db connection, std::filesystem::path file = {})
      : conn(std::move(connection)), path(std::move(file)) {}

  // Holds the lock while alive; use ->/.db() to reach the connection.
  class Guard {
   public:
    explicit Guard(DatabaseState& s) : lock_(s.mu), db_(s.conn) {}
    db::Db& db() { return db_; }
    db::Db* operator->() { return &db_; }

   private:
    std::unique_lock<std::mutex> lock_;
    db::Db& db_;
  };

  Guard lock() { return Guard(*this); }

  std::mutex mu;
  db::Db conn;
  std::filesystem::path path;  // the database file, for opening extra connections (bulk work)
};

}  // namespace kivo
