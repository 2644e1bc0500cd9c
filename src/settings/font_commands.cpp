// Custom font files: upload, list and delete in the fonts folder.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "platform/picked_paths.hpp"
#include "settings/commands.hpp"
#include "platform/atomic_file.hpp"
#include "platform/confine.hpp"
#include "settings/font_files.hpp"

namespace kivo::settings {

namespace fs = std::filesystem;

namespace {

// Checks the signature of the font at `source` and copies it to dest.
Result<void> copy_font(const fs::path& source, const fs::path& dest, const std::string& filename) {
  {
    // A FIFO or a device is refused, never waited on.
    auto in = platform::open_regular_file(source);
    if (!in) return fail(in.error());
    std::uint8_t head[4];
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so the loop goes on until four are in hand. A file
    // of three bytes gets a zero read on the next pass and is reported as empty or unreadable.
    while (got < 4) {
      ssize_t r = ::read(in->fd.get(), head + got, 4 - got);
      // A signal that interrupts the read is no failure of the file; the same read is tried again.
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return fail(fmt::format("Font file is empty or unreadable: {}", filename));
      got += static_cast<std::size_t>(r);
    }
    if (!has_font_magic(head)) return fail(fmt::format("Not a valid font file: {}", filename));
  }
  return platform::copy_file_atomic(source, dest);
}

}  // namespace

Result<json> font_upload(Call& c) {
  std::string filename = c.text("filename");
  auto source = c.opt_text("sourcePath");
  auto buffer = c.opt_bytes("buffer");

  // The plain-name rule, with "" and "." left to the extension check below
  // (they answer "Unsupported font format"), and no ".." anywhere in the name.
  bool unnamed = filename.empty() || filename == ".";
  // The search for ".." is wider than a path check: a harmless name such as "my..font.ttf" is
  // refused too.
  if ((!unnamed && !platform::is_plain_file_name(filename)) || filename.find("..") != std::string::npos)
    return fail(fmt::format("Invalid font filename: {}", filename));
  if (!is_font_extension(filename)) return fail(fmt::format("Unsupported font format: {}", filename));

  // The folder is made after the name checks, so a refused name creates nothing on disk.
  auto dir = ensure_fonts_dir(c.app());
  if (!dir) return fail(dir.error());
  fs::path dest = *dir / filename;

  // When a call carries both a source path and a buffer, the path wins and the buffer is ignored.
  if (source) {
    // Only a file the operator chose in a file dialog may be read.
    if (!picked_paths(c.app()).allows(*source))
      return fail(fmt::format("The font source was not chosen in a file dialog: {}", filename));
    if (auto r = copy_font(*source, dest, filename); !r) return fail(r.error());
  } else if (buffer) {
    // The signature is checked before the write, so a bad buffer does not replace a font already
    // stored under this name.
    if (!has_font_magic(*buffer)) return fail(fmt::format("Not a valid font file: {}", filename));
    if (auto r = platform::write_file_atomic(dest, *buffer); !r) return fail(r.error());
  } else {
    return fail("Neither source_path nor buffer provided");
  }
  return custom_font(dest);
}

// Lists through fonts_dir, not ensure_fonts_dir, so a listing never creates the folder; a missing
// one answers with an empty array.
Result<json> font_get_custom(Call& c) {
  auto dir = fonts_dir(c.app());
  if (!dir) return fail(dir.error());
  std::error_code ec;
  json out = json::array();
  if (!fs::exists(fs::status(*dir, ec))) return out;
  fs::directory_iterator it(*dir, ec);
  if (ec) return fail(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A failure while advancing ends the listing with the entries gathered so far instead of
    // failing the command.
    if (ec) break;
    const auto& entry = *it;
    std::error_code fec;
    // The separate error code keeps a failing entry apart from the iteration: that entry is
    // skipped and the loop goes on. Links are followed, so a link to a regular file is listed.
    if (!entry.is_regular_file(fec)) continue;
    std::string name = entry.path().filename().string();
    if (!is_valid_utf8(name) || name.starts_with('.') || !is_font_extension(name)) continue;
    out.push_back(custom_font(entry.path()));
  }
  return out;
}

// Resolves both the folder and the given path before comparing them, so ".." parts and links are
// gone by then. A link in the folder that points elsewhere resolves to its outside target and is
// refused.
Result<json> font_delete(Call& c) {
  std::string path = c.text("path");
  auto dir = fonts_dir(c.app());
  if (!dir) return fail(dir.error());
  std::error_code ec;
  fs::path canonical_dir = fs::canonical(*dir, ec);
  if (ec) return fail(fmt::format("Fonts directory unavailable: {}", ec.message()));
  fs::path target = fs::canonical(fs::path(path), ec);
  if (ec) return fail(fmt::format("Font not found: {}", ec.message()));
  // The file must lie directly in the folder: for fonts/sub/a.ttf the parent is fonts/sub, which
  // does not match. The middle test catches the root, which is its own parent.
  if (!target.has_parent_path() || target.parent_path() == target || target.parent_path() != canonical_dir)
    return fail("Refusing to delete a file outside the fonts directory");
  // A subfolder passes the parent check above, so it has to be stopped here.
  if (!fs::is_regular_file(target, ec)) return fail("Font path is not a file");
  // remove answers false without an error when the file vanished after it was resolved; that case
  // needs its own message.
  if (!fs::remove(target, ec) || ec) return fail(ec ? ec.message() : std::string("No such file or directory"));
  return json(nullptr);
}

}  // namespace kivo::settings
