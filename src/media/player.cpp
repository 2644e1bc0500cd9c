// The media player's own folder: listing, import, delete and cover art.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/log.hpp"
#include "platform/picked_paths.hpp"
#include "library/file_rules.hpp"
#include "platform/confine.hpp"
#include "media/cover_art.hpp"
#include "media/folders.hpp"
#include "media/handlers.hpp"
#include "media/names.hpp"
#include "media/new_file.hpp"

namespace kivo::media {
namespace fs = std::filesystem;

namespace {

json player_result(std::string path) { return {{"success", true}, {"path", std::move(path)}}; }
// Failures the player reports itself travel as a successful call holding success false and a
// sentence; fail() makes the call itself an error instead. The handlers below use both, so
// changing one for the other changes what a page receives.
json player_failure(std::string error) { return {{"success", false}, {"error", std::move(error)}}; }

// Keeps the sort key beside the finished record, so sorting need not read it back out of the JSON.
struct Listed {
  json record;
  double mtime;
};

// Milliseconds since the Unix epoch, with fractions of a millisecond cut off: 1.5 seconds after it
// gives 1500. Times before the epoch become 0.
double mtime_ms(fs::file_time_type t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::file_clock::to_sys(t).time_since_epoch())
                .count();
  return ms < 0 ? 0.0 : static_cast<double>(ms);
}

// The name an imported file gets: the source's last part, else the given
// file name's last part; empty when there is none.
std::string import_name(const std::optional<std::string>& source, const std::optional<std::string>& filename) {
  std::string name;
  if (source) {
    // Trailing slashes go first, since "/music/a.mp3/" would otherwise have an empty last part. A
    // lone "/" is kept by the loop and then yields an empty name.
    std::string s = *source;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    name = last_name_part(s);
  } else if (filename) {
    name = last_name_part(*filename);
  }
  // Both names refer to folders, so they count as no name and the import is refused.
  if (name == "." || name == "..") name.clear();
  return name;
}

// Logs the sentence together with the short error name, but gives the page the sentence alone.
json copy_failure(std::string_view source, std::error_code ec) {
  std::string sentence = friendly_file_error(source, ec);
  log::warn("media", "[MediaPlayer] import failed: {} ({})", sentence, error_kind_name(ec));
  return player_failure(sentence);
}

}  // namespace

Result<json> media_player_list_files(Call& c) {
  // This call also creates the folder and may run the legacy copy, so files copied now already
  // show up in this listing.
  fs::path dir = media_player_dir(c.app());
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    // A folder that is still missing reads as an empty list, not as an error.
    if (ec == std::errc::no_such_file_or_directory) return json::array();
    std::string sentence = friendly_file_error(library::path_text(dir), ec);
    log::warn("media", "[MediaPlayer] cannot list library: {} ({})", sentence, error_kind_name(ec));
    return fail(sentence);
  }
  std::vector<Listed> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::string name = entry.path().filename().native();
    auto kind = media_player_kind(name);
    // The extension is tested before any file status is read, so other files, the migration marker
    // among them, cost no further system call.
    if (!kind) continue;
    std::error_code fec;
    // The status follows links, so a link to a regular file is listed. An entry that has vanished,
    // or a link without a target, is dropped without a warning.
    auto st = fs::status(entry.path(), fec);
    if (fec && fec != std::errc::no_such_file_or_directory)
      log::warn("media", "[MediaPlayer] skipped unreadable entry {}: {}", library::path_text(entry.path()),
                fec.message());
    if (!fs::is_regular_file(st)) continue;
    auto size = entry.file_size(fec);
    // A file that disappears between these queries is left out and does not fail the whole
    // listing.
    if (fec) continue;
    auto written = entry.last_write_time(fec);
    if (fec) continue;
    double ms = mtime_ms(written);
    files.push_back({{{"name", library::lossy_utf8(name)},
                      {"path", library::path_text(entry.path())},
                      {"type", *kind},
                      {"size", static_cast<std::uint64_t>(size)},
                      {"mtime", ms}},
                     ms});
  }
  // The error comes from the increment that ended the loop; the entries gathered before it are
  // still returned.
  if (ec) log::warn("media", "[MediaPlayer] listing of {} stopped at an unreadable entry: {}", dir.string(), ec.message());
  // Newest first; files with equal times keep the order in which the directory gave them.
  std::stable_sort(files.begin(), files.end(), [](const Listed& a, const Listed& b) { return a.mtime > b.mtime; });
  json out = json::array();
  for (auto& f : files) out.push_back(std::move(f.record));
  return out;
}

