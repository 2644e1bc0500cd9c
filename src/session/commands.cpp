#include "session/commands.hpp"

#include <chrono>

#include <fmt/format.h>

#include "core/app.hpp"
#include "platform/library_paths.hpp"
#include "platform/temp_folders.hpp"
#include "session/base64.hpp"
#include "session/export.hpp"
#include "session/import.hpp"
#include "session/staging.hpp"

namespace kivo {

namespace fs = std::filesystem;

namespace {

const fs::path& library_root(Call& c) { return platform::library_paths(c.app()).library; }
platform::IssuedTempFolders& temp(Call& c) { return platform::issued_temp_folders(c.app()); }

// A field the pages send under a snake_case or a camelCase name.
std::string text_either(Fields& f, std::string_view snake, std::string_view camel) {
  if (auto v = f.opt_text(snake)) return *v;
  return f.text(camel);
}

Result<json> stage_begin(Call& c) {
  auto dir = session::stage_begin(temp(c));
  if (!dir) return fail(dir.error());
  return json(dir->string());
}

Result<json> stage_write(Call& c) {
  auto p = c.record("payload");
  std::string staging = text_either(p, "staging_dir", "stagingDir");
  std::string rel = text_either(p, "rel_path", "relPath");
  session::StageContent content;
  if (auto buffer = p.opt_value("buffer")) {
    // The dispatcher's byte reader, so a bad buffer is refused in its words.
    Call reader(c.app(), c.command(), json{{"payload", std::move(*buffer)}}, c.window());
    content.bytes = reader.bytes("payload");
  } else if (auto b64 = p.opt_text("base64")) {
    content.bytes = session::base64_decode(*b64);
    if (!content.bytes)
      throw ArgError(fmt::format("invalid args `payload` for command `{}`: field `base64` is not base64 text", c.command()));
  }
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
  return json(path->string());
}

Result<json> export_cmd(Call& c) {
  auto p = c.record("payload");
  session::ExportRequest req;
  req.dest = p.text("dest");
  req.staging_dir = text_either(p, "staging_dir", "stagingDir");
  req.meta = p.opt_value("meta").value_or(json(nullptr));
  App& app = c.app();
  auto written = session::export_package(temp(c), library_root(c), req, [&app](std::size_t done, std::size_t total) {
    app.events().emit("session_export_progress", json{{"done", done}, {"total", total}});
  });
  if (!written) return fail(written.error());
  return json(*written);
}

Result<json> import_cmd(Call& c) {
  auto p = c.record("payload");
  fs::path package = p.text("path");
  auto result = session::import_package(temp(c), library_root(c), package);
  if (!result) return fail(result.error());
  return json{{"stagingDir", result->unpacked.string()},
              {"currentLibraryRoot", library_root(c).string()},
              {"manifest", std::move(result->manifest)},
              {"indexeddb", std::move(result->indexeddb)},
              {"localstorage", std::move(result->localstorage)}};
}

// One piece of an unpacked blob file, as base64 text, for the page's restore.
Result<json> read_blob(Call& c) {
  auto dir = c.text("stagingDir");
  auto path = c.text("path");
  auto offset = c.opt_i64("offset").value_or(0);
  auto length = c.opt_i64("length").value_or(static_cast<std::int64_t>(session::kMaxBlobPiece));
  if (offset < 0 || length < 0) return fail("offset and length must not be negative");
  auto piece = session::read_blob(temp(c), dir, path, static_cast<std::uint64_t>(offset),
                                  static_cast<std::uint64_t>(length));
  if (!piece) return fail(piece.error());
  return json{{"size", piece->size}, {"data", session::base64_encode(piece->bytes)}};
}

}  // namespace

std::vector<CommandDef> session_commands() {
  return {
      {"session_stage_begin", Kind::window_thread, stage_begin},
      {"session_stage_write", Kind::async_task, stage_write},
      {"session_cleanup", Kind::window_thread, cleanup},
      {"session_backup_path", Kind::window_thread, backup_path},
      {"session_export", Kind::async_task, export_cmd},
      {"session_import", Kind::async_task, import_cmd},
      {"session_read_blob", Kind::async_task, read_blob},
  };
}

}  // namespace kivo
