// Presentations, their slides and bookmarks as opaque (id, data) text rows.
// Slides share the presentations table: a slide's id is its presentation's id,
// "_" and a slide key.
#include <fmt/format.h>

#include "core/database_state.hpp"
#include "db/database.hpp"
#include "library/handlers.hpp"
#include "sql/sqlite.hpp"

namespace kivo::library {

namespace {

struct RecordTable {
  const char* insert;
  const char* select_one;
  const char* select_ids;
  const char* select_data;
  const char* remove;
};

constexpr RecordTable kPresentations{
    "INSERT OR REPLACE INTO presentations (id, data) VALUES (?1, ?2)",
    "SELECT data FROM presentations WHERE id = ?",
    "SELECT id FROM presentations",
    "SELECT data FROM presentations",
    "DELETE FROM presentations WHERE id = ?",
};

constexpr RecordTable kBookmarks{
    "INSERT OR REPLACE INTO bookmarks (id, data) VALUES (?1, ?2)",
    "SELECT data FROM bookmarks WHERE id = ?",
    "SELECT id FROM bookmarks",
    "SELECT data FROM bookmarks",
    "DELETE FROM bookmarks WHERE id = ?",
};

// The rows of one presentation's slides: ids that begin with the presentation
// id and "_". As a range of the primary key (every id with that prefix sorts
// from "<id>_" up to, not including, "<id>`"), so the id is never a pattern.
constexpr const char* kSlidesData = "SELECT data FROM presentations WHERE id >= ?1 AND id < ?2";
constexpr const char* kSlidesDelete = "DELETE FROM presentations WHERE id >= ?1 AND id < ?2";

void bind_slide_range(db::Stmt& st, const std::string& presentation_id) {
  st.bind(1, presentation_id + "_");
  st.bind(2, presentation_id + "`");
}

// Column 0 as text; any other stored type is an error, never an empty text.
std::string text_at0(const db::Stmt& st) { return st.checked_text(0); }

json text_list(db::Stmt& st) {
  json out = json::array();
  while (st.step()) out.push_back(text_at0(st));
  return out;
}

Result<json> save(Call& c, const RecordTable& t) {
  auto id = c.text("filename");
  auto content = c.text("content");
  auto g = c.state().lock();
  auto st = g->prepare(t.insert);
  st.bind_all(id, content);
  st.exec();
  return nullptr;
}

Result<json> read(Call& c, const RecordTable& t) {
  auto id = c.text("filename");
  auto g = c.state().lock();
  auto st = g->prepare(t.select_one);
  st.bind(1, id);
  if (!st.step()) return nullptr;
  return text_at0(st);
}

Result<json> list(Call& c, const char* sql) {
  auto g = c.state().lock();
  auto st = g->prepare(sql);
  return text_list(st);
}

Result<json> remove(Call& c, const RecordTable& t) {
  auto id = c.text("filename");
  auto g = c.state().lock();
  auto st = g->prepare(t.remove);
  st.bind(1, id);
  st.exec();
  return nullptr;
}

struct SlideRow {
  std::string id, data;
};

// Every element must name its row; content may be left out (empty text).
Result<std::vector<SlideRow>> batch_rows(const json& items) {
  std::vector<SlideRow> rows;
  rows.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const json& item = items[i];
    const json* name = item.is_object() && item.contains("filename") ? &item["filename"] : nullptr;
    if (!name || !name->is_string() || name->get_ref<const std::string&>().empty())
      return fail(fmt::format("Slide batch item {} has no file name; nothing was saved", i));
    std::string data;
    if (auto it = item.find("content"); it != item.end() && !it->is_null()) {
      if (!it->is_string())
        return fail(fmt::format("Slide batch item {} has content that is not text; nothing was saved", i));
      data = it->get<std::string>();
    }
    rows.push_back({name->get<std::string>(), std::move(data)});
  }
  return rows;
}

void write_batch(db::Db& conn, const std::vector<SlideRow>& rows) {
  db::Transaction tx(conn, "BEGIN IMMEDIATE");
  auto st = conn.prepare(kPresentations.insert);
  for (const auto& row : rows) {
    st.bind_all(row.id, row.data);
    st.exec();
    st.reset();
  }
  tx.commit();
}

}  // namespace

Result<json> presentation_save(Call& c) { return save(c, kPresentations); }
Result<json> presentation_read(Call& c) { return read(c, kPresentations); }
Result<json> presentation_list(Call& c) { return list(c, kPresentations.select_ids); }
Result<json> presentation_get_all(Call& c) { return list(c, kPresentations.select_data); }

// The presentation's row and its slides go together.
Result<json> presentation_delete(Call& c) {
  auto id = c.text("filename");
  auto g = c.state().lock();
  db::Transaction tx(g.db(), "BEGIN IMMEDIATE");
  auto slides = g->prepare(kSlidesDelete);
  bind_slide_range(slides, id);
  slides.exec();
  auto row = g->prepare(kPresentations.remove);
  row.bind(1, id);
  row.exec();
  tx.commit();
  return nullptr;
}

Result<json> slide_read(Call& c) { return read(c, kPresentations); }
Result<json> slide_delete(Call& c) { return remove(c, kPresentations); }

Result<json> slide_get_all_for(Call& c) {
  auto id = c.text("presentationId");
  auto g = c.state().lock();
  auto st = g->prepare(kSlidesData);
  bind_slide_range(st, id);
  return text_list(st);
}

// All rows or none. On a worker: with a connection of its own (WAL) the
// shared one stays free for the page's other commands meanwhile.
Result<json> slide_save_batch(Call& c) {
  auto items = c.value("items");
  if (!items.is_array())
    throw ArgError(fmt::format("invalid args `items` for command `{}`: invalid type: {}, expected a sequence",
                               c.command(), describe_json(items)));
  auto rows = batch_rows(items);
  if (!rows) return fail(rows.error());
  items = json();
  auto& state = c.state();
  if (rows->empty()) return nullptr;
  if (!state.path.empty()) {
    auto conn = db::connect(state.path);
    write_batch(conn, *rows);
  } else {
    auto g = state.lock();
    write_batch(g.db(), *rows);
  }
  return nullptr;
}

Result<json> bookmark_save(Call& c) { return save(c, kBookmarks); }
Result<json> bookmark_read(Call& c) { return read(c, kBookmarks); }
Result<json> bookmark_list(Call& c) { return list(c, kBookmarks.select_ids); }
Result<json> bookmark_get_all(Call& c) { return list(c, kBookmarks.select_data); }
Result<json> bookmark_delete(Call& c) { return remove(c, kBookmarks); }

}  // namespace kivo::library
