#include "bible_cloud/install.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "assets/assets.hpp"
#include "assets/download.hpp"
#include "assets/http.hpp"
#include "bible/importer.hpp"
#include "bible/psalms.hpp"
#include "bible_seed/seed_run.hpp"
#include "bible_seed/services.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"

namespace kivo::bible_cloud {
namespace fs = std::filesystem;

namespace {

constexpr const char* kVerseSql =
    "INSERT OR REPLACE INTO bible_verses (id, version, book, chapter, verse, text, translation, end_verse) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kVersionSql =
    "INSERT OR REPLACE INTO bible_versions (id, name, filename, is_default, timestamp, book_count) "
    "VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kRebuildSql = "INSERT INTO bible_verses_fts(bible_verses_fts) VALUES('rebuild')";
constexpr const char* kDropTriggers =
    "DROP TRIGGER IF EXISTS bible_verses_ai; DROP TRIGGER IF EXISTS bible_verses_ad; "
    "DROP TRIGGER IF EXISTS bible_verses_au;";
constexpr const char* kCreateTriggers =
    "CREATE TRIGGER IF NOT EXISTS bible_verses_ai AFTER INSERT ON bible_verses BEGIN "
    "INSERT INTO bible_verses_fts(rowid, text) VALUES (new.rowid, new.text); END; "
    "CREATE TRIGGER IF NOT EXISTS bible_verses_ad AFTER DELETE ON bible_verses BEGIN "
    "INSERT INTO bible_verses_fts(bible_verses_fts, rowid, text) VALUES('delete', old.rowid, old.text); END; "
    "CREATE TRIGGER IF NOT EXISTS bible_verses_au AFTER UPDATE ON bible_verses BEGIN "
    "INSERT INTO bible_verses_fts(bible_verses_fts, rowid, text) VALUES('delete', old.rowid, old.text); "
    "INSERT INTO bible_verses_fts(rowid, text) VALUES (new.rowid, new.text); END;";

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void emit(App& app, const char* event, const json& payload) {
  try {
    app.events().emit(event, payload);
  } catch (...) {
  }
}

fs::path local_bibles_dir(App& app) {
  fs::path dir = assets::assets_dir(app) / "bibles";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

// A catalogue file name must be a plain name: it becomes a path in the assets folder.
bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return name.find("..") == std::string_view::npos;
}

void write_copy(const fs::path& target, const std::string& body, std::error_code& ec) {
  fs::path tmp = target;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << body;
    out.flush();
    if (!out) {
      ec = std::make_error_code(std::errc::io_error);
      fs::remove(tmp, ec);
      ec = std::make_error_code(std::errc::io_error);
      return;
    }
  }
  fs::rename(tmp, target, ec);
}

Result<bible::BibleFile> read_books(const std::string& body) {
  auto doc = bible::parse_bible_file_bytes(body);
  if (!doc) return fail(doc.error().message);
  return std::move(*doc);
}

}  // namespace

std::size_t import_bible_document(db::Db& db, const CloudBibleItem& item, const bible::BibleFile& file, bool strict,
                                  std::int64_t timestamp_ms) {
  using bible::leading_number;
  std::optional<db::Stmt> st;
  try {
    st = db.prepare(kVerseSql);
  } catch (const db::DbError&) {
    if (strict) throw;
  }
  std::set<std::string> distinct_books;
  std::size_t written = 0;
  for (const auto& [book_key, chapters] : file.books) {
    std::string book = bible::normalize_book_name(book_key);
    distinct_books.insert(book);
    for (const auto& [chapter_key, verses] : chapters) {
      auto chapter = leading_number(chapter_key);
      if (!chapter) continue;
      for (const auto& [verse_key, value] : verses) {
        auto verse = leading_number(verse_key);
        if (!verse) continue;
        std::optional<std::int64_t> end;
        std::string vk = trim(verse_key);
        if (auto dash = vk.find('-'); dash != std::string::npos) {
          auto e = leading_number(vk.substr(dash + 1));
          if (e && *e > *verse) end = e;
        }
        std::string text = trim(value.text());
        if (*verse == 1 && book == "Psalms") text = bible::strip_psalm_superscription(text);
        if (!st) continue;
        std::string id = fmt::format("{}_{}_{}_{}", item.id, book, *chapter, *verse);
        try {
          st->reset();
          st->bind_all(id, item.id, book, *chapter, *verse, text, item.id, end);
          st->exec();
          ++written;
        } catch (const db::DbError&) {
          if (strict) throw;
        }
      }
    }
  }
  try {
    db.prepare(kVersionSql)
        .bind_all(item.id, item.name, item.filename, std::int64_t{0}, timestamp_ms,
                  static_cast<std::int64_t>(distinct_books.size()))
        .exec();
  } catch (const db::DbError&) {
    if (strict) throw;
  }
  return written;
}

