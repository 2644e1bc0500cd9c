/*
 * Connects the pages' session commands to the staging, export and import functions, turning call
 * arguments into their parameters and their errors into failed results. For an export, a page
 * begins a staging folder, writes its dumps there piece by piece, then names that folder and a
 * destination. An import runs the other way: it returns the folder it unpacked into, from which
 * the page reads blobs in pieces until it cleans up. Two records held per app link these separate
 * calls: the temporary folders issued and the package places accepted.
 */
#include "session/commands.hpp"

#include <chrono>

#include <fmt/format.h>

#include "core/app.hpp"
#include "platform/library_paths.hpp"
#include "platform/temp_folders.hpp"
#include "session/export.hpp"
#include "session/import.hpp"
#include "session/package.hpp"
#include "session/places.hpp"
#include "session/staging.hpp"
#include "settings/records.hpp"

namespace kivo {

namespace fs = std::filesystem;

namespace {

const fs::path& library_root(Call& c) { return platform::library_paths(c.app()).library; }
platform::IssuedTempFolders& temp(Call& c) { return platform::issued_temp_folders(c.app()); }

Result<json> stage_begin(Call& c) {
  auto dir = session::stage_begin(temp(c));
  if (!dir) return fail(dir.error());
  return json(dir->string());
}

// Bytes and text are both optional here and passed on as given, so choosing between them is left
// to session::stage_write. Without "append" the write is not an appending one.
Result<json> stage_write(Call& c) {
  auto p = c.record("payload");
  std::string staging = p.text("stagingDir");
  std::string rel = p.text("relPath");
  session::StageContent content;
  content.bytes = p.opt_bytes("buffer");
  content.text = p.opt_text("text");
  content.append = p.opt_bool("append").value_or(false);
  auto written = session::stage_write(temp(c), staging, rel, content);
  if (!written) return fail(written.error());
  return json(written->string());
}

Result<json> cleanup(Call& c) {
  if (auto r = session::cleanup(temp(c), c.text("stagingDir")); !r) return fail(r.error());
  return json(nullptr);
}

Result<json> backup_path(Call& c) {
  auto path = session::backup_path(library_root(c), std::chrono::system_clock::now());
  if (!path) return fail(path.error());
  // Nothing is written yet. Recording the path lets a later session_export tell it from a
  // destination the operator picked.
  session::package_places(c.app()).issue_backup(*path);
  return json(path->string());
}

// The destination is checked against the picked paths and the app's own places before any packing
// starts. On success export_package also removes the staging folder; when it fails, the folder
// stays, so the page can try again or clean up.
Result<json> export_cmd(Call& c) {
  auto p = c.record("payload");
  const std::string dest = p.text("dest");
  auto& places = session::package_places(c.app());
  auto target = places.export_dest(picked_paths(c.app()), session::own_places(c.app()), dest);
  if (!target) return fail(target.error());
  session::ExportRequest req;
  req.dest = *target;
  req.staging_dir = p.text("stagingDir");
  // A missing "meta" reaches the manifest builder as null instead of failing the call.
  req.meta = p.opt_value("meta").value_or(json(nullptr));
  App& app = c.app();
  // Called once for each finished entry except the icon, with the manifest counted in the total:
  // 10 files end at 11 of 11. An exception thrown by the emit is logged by the export and does not
  // stop it.
  auto written = session::export_package(temp(c), library_root(c), req, [&app](std::size_t done, std::size_t total) {
    app.events().emit("session_export_progress", json{{"done", done}, {"total", total}});
  });
  if (!written) return fail(written.error());
  // The automatic backup's path is good for one package; a file the operator chose stays usable.
  if (!places.forget_backup(*target)) places.remember(*target);
  // The page gets back the text it sent, not the target that export_dest resolved from it.
  return json(dest);
}

Result<json> import_cmd(Call& c) {
  auto p = c.record("payload");
  auto& places = session::package_places(c.app());
  auto package = places.import_source(picked_paths(c.app()), p.text("path"));
  if (!package) return fail(package.error());
  auto result = session::import_package(temp(c), library_root(c), *package);
  if (!result) return fail(result.error());
  // Reached only after a successful import, so a file that could not be unpacked is not remembered
  // as a package place.
  places.remember(*package);
  // The service addresses (and keys) stay this computer's own.
  App& app = c.app();
  // Changes the imported records in place, so it must run before they are moved into the reply
  // below.
  session::keep_computer_settings(result->indexeddb, [&app](std::string_view key) { return settings::read_record(app, key); });
  return json{{"stagingDir", result->unpacked.string()},
              {"currentLibraryRoot", library_root(c).string()},
              {"manifest", std::move(result->manifest)},
              {"indexeddb", std::move(result->indexeddb)},
              {"localstorage", std::move(result->localstorage)}};
}

// One piece of an unpacked blob file, for the page's restore.
Result<json> read_blob(Call& c) {
  auto dir = c.text("stagingDir");
  auto path = c.text("path");
  auto offset = c.opt_i64("offset").value_or(0);
  // Without a length the page asks for one full piece; without an offset it starts at the
  // beginning.
  auto length = c.opt_i64("length").value_or(static_cast<std::int64_t>(session::kMaxBlobPiece));
  // Must come before the casts below: as an unsigned 64-bit value, -1 would turn into
  // 18446744073709551615.
  if (offset < 0 || length < 0) return fail("offset and length must not be negative");
  auto piece = session::read_blob(temp(c), dir, path, static_cast<std::uint64_t>(offset),
                                  static_cast<std::uint64_t>(length));
  if (!piece) return fail(piece.error());
  return json{{"size", piece->size}, {"data", json::binary(std::move(piece->bytes))}};
}

}  // namespace

// Each row binds a command name to its handler, the arguments it takes and the shape of its
// result. The field names must match the strings the handlers read and return, and an argument
// marked false here is one its handler reads with an opt_ call. Commands that write staged
// content, pack, unpack or read blobs are async tasks; the three short ones run on the window
// thread.
std::vector<CommandDef> session_commands() {
  using A = ArgType;
  const TypeSpec text{A::text};
  // Shared by the payloads of session_stage_write and session_export, so both describe the folder
  // field identically.
  const ArgSpec staging{"stagingDir", A::text, true, "staging_dir"};
  return {
      {"session_stage_begin", Kind::window_thread, stage_begin, ArgList{}, text},
      {"session_stage_write", Kind::async_task, stage_write,
       ArgList{{"payload",
                A::record,
                true,
                "",
                {staging,
                 {"relPath", A::text, true, "rel_path"},
                 {"buffer", A::bytes, false},
                 {"text", A::text, false},
                 {"append", A::boolean, false}}}},
       text},
      {"session_cleanup", Kind::window_thread, cleanup, ArgList{{"stagingDir", A::text}}, TypeSpec{A::null}},
      {"session_backup_path", Kind::window_thread, backup_path, ArgList{}, text},
      {"session_export", Kind::async_task, export_cmd,
       ArgList{{"payload", A::record, true, "", {{"dest", A::text}, staging, {"meta", A::value, false}}}}, text},
      // The unpacked session: where it lies and what the pages restore from it.
      {"session_import", Kind::async_task, import_cmd, ArgList{{"payload", A::record, true, "", {{"path", A::text}}}},
       TypeSpec{A::record,
                false,
                {{"stagingDir", A::text},
                 {"currentLibraryRoot", A::text},
                 {"manifest", A::value},
                 {"indexeddb", A::value},
                 {"localstorage", A::value}}}},
      {"session_read_blob", Kind::async_task, read_blob,
       ArgList{{"stagingDir", A::text}, {"path", A::text}, {"offset", A::i64, false}, {"length", A::i64, false}},
       TypeSpec{A::record, false, {{"size", A::i64}, {"data", A::bytes}}}},
  };
}

}  // namespace kivo
