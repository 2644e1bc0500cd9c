// Song, note and bookmark files in the library folder, reading a file a page
// names, and slide files.
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/app.hpp"
#include "platform/picked_paths.hpp"
#include "library/file_rules.hpp"
#include "library/handlers.hpp"
#include "library/index_files.hpp"
#include "platform/atomic_file.hpp"
#include "platform/confine.hpp"
#include "platform/library_paths.hpp"
#include "platform/temp_folders.hpp"

namespace kivo::library {

namespace fs = std::filesystem;

namespace {

// A song or note file: the folder and the label its refusals name.
struct TextFolder {
  fs::path folder;
  std::string_view label;
};

TextFolder songs(Call& c) { return {platform::library_paths(c.app()).songs, "Songs"}; }
TextFolder notes(Call& c) { return {platform::library_paths(c.app()).notes, "Notes"}; }

// Names for saving get ".txt" unless they end in it already.
Result<fs::path> save_target(const TextFolder& f, const std::string& filename) {
  std::string name = filename.ends_with(".txt") ? filename : filename + ".txt";
  if (!platform::is_plain_file_name(filename) || !platform::is_plain_file_name(name)) return fail(invalid_name(filename, f.label));
  if (auto why = name_character_problem(filename, f.label)) return fail(*why);
  return f.folder / name;
}

Result<fs::path> write_text(Call& c, const TextFolder& f) {
  auto payload = c.record("payload");
  auto filename = payload.text("filename");
  auto content = payload.text("content");
  auto target = save_target(f, filename);
  if (!target) return target;
  if (auto r = platform::write_file_atomic(*target, content); !r) return fail(r.error());
  return target;
}

// The name of song_read_file and song_delete_file (its row takes it under `payload` too).
Result<std::string> song_name(Call& c) {
  auto name = c.opt_text("filename");
  if (!name) return fail("filename required");
  return *name;
}

std::string outside_refusal(std::string_view what, const std::string& name, std::string_view label) {
  return fmt::format("Refusing to {} '{}': it leads outside the {} folder", what, lossy_utf8(name), label);
}

// A pipe, a socket or a device (or a link to one) is no song file: listed, it
// would be asked for and refused at every sync.
bool special_file(const fs::directory_entry& e) {
  std::error_code ec;
  const auto type = e.status(ec).type();
  return type == fs::file_type::fifo || type == fs::file_type::socket || type == fs::file_type::block ||
         type == fs::file_type::character;
}

// One song file's text; null when there is no such file.
Result<json> read_song(const TextFolder& f, const std::string& name) {
  if (!platform::is_plain_file_name(name)) return fail(invalid_name(name, f.label));
  fs::path root[] = {f.folder};
  auto found = platform::locate_file(f.folder / name, root);
  if (found.where == platform::Where::missing) return nullptr;
  if (found.where == platform::Where::outside) return fail(outside_refusal("read", name, f.label));
  auto text = platform::read_regular_file(found.path, kMaxTextFileBytes);
  if (!text) return fail(text.error());
  if (!valid_utf8(*text)) return fail(fmt::format("The song file '{}' is not valid UTF-8 text", lossy_utf8(name)));
  return *text;
}

}  // namespace

Result<json> song_save_file(Call& c) {
  auto r = write_text(c, songs(c));
  if (!r) return fail(r.error());
  return json{{"success", true}};
}

Result<json> note_save_file(Call& c) {
  auto r = write_text(c, notes(c));
  if (!r) return fail(r.error());
  return path_text(*r);
}

Result<json> song_read_file(Call& c) {
  auto name = song_name(c);
  if (!name) return fail(name.error());
  return read_song(songs(c), *name);
}

Result<json> song_delete_file(Call& c) {
  auto name = song_name(c);
  if (!name) return fail(name.error());
  auto f = songs(c);
  if (!platform::is_plain_file_name(*name)) return fail(invalid_name(*name, f.label));
  fs::path root[] = {f.folder};
  auto found = platform::locate_entry(f.folder / *name, root);
  if (found.where == platform::Where::outside) return fail(outside_refusal("delete", *name, f.label));
  if (found.where == platform::Where::inside) {
    if (auto r = unlink_entry(found.path); !r) return fail(r.error());
  }
  return json{{"success", true}};
}

Result<json> song_list_files(Call& c) {
  const fs::path& folder = songs(c).folder;
  json out = json::array();
  std::error_code ec;
  if (!fs::exists(fs::status(folder, ec))) return out;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().native();
    if (name.ends_with(".txt") && !special_file(*it)) out.push_back(lossy_utf8(name));
  }
  if (ec) return fail(ec.message());
  return out;
}

