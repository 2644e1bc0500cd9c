/*
 * Owns SQLite connections and prepared statements, and turns failing result codes into DbError. A
 * Db opens the connection and prepares a Stmt, whose parameters are bound from index 1 before
 * step() moves through the rows, and whose columns are read from index 0 while a row is current.
 * Each prepared Stmt also keeps the raw connection handle, which it needs for error messages.
 * Transaction brackets work on a Db it only refers to, so that Db must outlive it.
 */
#include "sql/sqlite.hpp"

#include <limits>

#include <sqlite3.h>

namespace kivo::db {

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    if (s_) sqlite3_finalize(s_);
    db_ = o.db_;
    s_ = o.s_;
    // Ownership rests on s_ alone: the source keeps its db_, but with a null s_ its destructor
    // finalizes nothing.
    o.s_ = nullptr;
  }
  return *this;
}

Stmt::~Stmt() {
  if (s_) sqlite3_finalize(s_);
}

void Stmt::check(int rc) const {
  if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db_), rc);
}

Stmt& Stmt::bind(int i, std::int64_t v) {
  check(sqlite3_bind_int64(s_, i, v));
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  check(sqlite3_bind_double(s_, i, v));
  return *this;
}
Stmt& Stmt::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so a view of a temporary may be
  // bound. A view whose data() is null binds NULL, not empty text.
  check(sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Stmt& Stmt::bind(int i, std::nullptr_t) {
  check(sqlite3_bind_null(s_, i));
  return *this;
}
Stmt& Stmt::bind_blob(int i, std::span<const std::uint8_t> v) {
  check(sqlite3_bind_blob64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT));
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is copied first because later calls on the connection may overwrite it; the reset
  // then lets the statement run again.
  std::string msg = sqlite3_errmsg(db_);
  sqlite3_reset(s_);
  throw DbError(msg, rc);
}

// Result rows are discarded. The count is that of the connection's latest INSERT, UPDATE or
// DELETE, so a statement of another kind returns an older count. Bindings survive, unlike after
// reset().
int Stmt::exec() {
  while (step()) {
  }
  int n = sqlite3_changes(db_);
  sqlite3_reset(s_);
  return n;
}

void Stmt::reset() {
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
}

// Extended codes hold the primary code in their low byte: 526 & 0xff is 14, SQLITE_CANTOPEN.
bool DbError::cant_open() const { return (code_ & 0xff) == SQLITE_CANTOPEN; }

Stmt::Type Stmt::type(int col) const {
  switch (sqlite3_column_type(s_, col)) {
    case SQLITE_INTEGER: return Type::integer;
    case SQLITE_FLOAT: return Type::real;
    case SQLITE_TEXT: return Type::text;
    case SQLITE_BLOB: return Type::blob;
    default: return Type::null;
  }
}

std::string Stmt::column_name(int col) const {
  const char* name = sqlite3_column_name(s_, col);
  return name ? name : "";
}

namespace {

const char* type_name(Stmt::Type t) {
  switch (t) {
    case Stmt::Type::integer: return "Integer";
    case Stmt::Type::real: return "Real";
    case Stmt::Type::text: return "Text";
    case Stmt::Type::blob: return "Blob";
    case Stmt::Type::null: return "Null";
  }
  return "Null";
}

[[noreturn]] void bad_column(const Stmt& st, int col) {
  throw DbError("Invalid column type " + std::string(type_name(st.type(col))) + " at index: " + std::to_string(col) +
                ", name: " + st.column_name(col));
}

}  // namespace

std::string Stmt::checked_text(int col) const {
  if (type(col) != Type::text) bad_column(*this, col);
  return text(col);
}

std::int64_t Stmt::checked_i64(int col) const {
  if (type(col) != Type::integer) bad_column(*this, col);
  return i64(col);
}

// 4294967296 throws here, while the unchecked i32() would cut it down to 0.
std::int32_t Stmt::checked_i32(int col) const {
  const std::int64_t v = checked_i64(col);
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    throw DbError("Integral value out of range at index: " + std::to_string(col) + ", name: " + column_name(col) + ": " +
                  std::to_string(v));
  return static_cast<std::int32_t>(v);
}

