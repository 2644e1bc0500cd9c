/*
 * Keeps the working folders through which the pages pass files to and from a package. stage_begin
 * makes a folder, stage_write fills it, and cleanup removes it; read_blob hands out pieces of
 * files in an import folder. A folder path coming in is looked up in IssuedTempFolders with a name
 * prefix before it is used, so that register must be the same one throughout. backup_path stands
 * apart and only works out a name in the library.
 */
#include "session/staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/confine.hpp"
#include "session/package.hpp"

namespace kivo::session {
namespace fs = std::filesystem;

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// rel_path joined to the folder by the one rule for relative paths from outside.
std::optional<fs::path> inside(const fs::path& folder, const std::string& rel_path) {
  auto rel = platform::relative_path(rel_path);
  // An empty relative path would name the folder itself, so it is turned down like one that
  // relative_path rejects.
  if (!rel || rel->empty()) return std::nullopt;
  return folder / *rel;
}

}  // namespace

Result<fs::path> stage_begin(platform::IssuedTempFolders& temp) {
  auto dir = temp.issue(kStagingPrefix);
  if (!dir) return dir;
  if (::mkdir((*dir / kBlobFolder).c_str(), 0700) != 0) return fail(errno_text(errno));
  return dir;
}

Result<fs::path> stage_write(platform::IssuedTempFolders& temp, const std::string& staging_dir, const std::string& rel_path,
                             const StageContent& content) {
  auto folder = temp.issued(staging_dir, kStagingPrefix);
  std::error_code ec;
  // An import folder's name begins with kStagingPrefix too, so the lookup above does not rule it
  // out; this test keeps writes out of unpacked packages.
  if (!folder || folder->filename().string().starts_with(kImportPrefix) || !fs::is_directory(*folder, ec))
    return fail("Staging directory not found");
  auto target = inside(*folder, rel_path);
  if (!target) return fail("rel_path escapes staging directory");

  fs::create_directories(target->parent_path(), ec);
  if (ec) return fail(ec.message());
  // The folder is this user's alone, but a link planted inside it must still not lead out.
  auto real_parent = fs::canonical(target->parent_path(), ec);
  auto real_folder = fs::canonical(*folder, ec);
  if (ec || !platform::inside_or_at(real_parent, real_folder)) return fail("rel_path escapes staging directory");

  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  // Bytes win when both are given. An empty buffer or text still counts as given and makes an
  // empty file.
  if (content.bytes) {
    data = content.bytes->data();
    size = content.bytes->size();
  } else if (content.text) {
    data = reinterpret_cast<const std::uint8_t*>(content.text->data());
    size = content.text->size();
  } else {
    return fail("Either buffer or text must be provided");
  }

  // O_NOFOLLOW refuses a link as the last name, which the check of the parent folder does not
  // cover. A large file can come in pieces: the first call with append false clears the file,
  // later ones with append true add to it.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (content.append ? O_APPEND : O_TRUNC);
  int fd = ::open(target->c_str(), flags, 0600);
  if (fd < 0) return fail(errno_text(errno));
  bool ok = platform::write_all(fd, data, size);
  // errno is kept before close can overwrite it. A failing close counts only after a good write,
  // so the first error is the one told.
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return fail(errno_text(err));
  return *target;
}

Result<void> cleanup(platform::IssuedTempFolders& temp, const std::string& dir) {
  auto folder = temp.issued(dir, kStagingPrefix);
  // Only a folder this run gave out is removed, and anything else is said to be no such folder.
  if (!folder) return fail("Not a session folder of this run: " + platform::shown(dir));
  std::error_code ec;
  // A folder already gone counts as cleaned up, so a second removal from outside does no harm.
  // symlink_status does not follow a link, so a dangling one still counts as there.
  if (!fs::exists(fs::symlink_status(*folder, ec))) {
    temp.release(*folder);
    return {};
  }
  fs::remove_all(*folder, ec);
  // A folder that could not be removed wholly stays issued, so cleanup can be called on it again.
  if (ec) return fail(ec.message());
  temp.release(*folder);
  return {};
}

Result<fs::path> backup_path(const fs::path& library, std::chrono::system_clock::time_point now) {
  fs::path dir = library / "Backups";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  // The stamp takes 15 characters and its end mark, well within 32. It goes down to seconds, so
  // two calls within one second give the same path; the file is not made here.
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  return dir / ("session-" + std::string(stamp) + ".kivo");
}

Result<BlobPiece> read_blob(platform::IssuedTempFolders& temp, const std::string& import_dir, const std::string& path,
                            std::uint64_t offset, std::uint64_t length) {
  auto folder = temp.issued(import_dir, kImportPrefix);
  if (!folder) return fail("Session folder not found");
  if (!is_blob_entry(path)) return fail("Not a session blob name: " + platform::shown(path));
  fs::path file = *folder / path;
  auto opened = platform::open_regular_file(file, true);
  if (!opened) return fail(opened.error());
  const int fd = opened->fd.get();
  BlobPiece piece;
  piece.size = opened->size;
  // The offset is compared first because the unsigned subtraction would wrap past the end. For a
  // 40 MiB file, offset 32 MiB and length 20 MiB give min(20, 16, 8) = 8 MiB. At or past the end
  // the piece is empty but still carries the file's size.
  std::uint64_t n = offset >= piece.size ? 0 : std::min({length, kMaxBlobPiece, piece.size - offset});
  piece.bytes.resize(n);
  std::uint64_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, piece.bytes.data() + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    // pread may return less than asked, hence the loop. Zero means the file ended before the size
    // found at opening, and is reported as EIO rather than as a short piece.
    if (r <= 0) return fail(errno_text(r < 0 ? errno : EIO));
    got += static_cast<std::uint64_t>(r);
  }
  return piece;
}

}  // namespace kivo::session