// Each song file with its stamp (change time in nanoseconds, size and file number), in the order
// the folder lists them. A file written again (always to a new file renamed over the old one) gets
// a new stamp, so a reader can skip the files whose stamp it has seen.
Result<json> song_list_stamps(Call& c) {
  const fs::path& folder = songs(c).folder;
  json out = json::array();
  std::error_code ec;
  if (!fs::exists(fs::status(folder, ec))) return out;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().native();
    if (!name.ends_with(".txt") || special_file(*it)) continue;
    struct stat st{};
    std::string stamp;
    if (::stat(it->path().c_str(), &st) == 0)
      stamp = fmt::format("{}.{}:{}:{}", st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size, st.st_ino);
    out.push_back({{"name", lossy_utf8(name)}, {"stamp", stamp}});
  }
  if (ec) return fail(ec.message());
  return out;
}

// The texts of the named song files, in the order asked: {name, text} (text null when the file is
// gone) or {name, error} for a file that cannot be read; one bad file does not fail the others.
Result<json> song_read_files(Call& c) {
  auto names = c.text_list("names");
  if (names.size() > kMaxSongReadBatch)
    return fail(fmt::format("at most {} song files are read in one call", kMaxSongReadBatch));
  auto f = songs(c);
  json out = json::array();
  for (const auto& name : names) {
    auto r = read_song(f, name);
    if (r) out.push_back({{"name", lossy_utf8(name)}, {"text", std::move(*r)}});
    else out.push_back({{"name", lossy_utf8(name)}, {"error", r.error()}});
  }
  return out;
}

Result<json> note_get_file_path(Call& c) {
  auto payload = c.record("payload");
  auto filename = payload.text("filename");
  auto f = notes(c);
  if (!platform::is_plain_file_name(filename)) return fail(invalid_name(filename, f.label));
  return path_text(f.folder / filename);
}

// The list is stored as the page sent it, its text re-indented: nothing of it is built.
Result<json> bookmarks_save_backup(Call& c) {
  const std::string_view bookmarks = c.json_text("bookmarks");
  if (auto r = save_index_text(c.app(), platform::library_paths(c.app()).bookmarks_json, bookmarks); !r) return fail(r.error());
  return true;
}

Result<json> bookmarks_load_backup(Call& c) { return load_index(c.app(), platform::library_paths(c.app()).bookmarks_json); }

// Only the library, the program's data folders that pages load from, and the
// temporary folders this process made are readable this way. The reply is an
// array of numbers, many times the file's size in memory, so it is capped.
Result<json> file_read_buffer(Call& c) {
  auto path = c.text("filePath");
  const auto& paths = c.app().paths();
  std::vector<fs::path> roots = {platform::library_paths(c.app()).library, paths.app_data / "fonts",
                                 paths.app_data / "MediaPlayer", paths.app_data / "assets"};
  for (auto& t : platform::issued_temp_folders(c.app()).folders()) roots.push_back(std::move(t));
  // Where first, then whether it is there: a path outside is refused alike either way.
  auto found = platform::locate_file(path, roots);
  if (found.where == platform::Where::outside || path.empty())
    return fail(fmt::format("Refusing to read {}: it lies outside the library and the program's folders",
                            platform::shown(path)));
  if (found.where == platform::Where::missing) return fail("File not found");
  auto bytes = platform::read_regular_file(found.path, kMaxReadBufferBytes);
  if (!bytes) return fail(bytes.error());
  json out = json::binary(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
  *bytes = std::string();  // a large file is held once while the reply is written
  return out;
}

// Stores one slide file in Media/slides, from a file the operator chose or
// from bytes, replacing a file of that name whole.
Result<json> slide_save_file(Call& c) {
  auto payload = c.record("payload");
  auto filename = payload.text("filename");
  auto source = payload.opt_text("source_path");
  auto buffer = payload.opt_bytes("buffer");

  fs::path folder = platform::library_paths(c.app()).media / "slides";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  if (!platform::is_plain_file_name(filename)) return fail(invalid_name(filename, "slides"));
  fs::path target = folder / filename;

  if (source) {
    switch (picked_paths(c.app()).check(*source)) {
      case Pick::not_picked:
        return fail(fmt::format("Source not allowed: {} was not chosen in a file dialog", platform::shown(*source)));
      case Pick::missing: return fail("Source file not found: " + platform::shown(*source));
      case Pick::present: break;
    }
    if (auto r = platform::copy_file_atomic(*source, target); !r) return fail(r.error());
  } else if (buffer) {
    if (auto r = platform::write_file_atomic(target, *buffer); !r) return fail(r.error());
  } else {
    return fail("Either sourcePath or buffer must be provided");
  }
  return path_text(target);
}

}  // namespace kivo::library
