// Media library files by kind, their removal, and the backup of the pages'
// media list (media.json).
#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/log.hpp"
#include "platform/picked_paths.hpp"
#include "library/file_rules.hpp"
#include "library/index_files.hpp"
#include "platform/confine.hpp"
#include "media/folders.hpp"
#include "media/handlers.hpp"
#include "media/names.hpp"
#include "media/new_file.hpp"
#include "platform/atomic_file.hpp"

namespace kivo::media {
namespace fs = std::filesystem;

// A file from a chosen path or from bytes, filed by kind under a free name.
Result<json> media_save_file(Call& c) {
  auto p = c.record("payload");
  auto source = p.opt_text("sourcePath");
  auto buffer = p.opt_bytes("buffer");
  auto filename = p.text("filename");
  auto file_type = p.opt_text("fileType");

  // A page may send a whole path here: "C:\clips\a.mp4" is reduced to "a.mp4" before the check, so
  // the file lands directly in the kind folder.
  std::string name = last_name_part(filename);
  if (!platform::is_plain_file_name(name)) return fail(library::invalid_name(filename, "media"));
  fs::path folder = media_kind_dir(platform::library_paths(c.app()), file_type);
  std::error_code ec;
  fs::create_directories(folder, ec);
  // A folder that already exists is no error for create_directories; this is reached when the
  // folder could not be made.
  if (ec) return fail(ec.message());

  NewContent content;
  // When both a path and bytes are sent, the path wins and the bytes are ignored.
  if (source) {
    // The path comes from a page, so it has to be one the operator picked before anything is read
    // from it.
    switch (picked_paths(c.app()).check(*source)) {
      case Pick::not_picked:
        return fail(fmt::format("Source not allowed: {} was not chosen in a file dialog", platform::shown(*source)));
      case Pick::missing: return fail("Source file not found: " + platform::shown(*source));
      case Pick::present: break;
    }
    content.source = fs::path(*source);
  } else if (buffer) {
    content.bytes = *buffer;
  } else {
    return fail("Either sourcePath or buffer must be provided");
  }
  // With clip.mp4 and clip_1.mp4 already in the folder, the new file becomes clip_2.mp4; the
  // answer carries the name actually taken, which the caller cannot derive from its request.
  auto placed = place_new_file(folder, name, content, Naming::numbered);
  if (!placed) return fail(placed.error().message());
  return library::path_text(placed->path);
}

// Deletes a media or note file by path or file URL. Answers whether a file went.
Result<json> media_remove_file(Call& c) {
  auto raw = c.opt_text("filePath");
  if (!raw) return fail("file_path required");
  std::string path = decode_file_location(*raw);

  // A missing entry and one outside the roots both answer false with a warning, while a failed
  // unlink below is an error, so a caller can tell "nothing deleted" from "deletion failed".
  auto found = platform::locate_entry(path, removable_media_roots(c.app()));
  if (found.where == platform::Where::missing) {
    log::warn("library", "[Library] Media file not found for deletion: {}", path);
    return false;
  }
  if (found.where == platform::Where::outside) {
    log::warn("library", "[Library] Refusing to delete {}: it lies outside the media and note folders", path);
    return false;
  }
  if (auto r = library::unlink_entry(found.path); !r) return fail(r.error());
  log::info("library", "[Library] Successfully deleted media file: {}", path);
  return true;
}

Result<json> media_save_backup(Call& c) {
  // The value is stored as the page sent it; its shape is not checked here.
  const json items = c.take_value("mediaItems");
  if (auto r = library::save_index(c.app(), platform::library_paths(c.app()).media_json, items); !r)
    return fail(r.error());
  return true;
}

// Reads the same media_json path that media_save_backup writes, so the two must keep naming the
// same file.
Result<json> media_load_backup(Call& c) {
  return library::load_index(c.app(), platform::library_paths(c.app()).media_json);
}

}  // namespace kivo::media