Result<std::string> download_version(App& app, DatabaseState& state, const std::string& id) {
  auto catalog = fetch_cloud_catalog(app, state);
  if (!catalog) return fail(catalog.error());
  auto item = find_catalog_item(std::move(*catalog), id);
  if (!item) return fail(fmt::format("Bible version '{}' not found in cloud catalog.", id));
  if (!plain_file_name(item->filename))
    return fail(fmt::format("Catalogue entry {} has an unusable file name.", item->id));
  std::string url = bible_cloud_base_url() + "/" + item->filename;
  fs::path local = local_bibles_dir(app) / item->filename;
  log::info("bible_cloud", "[BibleCloud] Downloading {} from {}...", item->id, url);

  http::Request req;
  req.url = url;
  req.timeout_seconds = 60;
  auto resp = http::get(req, 256ull << 20);
  if (!resp) return fail("Failed to reach CDN: " + resp.error());
  if (resp->status < 200 || resp->status > 299)
    return fail("CDN returned HTTP status " + assets::http_status_text(resp->status));
  std::error_code ec;
  write_copy(local, resp->body, ec);
  if (ec) return fail(ec.message());
  auto books = read_books(resp->body);
  if (!books) return fail("Invalid JSON: " + books.error());
  {
    auto guard = state.lock();
    db::Transaction tx(guard.db(), "BEGIN");
    // A new copy replaces the version whole: verses the new file no longer has must not linger.
    guard->prepare("DELETE FROM bible_verses WHERE version = ?").bind_all(item->id).exec();
    import_bible_document(guard.db(), *item, *books, true, now_ms());
    tx.commit();
  }
  {
    auto guard = state.lock();
    try {
      guard->exec(kRebuildSql);
    } catch (const db::DbError& e) {
      log::warn("bible_cloud", "[BibleCloud] index rebuild failed: {}", e.what());
    }
  }
  emit(app, "bible_import_complete", nullptr);
  emit(app, "bible_cloud_update", item->id);
  log::info("bible_cloud", "[BibleCloud] Successfully imported {}", item->id);
  return fmt::format("{} installed successfully.", item->name);
}

Result<std::uint64_t> download_all(App& app, DatabaseState& state) {
  auto catalog = fetch_cloud_catalog(app, state);
  if (!catalog) return fail(catalog.error());
  auto todo = not_installed_items(std::move(*catalog));
  if (todo.empty()) return std::uint64_t{0};
  fs::path dir = local_bibles_dir(app);
  {
    auto guard = state.lock();
    try {
      guard->exec(kDropTriggers);
    } catch (const db::DbError&) {
    }
  }
  std::uint64_t installed = 0;
  const std::size_t n = todo.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& item = todo[i];
    double percent = std::round(100.0 * static_cast<double>(i) / static_cast<double>(n));
    json progress = json::object();
    progress["current"] = i + 1;
    progress["total"] = n;
    progress["version"] = item.id;
    progress["name"] = item.name;
    progress["percent"] = percent;
    emit(app, "bible_download_all_progress", progress);
    if (!plain_file_name(item.filename)) continue;
    http::Request req;
    req.url = bible_cloud_base_url() + "/" + item.filename;
    req.timeout_seconds = 60;
    auto resp = http::get(req, 256ull << 20);
    if (!resp || resp->status < 200 || resp->status > 299) continue;
    std::error_code ec;
    write_copy(dir / item.filename, resp->body, ec);
    auto books = read_books(resp->body);
    if (!books) continue;
    auto guard = state.lock();
    try {
      db::Transaction tx(guard.db(), "BEGIN");
      import_bible_document(guard.db(), item, *books, false, now_ms());
      tx.commit();
      ++installed;
    } catch (const db::DbError&) {
    }
  }
  {
    auto guard = state.lock();
    try {
      guard->exec(kCreateTriggers);
    } catch (const db::DbError& e) {
      log::error("bible_cloud", "[BibleCloud] could not restore the full-text triggers: {}", e.what());
    }
    try {
      guard->exec(kRebuildSql);
    } catch (const db::DbError&) {
    }
  }
  emit(app, "bible_download_all_complete", installed);
  emit(app, "bible_cloud_update", "all");
  emit(app, "bible_import_complete", nullptr);
  return installed;
}

Result<void> uninstall_version(App& app, DatabaseState& state, const std::string& raw_id) {
  std::string id = trim(raw_id);
  if (is_core_version(id)) return fail("Core system Bibles cannot be uninstalled.");
  {
    auto guard = state.lock();
    guard->prepare("DELETE FROM bible_verses WHERE LOWER(version) = LOWER(?)").bind_all(id).exec();
    guard->prepare("DELETE FROM bible_versions WHERE LOWER(id) = LOWER(?)").bind_all(id).exec();
    try {
      guard->exec(kRebuildSql);
    } catch (const db::DbError&) {
    }
  }
  // Only a plain id names a file of ours; anything else would reach outside the folder.
  if (plain_file_name(id)) {
    std::error_code ec;
    fs::remove(assets::assets_dir(app) / "bibles" / (id + ".json"), ec);
  }
  emit(app, "bible_import_complete", nullptr);
  emit(app, "bible_cloud_update", id);
  log::info("bible_cloud", "[BibleCloud] Successfully uninstalled {}", id);
  return {};
}

