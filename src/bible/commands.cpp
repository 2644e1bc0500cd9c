#include "bible/commands.hpp"

#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <memory>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "bible/importer.hpp"
#include "bible/json_reader.hpp"
#include "bible/records.hpp"
#include "core/app.hpp"
#include "core/database_state.hpp"
#if __has_include("platform/picked_paths.hpp")
#include "platform/picked_paths.hpp"
#endif
#include "db/database.hpp"
#include "platform/atomic_file.hpp"
#include "platform/library_paths.hpp"
#include "platform/confine.hpp"
#include "sql/sqlite.hpp"

namespace kivo {

namespace fs = std::filesystem;

namespace bible {

std::string fts_phrase(std::string_view query) {
  std::string out;
  out.reserve(query.size() + 2);
  out += '"';
  for (char c : query) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

namespace {

std::string col_text(const db::Stmt& st, int col) { return st.checked_text(col); }
std::int64_t col_i64(const db::Stmt& st, int col) { return st.checked_i64(col); }
std::int32_t col_i32(const db::Stmt& st, int col) { return st.checked_i32(col); }

// A BibleVerse from a row selected as id, version, book, chapter, verse, text, translation, end_verse.
json verse_record(const db::Stmt& st) {
  json j;
  j["id"] = col_text(st, 0);
  j["version"] = col_text(st, 1);
  j["book"] = col_text(st, 2);
  j["chapter"] = col_i32(st, 3);
  j["verse"] = col_i32(st, 4);
  j["text"] = col_text(st, 5);
  j["translation"] = col_text(st, 6);
  if (!st.is_null(7)) j["verseEnd"] = col_i32(st, 7);
  return j;
}

json verse_list(db::Stmt& st) {
  json out = json::array();
  while (st.step()) out.push_back(verse_record(st));
  return out;
}

constexpr const char* kVerseColumns = "id, version, book, chapter, verse, text, translation, end_verse";

[[noreturn]] void arg_error(std::string_view key, std::string_view command, std::string_view message) {
  throw ArgError(fmt::format("invalid args `{}` for command `{}`: {}", key, command, message));
}

// ---- versions and books ----

Result<json> get_versions(Call& c) {
  auto g = c.state().lock();
  auto st = g->prepare("SELECT id, name, filename, is_default, timestamp, book_count FROM bible_versions");
  json out = json::array();
  while (st.step()) {
    json j;
    j["id"] = col_text(st, 0);
    j["name"] = col_text(st, 1);
    j["filename"] = col_text(st, 2);
    j["isDefault"] = col_i32(st, 3) == 1;
    j["timestamp"] = col_i64(st, 4);
    j["bookCount"] = col_i32(st, 5);
    out.push_back(std::move(j));
  }
  return out;
}

Result<json> set_default(Call& c) {
  auto id = c.text("id");
  auto g = c.state().lock();
  db::Transaction tx(g.db(), "BEGIN IMMEDIATE");
  auto check = g->prepare("SELECT 1 FROM bible_versions WHERE id = ?");
  check.bind(1, id);
  if (!check.step()) return fail(fmt::format("Bible version '{}' is not installed.", id));
  check = db::Stmt();
  g->exec("UPDATE bible_versions SET is_default = 0");
  auto st = g->prepare("UPDATE bible_versions SET is_default = 1 WHERE id = ?");
  st.bind(1, id);
  st.exec();
  tx.commit();
  return nullptr;
}

Result<json> get_books(Call& c) {
  auto version = c.text("version");
  auto g = c.state().lock();
  auto st = g->prepare("SELECT DISTINCT book FROM bible_verses WHERE version = ?");
  st.bind(1, version);
  json out = json::array();
  while (st.step()) out.push_back(col_text(st, 0));
  return out;
}

Result<json> get_chapters(Call& c) {
  auto version = c.text("version");
  auto book = c.text("book");
  auto g = c.state().lock();
  auto st = g->prepare(
      "SELECT DISTINCT chapter FROM bible_verses WHERE version = ? AND book = ? ORDER BY chapter ASC");
  st.bind_all(version, book);
  json out = json::array();
  while (st.step()) out.push_back(col_i32(st, 0));
  return out;
}

Result<json> get_verses(Call& c) {
  auto version = c.text("version");
  auto book = c.text("book");
  auto chapter = c.i32("chapter");
  auto g = c.state().lock();
  auto st = g->prepare(fmt::format(
      "SELECT {} FROM bible_verses WHERE version = ? AND book = ? AND chapter = ? ORDER BY verse ASC", kVerseColumns));
  st.bind_all(version, book, chapter);
  return verse_list(st);
}

Result<json> get_all_verses(Call& c) {
  auto version = c.text("version");
  auto g = c.state().lock();
  auto st = g->prepare(fmt::format("SELECT {} FROM bible_verses WHERE version = ?", kVerseColumns));
  st.bind(1, version);
  return verse_list(st);
}

}  // namespace

// The search lets the full-text index lead: the join is written so that SQLite
// walks the phrase's matches and looks each row up by rowid, instead of
// probing the index once per verse of the version. The matches are limited to
// the rowid span of the version's rows (all of them lie in it, so the result
// is the same), so a frequent phrase does not walk the other versions' matches.
const char* const kSearchSql =
    "SELECT v.id, v.version, v.book, v.chapter, v.verse, v.text, v.translation, v.end_verse "
    "FROM bible_verses_fts f CROSS JOIN bible_verses v ON v.rowid = f.rowid "
    "WHERE f.text MATCH ?1 AND f.rowid >= ?3 AND f.rowid <= ?4 AND v.version = ?2 LIMIT 50";
const char* const kVersionSpanSql = "SELECT min(rowid), max(rowid) FROM bible_verses WHERE version = ?";

namespace {

// Finding a span reads every index entry of the version (some milliseconds
// for a whole Bible), so spans are remembered while the database stays
// unchanged: nothing written through this connection (its change counter) and
// nothing committed by another one (PRAGMA data_version), on the same shared
// state. Any write forgets them all, so an answer never differs from a fresh
// lookup.
class SpanMemo {
 public:
  std::optional<std::pair<std::int64_t, std::int64_t>> span(const std::shared_ptr<DatabaseState>& owner,
                                                             db::Db& conn, std::string_view version) {
    std::lock_guard lk(mu_);
    auto stamp = std::make_pair(conn.total_changes(),
                                conn.scalar_i64("PRAGMA data_version").value_or(-1));
    bool same_owner = owner && !owner_.expired() && !owner_.owner_before(owner) && !owner.owner_before(owner_);
    if (!same_owner || stamp != stamp_) {
      spans_.clear();
      owner_ = owner;
      stamp_ = stamp;
    }
    if (!owner) spans_.clear();
    auto it = spans_.find(std::string(version));
    if (it != spans_.end()) return it->second;
    auto st = conn.prepare(kVersionSpanSql);
    st.bind(1, version);
    std::optional<std::pair<std::int64_t, std::int64_t>> found;
    if (st.step() && !st.is_null(0)) found = std::make_pair(st.i64(0), st.i64(1));
    if (owner) spans_.emplace(std::string(version), found);
    return found;
  }

 private:
  std::mutex mu_;
  std::weak_ptr<DatabaseState> owner_;
  std::pair<std::int64_t, std::int64_t> stamp_{-1, -1};
  std::map<std::string, std::optional<std::pair<std::int64_t, std::int64_t>>, std::less<>> spans_;
};

SpanMemo& span_memo() {
  static SpanMemo memo;
  return memo;
}

}  // namespace

json search(const std::shared_ptr<DatabaseState>& owner, db::Db& conn, std::string_view query,
            std::string_view version) {
  auto span = span_memo().span(owner, conn, version);
  if (!span) return json::array();
  auto st = conn.prepare(kSearchSql);
  st.bind(1, fts_phrase(query));
  st.bind(2, version);
  st.bind(3, span->first);
  st.bind(4, span->second);
  return verse_list(st);
}

namespace {

Result<json> search_cmd(Call& c) {
  auto query = c.text("query");
  auto version = c.text("version");
  auto owner = c.app().try_state<DatabaseState>();
  auto g = c.state().lock();
  return search(owner, g.db(), query, version);
}

// ---- navigation ----

Result<json> neighbour(Call& c, bool next) {
  auto id = c.text("id");
  auto g = c.state().lock();
  auto pos = g->prepare("SELECT version, book, chapter, verse FROM bible_verses WHERE id = ?");
  pos.bind(1, id);
  if (!pos.step()) return nullptr;
  auto version = col_text(pos, 0);
  auto book = col_text(pos, 1);
  auto chapter = col_i64(pos, 2);
  auto verse = col_i64(pos, 3);
  pos = db::Stmt();
  auto same = g->prepare(next ? "SELECT id FROM bible_verses WHERE version = ? AND book = ? AND chapter = ? AND "
                                "verse > ? ORDER BY verse ASC LIMIT 1"
                              : "SELECT id FROM bible_verses WHERE version = ? AND book = ? AND chapter = ? AND "
                                "verse < ? ORDER BY verse DESC LIMIT 1");
  same.bind_all(version, book, chapter, verse);
  if (same.step()) return col_text(same, 0);
  auto other = g->prepare(next ? "SELECT id FROM bible_verses WHERE version = ? AND book = ? AND chapter > ? "
                                 "ORDER BY chapter ASC, verse ASC LIMIT 1"
                               : "SELECT id FROM bible_verses WHERE version = ? AND book = ? AND chapter < ? "
                                 "ORDER BY chapter DESC, verse DESC LIMIT 1");
  other.bind_all(version, book, chapter);
  if (other.step()) return col_text(other, 0);
  return nullptr;
}

Result<json> verse_by_id(Call& c) {
  auto id = c.text("id");
  auto g = c.state().lock();
  auto st = g->prepare(fmt::format("SELECT {} FROM bible_verses WHERE id = ?", kVerseColumns));
  st.bind(1, id);
  if (!st.step()) return nullptr;
  return verse_record(st);
}

Result<json> verse_specific(Call& c) {
  auto version = c.text("version");
  auto book = c.text("book");
  auto chapter = c.i32("chapter");
  auto verse = c.i32("verse");
  auto g = c.state().lock();
  auto st = g->prepare(fmt::format(
      "SELECT {} FROM bible_verses WHERE version = ? AND book = ? AND chapter = ? AND verse = ?", kVerseColumns));
  st.bind_all(version, book, chapter, verse);
  if (st.step()) return verse_record(st);
  // A verse inside a stored range (verse 2 of a row holding 1-3) is found by its range row.
  auto range = g->prepare(fmt::format(
      "SELECT {} FROM bible_verses WHERE version = ? AND book = ? AND chapter = ? AND verse < ? AND end_verse >= ? "
      "ORDER BY verse DESC LIMIT 1",
      kVerseColumns));
  range.bind_all(version, book, chapter, verse, verse);
  if (range.step()) return verse_record(range);
  return nullptr;
}

// ---- import, removal, save ----

// Every verse of an import is the imported version's own: it names that
// version, and its id is not a verse of another version already stored (an
// upsert by id would move that verse out of its own version).
Result<void> write_import(db::Db& conn, const std::string& id, const std::string& name, const std::string& filename,
                          std::int64_t timestamp, std::int32_t book_count, const std::vector<BibleVerseInput>& verses) {
  for (const auto& v : verses)
    if (v.version != id)
      return fail(fmt::format("The verse {} names the version {}, not {}: an import holds only its own version's verses",
                              platform::shown(v.id), platform::shown(v.version), platform::shown(id)));
  db::Transaction tx(conn, "BEGIN IMMEDIATE");
  auto owner = conn.prepare("SELECT version FROM bible_verses WHERE id = ?");
  for (const auto& v : verses) {
    owner.bind(1, v.id);
    if (owner.step()) {
      if (auto other = col_text(owner, 0); other != id)
        return fail(fmt::format("The verse {} belongs to the installed version {}: an import of {} may not change it",
                                platform::shown(v.id), platform::shown(other), platform::shown(id)));
    }
    owner.reset();
  }
  owner = db::Stmt();
  auto row = conn.prepare(
      "INSERT OR REPLACE INTO bible_versions (id, name, filename, is_default, timestamp, book_count) "
      "VALUES (?, ?, ?, ?, ?, ?)");
  row.bind_all(id, name, filename, 0, timestamp, book_count);
  row.exec();
  // An upsert keeps the full-text index exact when a listed id already exists.
  auto ins = conn.prepare(
      "INSERT INTO bible_verses (id, version, book, chapter, verse, text, translation) VALUES (?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET version = excluded.version, book = excluded.book, chapter = excluded.chapter, "
      "verse = excluded.verse, text = excluded.text, translation = excluded.translation, end_verse = NULL");
  for (const auto& v : verses) {
    if (!is_verse_number(v.chapter) || !is_verse_number(v.verse)) continue;
    ins.bind_all(v.id, v.version, v.book, v.chapter, v.verse, v.text, v.translation);
    ins.exec();
    ins.reset();
  }
  tx.commit();
  return {};
}

// Runs on a worker: a whole Bible takes a while, and with a connection of its
// own (WAL) the page's other commands keep answering meanwhile.
Result<json> import_verses(Call& c) {
  auto id = c.text("id");
  auto name = c.text("name");
  auto filename = c.text("filename");
  auto timestamp = c.i64("timestamp");
  auto book_count = c.i32("bookCount");
  auto verses = read_verse_inputs(c.json_text("verses"));
  if (!verses) arg_error("verses", c.command(), verses.error().message);
  // The shipped versions come back only through their own restore from the seed database.
  if (is_shipped_version(id))
    return fail(fmt::format("{} is a version shipped with the program and is not replaced by an import: "
                            "import it under another name",
                            platform::shown(id)));

  auto& state = c.state();
  Result<void> written;
  if (!state.path.empty()) {
    auto conn = db::connect(state.path);
    written = write_import(conn, id, name, filename, timestamp, book_count, *verses);
  } else {
    auto g = state.lock();
    written = write_import(g.db(), id, name, filename, timestamp, book_count, *verses);
  }
  if (!written) return fail(written.error());
  return nullptr;
}

// The shipped versions stay, as with the uninstall; the deletes run on a
// connection of their own, off the window thread.
Result<json> remove_version(Call& c) {
  auto id = c.text("id");
  if (is_core_version(id)) return fail("Core system Bibles cannot be uninstalled.");
  db::with_bulk_connection(c.state(), [&](db::Db& conn) {
    db::Transaction tx(conn, "BEGIN IMMEDIATE");
    conn.prepare("DELETE FROM bible_verses WHERE version = ?").bind_all(id).exec();
    conn.prepare("DELETE FROM bible_versions WHERE id = ?").bind_all(id).exec();
    tx.commit();
  });
  return nullptr;
}

// A plain name with no drive or stream part either.
bool plain_file_name(std::string_view name) {
  return platform::is_plain_file_name(name) && name.find(':') == std::string_view::npos;
}

// A page may name a source file only when the operator chose it in a file dialog in this run.
bool source_allowed(App& app, const fs::path& source) {
#if __has_include("platform/picked_paths.hpp")
  return picked_paths(app).allows(source);
#else
  (void)app;
  (void)source;
  return false;
#endif
}

std::string os_error(const std::error_code& ec) { return fmt::format("{} (os error {})", ec.message(), ec.value()); }

struct SavePayload {
  std::string filename;
  std::optional<std::string> source_path;
  std::optional<std::vector<std::uint8_t>> buffer;
};

Result<json> save_file(Call& c) {
  auto record = c.record("payload");
  const SavePayload p{record.text("filename"), record.opt_text("source_path"), record.opt_bytes("buffer")};
  if (!plain_file_name(p.filename)) {
    return fail(fmt::format("Invalid file name '{}': it must be a plain file name inside the Bibles folder",
                            p.filename));
  }
  fs::path folder = platform::library_paths(c.app()).bibles;
  fs::path target = folder / p.filename;
  if (!p.source_path && !p.buffer) return fail("Either sourcePath or buffer must be provided");
  std::error_code ec;
  if (p.source_path) {
    // Allowed first, then present: a page must not learn from the answer
    // whether some file outside its reach exists.
    fs::path source(*p.source_path);
    if (!source_allowed(c.app(), source)) {
      return fail(fmt::format("Source not allowed: {} was not chosen in a file dialog", *p.source_path));
    }
    auto st = fs::status(source, ec);
    if (ec || !fs::exists(st)) return fail("Source not found: " + *p.source_path);
  }
  if (!fs::is_directory(folder, ec)) {
    return fail(os_error(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  // Written beside the target and renamed over it, so a failed write leaves an old file whole.
  auto written = p.source_path ? platform::copy_file_atomic(*p.source_path, target)
                                      : platform::write_file_atomic(target, *p.buffer);
  if (!written) return fail(written.error());
  return target.string();
}

}  // namespace
}  // namespace bible

std::vector<CommandDef> bible_commands() {
  using namespace bible;
  using A = ArgType;
  const TypeSpec none{A::null}, text{A::text}, maybe_text{A::text, true};
  // A verse as verse_record writes it.
  const ArgList verse = {{"id", A::text},     {"version", A::text},     {"book", A::text},
                         {"chapter", A::i32}, {"verse", A::i32},        {"text", A::text},
                         {"translation", A::text}, {"verseEnd", A::i32, false}};
  const TypeSpec verses{A::list, false, verse}, maybe_verse{A::record, true, verse};
  const TypeSpec versions{A::list,
                          false,
                          {{"id", A::text},
                           {"name", A::text},
                           {"filename", A::text},
                           {"isDefault", A::boolean},
                           {"timestamp", A::i64},
                           {"bookCount", A::i32}}};
  return {
      {"bible_get_versions", Kind::window_thread, get_versions, ArgList{}, versions},
      {"bible_set_default", Kind::window_thread, set_default, ArgList{{"id", A::text}}, none},
      {"bible_get_books", Kind::window_thread, get_books, ArgList{{"version", A::text}}, TypeSpec{A::text_list}},
      {"bible_get_chapters", Kind::window_thread, get_chapters, ArgList{{"version", A::text}, {"book", A::text}}},
      {"bible_get_verses", Kind::window_thread, get_verses,
       ArgList{{"version", A::text}, {"book", A::text}, {"chapter", A::i32}}, verses},
      {"bible_get_all_verses", Kind::window_thread, get_all_verses, ArgList{{"version", A::text}}, verses},
      {"bible_search", Kind::window_thread, search_cmd, ArgList{{"query", A::text}, {"version", A::text}}, verses},
      {"bible_get_next_verse", Kind::window_thread, [](Call& c) { return neighbour(c, true); },
       ArgList{{"id", A::text}}, maybe_text},
      {"bible_get_previous_verse", Kind::window_thread, [](Call& c) { return neighbour(c, false); },
       ArgList{{"id", A::text}}, maybe_text},
      {"bible_get_verse_by_id", Kind::window_thread, verse_by_id, ArgList{{"id", A::text}}, maybe_verse},
      {"bible_get_verse_specific", Kind::window_thread, verse_specific,
       ArgList{{"version", A::text}, {"book", A::text}, {"chapter", A::i32}, {"verse", A::i32}}, maybe_verse},
      {"bible_import_verses", Kind::async_task, import_verses,
       // One version: a whole Bible of verses, read from its text one verse at a time (the King
       // James one is about 8 MiB of it; a study Bible with its notes several times that).
       ArgList{{"id", A::text, true, "", {}, 256},
               {"name", A::text, true, "", {}, 4096},
               {"filename", A::text, true, "", {}, 4096},
               {"timestamp", A::i64},
               {"bookCount", A::i32},
               {.key = "verses", .type = A::value, .max = kMaxImportText, .as_text = true}},
       none},
      {"bible_remove_version", Kind::async_task, remove_version, ArgList{{"id", A::text}}, none},
      {"bible_save_file", Kind::window_thread, save_file,
       ArgList{{"payload",
                A::record,
                true,
                "",
                {{"source_path", A::text, false, "sourcePath"}, {"buffer", A::bytes, false}, {"filename", A::text}}}},
       text},
  };
}

}  // namespace kivo