// One file into the player's folder, from a chosen path (copied with its
// modification time) or from bytes, under a free name.
Result<json> media_player_import_file(Call& c) {
  auto p = c.record("payload");
  auto source = p.opt_text("sourcePath");
  auto buffer = p.opt_bytes("buffer");
  auto filename = p.opt_text("filename");

  fs::path dir = media_player_dir(c.app());
  std::error_code ec;
  // media_player_dir swallows its errors, so creation is tried again here to get a reason that can
  // be reported.
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  std::string name = import_name(source, filename);
  if (name.empty()) return fail("No source path or filename provided");
  if (!platform::is_plain_file_name(name)) return fail(library::invalid_name(name, "media player"));
  name = library::lossy_utf8(name);

  // A source takes precedence over a buffer, for the content here as for the name in import_name.
  if (source) {
    switch (picked_paths(c.app()).check(*source)) {
      case Pick::not_picked:
        return player_failure(fmt::format("Kivo imports only files chosen in its file dialog or dropped on its window: {}",
                                          platform::shown(*source)));
      case Pick::missing:
        return copy_failure(*source, std::make_error_code(std::errc::no_such_file_or_directory));
      case Pick::present: break;
    }
    auto placed = place_new_file(dir, name, {fs::path(*source), {}}, Naming::numbered);
    // A refusal with its own text, such as a source that is not a regular file, carries only a
    // generic code, so the text is shown and not the code's message.
    if (!placed && !placed.error().why.empty()) return player_failure(placed.error().why);
    if (!placed) return copy_failure(*source, placed.error().code);
    return player_result(library::path_text(placed->path));
  }
  if (buffer) {
    auto placed = place_new_file(dir, name, {std::nullopt, *buffer}, Naming::numbered);
    if (!placed) return fail(placed.error().message());
    return player_result(library::path_text(placed->path));
  }
  return player_failure("No source path or buffer provided");
}

// Deletes a file of the player's folder and, once that worked, the file of
// the same name in the library's old player folder.
Result<json> media_player_delete_file(Call& c) {
  auto raw = c.opt_text("filePath");
  if (!raw) return fail("file_path required");

  fs::path dir[] = {media_player_dir(c.app())};
  auto found = platform::locate_entry(*raw, dir);
  // Missing files and files outside the folder get the same answer.
  if (found.where != platform::Where::inside) return player_failure("File not found");
  if (auto r = library::unlink_entry(found.path); !r)
    return player_failure(fmt::format("Could not delete {}: {}", *raw, r.error()));

  // Only the file name is carried over, so the second deletion stays directly inside the legacy
  // folder.
  fs::path legacy = legacy_media_player_dir(platform::library_paths(c.app())) / found.path.filename();
  std::error_code ec;
  // The entry itself is examined and not a link's target, so a link whose target is gone still
  // counts as present and is removed.
  auto st = fs::symlink_status(legacy, ec);
  if (fs::exists(st) && !fs::is_directory(st)) {
    // The main file is already gone, so a failure here is only logged and the answer remains
    // success.
    if (auto r = library::unlink_entry(legacy); r)
      log::info("media", "[MediaPlayer] Also permanently removed legacy file: {}", legacy.string());
    else
      log::warn("media", "[MediaPlayer] could not remove legacy file {}: {}", legacy.string(), r.error());
  }
  return json{{"success", true}};
}

// Cover art of a file in the player's folder or the library, or of a file
// the operator chose; anything else reads as having none.
Result<json> media_player_cover_art(Call& c) {
  auto path = c.opt_text("payload");
  if (!path) return fail("path required");
  if (path->empty()) return nullptr;
  // media_player_path is used because it neither creates the folder nor starts the legacy copy,
  // which merely looking up a picture should not do.
  std::vector<fs::path> roots = {media_player_path(c.app()), platform::library_paths(c.app()).library};
  auto found = platform::locate_file(*path, roots);
  fs::path readable;
  // Below a root the resolved path is read; a file the operator chose is read by the path as
  // given.
  if (found.where == platform::Where::inside) readable = found.path;
  else if (picked_paths(c.app()).allows(*path)) readable = *path;
  else return nullptr;
  auto art = read_cover_art(readable);
  // Having no picture is an ordinary result: the page gets null, as it does for an empty path.
  if (!art) return nullptr;
  return *art;
}

}  // namespace kivo::media