Result<std::string> ensure_bibles(App& app) {
  fs::path dir = assets::assets_dir(app);
  fs::path unpack = dir / "bibles";
  std::string manifest_url = assets::asset_cdn_base_url() + "/bibles_version.json";
  fs::path archive = dir / "bibles.zip";
  bool present = bible_seed::find_bible_file(app, "NIV.json").has_value();
  auto local = assets::read_asset_version(dir, "bibles_version.txt");
  auto manifest = assets::fetch_remote_version(manifest_url);
  if (!manifest) {
    if (present) {
      bible_seed::spawn_bible_seed(app);
      emit(app, "bibles_download_complete", {{"updated", false}, {"offline", true}});
      return std::string("Bibles already installed (offline)");
    }
    return fail("Could not reach the asset server and no bibles are installed. " + manifest.error());
  }
  bool needed = !present || !local || *local != manifest->version;
  if (!needed) {
    bible_seed::spawn_bible_seed(app);
    emit(app, "bibles_download_complete", {{"updated", false}});
    return std::string("Bibles up to date");
  }
  // Nothing unverified is unpacked: the manifest must name the pack's digest.
  if (!manifest->sha256 || manifest->sha256->empty())
    return fail("The Bible pack manifest carries no SHA-256 checksum; the download was refused.");
  auto dl = assets::download_asset_file(app, manifest->url, archive, "bibles_download_progress", manifest->sha256,
                                        manifest->size);
  if (!dl) return fail(dl.error());
  std::error_code ec;
  fs::create_directories(unpack, ec);
  if (ec) return fail(ec.message());
  auto ex = assets::extract_zip(archive, unpack);
  if (!ex) return fail(ex.error());
  fs::remove(archive, ec);
  assets::write_asset_version(dir, "bibles_version.txt", manifest->version);
  bible_seed::spawn_bible_seed(app);
  emit(app, "bibles_download_complete", {{"updated", true}});
  return std::string("Bibles downloaded");
}

void run_bible_check(App& app) {
  auto state = app.try_state<DatabaseState>();
  if (!state) return;
  auto items = fetch_cloud_catalog(app, *state);
  if (!items) {
    log::error("bible_check", "[BibleCheckJob] Failed to check cloud catalog: {}", items.error());
    return;
  }
  std::size_t missing = 0;
  for (auto& it : *items) missing += !it.is_installed;
  if (missing > 0) {
    log::info("bible_check", "[BibleCheckJob] Found {} uninstalled Bibles in cloud.", missing);
    emit(app, "kivo_new_bibles_available", {{"count", missing}, {"total", items->size()}});
  }
}

void start_bible_check_job(App& app) {
  log::info("bible_check", "[BibleCheckJob] Initializing background Bible checker...");
  // Each check is counted from the end of the previous one.
  struct Loop {
    static void schedule(App& app, std::chrono::milliseconds delay) {
      app.runtime().after(delay, [&app] {
        run_bible_check(app);
        schedule(app, Clock::scaled(std::chrono::seconds(1800)));
      });
    }
  };
  Loop::schedule(app, Clock::scaled(std::chrono::seconds(90)));
}

std::vector<CommandDef> bible_cloud_commands() {
  return {
      {"bible_uninstall_version", Kind::window_thread,
       [](Call& c) -> Result<json> {
         auto id = c.text("id");
         auto r = uninstall_version(c.app(), c.state(), id);
         if (!r) return fail(r.error());
         return json(nullptr);
       }},
      {"bible_get_cloud_catalog", Kind::async_task,
       [](Call& c) -> Result<json> {
         auto items = fetch_cloud_catalog(c.app(), c.state());
         if (!items) return fail(items.error());
         json out = json::array();
         for (auto& it : *items) out.push_back(bible::to_json(it));
         return out;
       }},
      {"bible_download_version", Kind::async_task,
       [](Call& c) -> Result<json> {
         auto id = c.text("id");
         auto r = download_version(c.app(), c.state(), id);
         if (!r) return fail(r.error());
         return json(*r);
       }},
      {"bible_download_all", Kind::async_task,
       [](Call& c) -> Result<json> {
         auto r = download_all(c.app(), c.state());
         if (!r) return fail(r.error());
         return json(*r);
       }},
      {"ensure_bibles", Kind::async_task,
       [](Call& c) -> Result<json> {
         auto r = ensure_bibles(c.app());
         if (!r) return fail(r.error());
         return json(*r);
       }},
  };
}

}  // namespace kivo::bible_cloud