bool Stmt::is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
std::int64_t Stmt::i64(int col) const { return sqlite3_column_int64(s_, col); }
double Stmt::f64(int col) const { return sqlite3_column_double(s_, col); }
std::string Stmt::text(int col) const {
  // The text must be fetched before its byte count, since fetching may convert the value and
  // change its length. Using the count keeps embedded NULs.
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  if (!p) return {};
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col)));
}
std::optional<std::string> Stmt::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}
std::optional<std::int64_t> Stmt::opt_i64(int col) const {
  if (is_null(col)) return std::nullopt;
  return i64(col);
}
std::vector<std::uint8_t> Stmt::blob(int col) const {
  auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s_, col));
  auto n = sqlite3_column_bytes(s_, col);
  // A zero-length blob also comes back as a null pointer, so it and NULL both give an empty
  // vector.
  if (!p || n <= 0) return {};
  return std::vector<std::uint8_t>(p, p + n);
}
int Stmt::columns() const { return sqlite3_column_count(s_); }

Db::Db(const std::filesystem::path& path, Mode mode) {
  // URI names ("file:...?mode=ro") are taken as such; a plain path is unaffected.
  int flags = SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI;
  switch (mode) {
    case Mode::read_write_create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case Mode::read_write: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::read_only: flags |= SQLITE_OPEN_READONLY; break;
  }
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which owns the message and must be closed, so
    // the text is copied before closing. Without a handle, the message comes from the code alone.
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    throw DbError(msg, rc);
  }
  sqlite3_extended_result_codes(db_, 1);
}

Db Db::memory() { return Db(":memory:"); }

Db& Db::operator=(Db&& o) noexcept {
  if (this != &o) {
    // sqlite3_close_v2 puts off the real close until the last statement is finalized, so a Stmt
    // may be destroyed after its Db.
    if (db_) sqlite3_close_v2(db_);
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

Db::~Db() {
  if (db_) sqlite3_close_v2(db_);
}

void Db::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a view does not promise. Statements ahead of a
  // failing one have already run and are undone only by an enclosing transaction.
  std::string s(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw DbError(msg, rc);
  }
}

// Compiles only the first statement in sql and ignores the rest. Empty or comment-only text
// succeeds with a null statement, and step() then throws.
Stmt Db::prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db_), rc);
  return Stmt(db_, s);
}

std::int64_t Db::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Db::total_changes() const { return sqlite3_total_changes64(db_); }
int Db::changes() const { return sqlite3_changes(db_); }

std::optional<std::int64_t> Db::scalar_i64(std::string_view sql) {
  auto st = prepare(sql);
  // No row and a NULL in column 0 both give nullopt.
  if (!st.step() || st.is_null(0)) return std::nullopt;
  return st.i64(0);
}

std::optional<std::string> Db::scalar_text(std::string_view sql) {
  auto st = prepare(sql);
  if (!st.step() || st.is_null(0)) return std::nullopt;
  return st.text(0);
}

void Db::busy_timeout(int ms) { sqlite3_busy_timeout(db_, ms); }

void Db::keep_log_on_close(bool keep) {
  int rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, keep ? 1 : 0, nullptr);
  if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db_), rc);
}

std::string Db::error_message() const { return db_ ? sqlite3_errmsg(db_) : "database not open"; }

// If BEGIN throws, the object was never constructed, so its destructor sends no ROLLBACK.
Transaction::Transaction(Db& db, std::string_view begin) : db_(db) { db_.exec(begin); }

Transaction::~Transaction() {
  if (!done_) {
    try {
      db_.exec("ROLLBACK");
    } catch (...) {
      // A destructor cannot report it, and nothing is lost: SQLite rolls an open
      // transaction back when the connection closes or the next BEGIN fails loudly.
    }
  }
}

void Transaction::commit() {
  db_.exec("COMMIT");
  // Set only after COMMIT succeeds: when it throws, for instance on a busy database, the
  // destructor still rolls back.
  done_ = true;
}

}  // namespace kivo::db
