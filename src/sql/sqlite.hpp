#pragma once
// Thin RAII layer over SQLite. Errors throw DbError carrying SQLite's own
// message, which command bodies pass on unchanged.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kivo::db {

class DbError : public std::runtime_error {
 public:
  DbError(std::string message, int code = 0) : std::runtime_error(std::move(message)), code_(code) {}
  int code() const { return code_; }
  // The database file could not be opened (its folder missing, no access).
  bool cant_open() const;

 private:
  int code_;
};

class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  Stmt(Stmt&& o) noexcept : db_(o.db_), s_(o.s_) { o.s_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept;
  ~Stmt();

  // Binding by 1-based index. Each returns *this for chaining.
  Stmt& bind(int i, std::int64_t v);
  Stmt& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
  Stmt& bind(int i, double v);
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, std::nullptr_t);
  Stmt& bind_blob(int i, std::span<const std::uint8_t> v);
  template <class T>
  Stmt& bind(int i, const std::optional<T>& v) {
    if (v) return bind(i, *v);
    return bind(i, nullptr);
  }
  // Binds all values at positions 1..n.
  template <class... A>
  Stmt& bind_all(const A&... a) {
    int i = 1;
    (bind(i++, a), ...);
    return *this;
  }

  // true while a row is available.
  bool step();
  // Runs to completion; returns sqlite3_changes().
  int exec();
  void reset();

  // The storage class of a column's value in the current row.
  enum class Type { integer, real, text, blob, null };
  Type type(int col) const;
  std::string column_name(int col) const;

  // Checked reads: a value of another storage class is a DbError such as
  // "Invalid column type Real at index: 2, name: chapter", never a
  // converted value; an integer outside 32 bits is "Integral value out of
  // range at index: 3, name: verse: 4294967296".
  std::string checked_text(int col) const;
  std::int64_t checked_i64(int col) const;
  std::int32_t checked_i32(int col) const;

  bool is_null(int col) const;
  std::int64_t i64(int col) const;
  int i32(int col) const { return static_cast<int>(i64(col)); }
  double f64(int col) const;
  std::string text(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::optional<std::int64_t> opt_i64(int col) const;
  std::vector<std::uint8_t> blob(int col) const;
  int columns() const;


 private:
  void check(int rc) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* s_ = nullptr;
};

class Db {
 public:
  enum class Mode { read_write_create, read_write, read_only };
  Db() = default;
  explicit Db(const std::filesystem::path& path, Mode mode = Mode::read_write_create);
  Db(Db&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Db& operator=(Db&& o) noexcept;
  ~Db();

  static Db memory();

  bool is_open() const { return db_ != nullptr; }
  void exec(std::string_view sql);  // one or more statements, no results
  Stmt prepare(std::string_view sql);
  std::int64_t last_insert_rowid() const;
  // Rows changed through this connection since it opened.
  std::int64_t total_changes() const;
  int changes() const;
  // Runs sql and returns column 0 of the first row, if any.
  std::optional<std::int64_t> scalar_i64(std::string_view sql);
  std::optional<std::string> scalar_text(std::string_view sql);
  void busy_timeout(int ms);
  // Closing this connection leaves the write-ahead log as it is (no checkpoint into the main
  // file, no removal of the log): for a file that may be damaged and must stay as found.
  void keep_log_on_close(bool keep = true);

  std::string error_message() const;

 private:
  sqlite3* db_ = nullptr;
};

// BEGIN ... COMMIT; rolls back in the destructor unless committed.
class Transaction {
 public:
  explicit Transaction(Db& db, std::string_view begin = "BEGIN IMMEDIATE");
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Db& db_;
  bool done_ = false;
};

}  // namespace kivo::db
