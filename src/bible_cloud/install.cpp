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
#include "bible/markers.hpp"
#include "db/database.hpp"
#include "platform/atomic_file.hpp"
#include "platform/confine.hpp"
#include "bible_seed/seed_run.hpp"
#include "bible_seed/services.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"

namespace kivo::bible_cloud {
namespace fs = std::filesystem;

namespace {

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void emit(App& app, const char* event, const json& payload) {
  try {
    app.events().emit(event, payload);
  } catch (...) {
    log::dropped("bible_cloud", std::string("[BibleCloud] Emitting ") + event, log::Level::debug);
  }
}

fs::path local_bibles_dir(App& app) {
  fs::path dir = assets::assets_dir(app) / "bibles";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

// A Bible file of the catalogue: a few megabytes; anything far beyond is not one.
constexpr std::uint64_t kMaxBibleFileBytes = 64ull << 20;

struct Fetched {
  std::string body;
  bible::BibleFile file;
};

// Downloads and parses one catalogue file. Nothing is written: a body that
// does not parse must not replace a good local copy.
Result<Fetched> fetch_bible(const CloudBibleItem& item) {
  http::Request req;
  req.url = bible_cloud_base_url() + "/" + item.filename;
  req.timeout_seconds = 60;
  auto resp = http::get(req, kMaxBibleFileBytes);
  if (!resp) return fail("Failed to reach CDN: " + resp.error());
  if (resp->status < 200 || resp->status > 299)
    return fail("CDN returned HTTP status " + assets::http_status_text(resp->status));
  auto doc = bible::parse_bible_file_bytes(resp->body);
  if (!doc) return fail("Invalid JSON: " + doc.error().message);
  return Fetched{std::move(resp->body), std::move(*doc)};
}

bible::VersionInfo version_of(const CloudBibleItem& item) { return {item.id, item.name, item.filename}; }

}  // namespace

Result<std::size_t> import_bible_document(db::Db& conn, const CloudBibleItem& item, const bible::BibleFile& file) {
  return bible::import_bible(conn, version_of(item), file);
}

Result<std::string> download_version(App& app, DatabaseState& state, const std::string& id) {
  auto catalog = fetch_cloud_catalog(app, state);
  if (!catalog) return fail(catalog.error());
  auto item = find_catalog_item(std::move(*catalog), id);
  if (!item) return fail(fmt::format("Bible version '{}' not found in cloud catalog.", id));
  if (!platform::is_plain_file_name(item->filename))
    return fail(fmt::format("Catalogue entry {} has an unusable file name.", item->id));
  log::info("bible_cloud", "[BibleCloud] Downloading {} from {}...", item->id,
            bible_cloud_base_url() + "/" + item->filename);
  auto got = fetch_bible(*item);
  if (!got) return fail(got.error());
  if (auto w = platform::write_file_atomic(local_bibles_dir(app) / item->filename, got->body); !w)
    return fail(w.error());
  got->body = {};
  // On a connection of its own: the shared one keeps answering searches while
  // the version is written. The triggers stay, so the index follows row by row.
  auto imported = db::with_bulk_connection(state, [&](db::Db& conn) { return import_bible_document(conn, *item, got->file); });
  if (!imported) return fail(imported.error());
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
  return db::with_bulk_connection(state, [&](db::Db& conn) -> Result<std::uint64_t> {
    // The pending marker goes in before the triggers go: a run that ends
    // before the rebuild (the process killed) leaves it for the next start.
    bible::set_marker(conn, bible_seed::kMarkerIndexRebuildPending);
    bool dropped = false;
    try {
      db::drop_verse_triggers(conn);
      dropped = true;
    } catch (const db::DbError& e) {
      log::warn("bible_cloud", "[BibleCloud] could not drop the full-text triggers, importing slow path: {}", e.what());
    }
    std::uint64_t installed = 0;
    const std::size_t n = todo.size();
    for (std::size_t i = 0; i < n; ++i) {
      const auto& item = todo[i];
      bible::CloudDownloadProgress progress;
      progress.current = i + 1;
      progress.total = n;
      progress.version = item.id;
      progress.name = item.name;
      progress.percent = std::round(100.0 * static_cast<double>(i) / static_cast<double>(n));
      emit(app, "bible_download_all_progress", bible::to_json(progress));
      if (!platform::is_plain_file_name(item.filename)) continue;
      auto got = fetch_bible(item);
      if (!got) {
        log::warn("bible_cloud", "[BibleCloud] {} skipped: {}", item.id, got.error());
        continue;
      }
      if (auto w = platform::write_file_atomic(dir / item.filename, got->body); !w)
        log::warn("bible_cloud", "[BibleCloud] could not keep a copy of {}: {}", item.id, w.error());
      got->body = {};
      if (auto r = import_bible_document(conn, item, got->file)) ++installed;
      else log::warn("bible_cloud", "[BibleCloud] {} skipped: {}", item.id, r.error());
    }
    bool index_ok = true;
    if (dropped) {
      try {
        db::create_verse_triggers(conn);
      } catch (const db::DbError& e) {
        index_ok = false;
        log::error("bible_cloud", "[BibleCloud] could not restore the full-text triggers: {}", e.what());
      }
    }
    // Rows written while the triggers were away reach the index only here;
    // with nothing written there is nothing to rebuild.
    if (installed > 0 || !dropped) {
      try {
        db::rebuild_verse_index(conn);
      } catch (const db::DbError& e) {
        index_ok = false;
        log::error("bible_cloud", "[BibleCloud] index rebuild failed: {}", e.what());
      }
    }
    if (index_ok) bible::clear_marker(conn, bible_seed::kMarkerIndexRebuildPending);
    emit(app, "bible_download_all_complete", installed);
    emit(app, "bible_cloud_update", "all");
    emit(app, "bible_import_complete", nullptr);
    return installed;
  });
}

Result<void> uninstall_version(App& app, DatabaseState& state, const std::string& raw_id) {
  std::string id = trim(raw_id);
  if (is_core_version(id)) return fail("Core system Bibles cannot be uninstalled.");
  auto removed = db::with_bulk_connection(state, [&](db::Db& conn) -> Result<void> {
    try {
      db::Transaction tx(conn, "BEGIN IMMEDIATE");
      conn.prepare("DELETE FROM bible_verses WHERE LOWER(version) = LOWER(?)").bind_all(id).exec();
      conn.prepare("DELETE FROM bible_versions WHERE LOWER(id) = LOWER(?)").bind_all(id).exec();
      tx.commit();
    } catch (const db::DbError& e) {
      return fail(e.what());
    }
    // The delete trigger keeps the index exact; only without it (a bulk install
    // has them away) does the index need the full rebuild.
    try {
      if (!db::verse_triggers_present(conn)) db::rebuild_verse_index(conn);
    } catch (const db::DbError&) {
      log::dropped("bible_cloud", "[BibleCloud] Rebuilding the verse index after the uninstall");
    }
    return {};
  });
  if (!removed) return removed;
  // Only a plain id names a file of ours; anything else would reach outside the folder.
  if (platform::is_plain_file_name(id)) {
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
  assets::remove_stale_staging(unpack);
  bool present = bible_seed::find_bible_file(app, "NIV.json").has_value();
  auto local = assets::read_asset_version(dir, "bibles_version.txt");
  auto manifest = assets::fetch_remote_version(manifest_url);
  if (!manifest) {
    if (present) {
      bible_seed::spawn_bible_seed(app);
      emit(app, "bibles_download_complete", {{"updated", false}, {"offline", true}});
      return std::string("Bibles already installed (offline)");
    }
    return fail(assets::manifest_failure(manifest.error(), "no bibles are installed"));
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
  // Into a staging folder first: a bad archive leaves the Bible folder as it
  // was, and is not kept (a later attempt fetches it whole again anyway).
  auto ex = assets::install_zip(archive, unpack);
  fs::remove(archive, ec);
  if (!ex) return fail(ex.error());
  assets::write_asset_version(dir, "bibles_version.txt", manifest->version);
  bible_seed::spawn_bible_seed(app);
  emit(app, "bibles_download_complete", {{"updated", true}});
  return std::string("Bibles downloaded");
}

void run_bible_check(App& app) {
  auto state = app.try_state<DatabaseState>();
  if (!state) return;
  CatalogSource source = CatalogSource::fetched;
  auto items = fetch_cloud_catalog(app, *state, &source);
  if (!items) {
    log::error("bible_check", "[BibleCheckJob] Failed to check cloud catalog: {}", items.error());
    return;
  }
  // Only a catalogue the service answered with is news; a stored or built-in list is not.
  if (source != CatalogSource::fetched) {
    log::info("bible_check", "[BibleCheckJob] The cloud catalogue did not answer; nothing is announced.");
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

}  // namespace kivo::bible_cloud
