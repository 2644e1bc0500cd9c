/*
 * Writes content to a temporary file, syncs it, and only then gives it a visible name, so a reader
 * never finds a half-written file under the final name. place_new_file runs the whole sequence:
 * copy_into or write_all fills the temporary file, and rename_exclusive tries the candidates from
 * numbered_name until one is free. The rename itself decides whether a name is free, which leaves
 * no gap between a check and its use.
 */
#include "media/new_file.hpp"
#include "platform/atomic_file.hpp"
#include "platform/confine.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <vector>

namespace kivo::media {
namespace fs = std::filesystem;

NameParts split_name(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string numbered_name(const NameParts& parts, std::uint32_t n) {
  if (n == 0) return parts.stem + parts.ext;
  return parts.stem + "_" + std::to_string(n) + parts.ext;
}

namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

using platform::write_all;

// Copies `source` into fd and gives fd the source's modification time.
std::expected<void, PlaceError> copy_into(int fd, const fs::path& source) {
  // A FIFO or a device is refused, never waited on.
  auto opened = platform::open_regular_file(source);
  if (!opened) return std::unexpected(PlaceError{true, std::make_error_code(std::errc::invalid_argument), opened.error()});
  const int in = opened->fd.get();
  struct stat st{};
  ::fstat(in, &st);
  // The copy goes through a 1 MiB buffer, so memory use does not grow with the size of the file.
  std::vector<std::uint8_t> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      // A signal interrupted the read before any data arrived; the same read is simply tried
      // again.
      if (errno == EINTR) continue;
      return std::unexpected(PlaceError{true, last_error()});
    }
    if (n == 0) break;
    if (!write_all(fd, buf.data(), static_cast<std::size_t>(n))) {
      return std::unexpected(PlaceError{false, last_error()});
    }
  }
  // The access time is left alone. This has to follow the last write, because writing would set
  // the modification time to now again.
  struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  ::futimens(fd, times);
  return {};
}

// Gives the finished temporary file the name `target`, unless something has it.
int rename_exclusive(const fs::path& tmp, const fs::path& target) {
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These codes mean the exclusive rename is unsupported here; others, such as EEXIST for a taken
  // name, go back to the caller.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // File systems without the exclusive rename: a hard link is exclusive too.
  if (::link(tmp.c_str(), target.c_str()) != 0) return errno;
  ::unlink(tmp.c_str());
  return 0;
}

}  // namespace

std::expected<Placed, PlaceError> place_new_file(const fs::path& folder, std::string_view name,
                                                 const NewContent& content, Naming naming) {
  // The temporary file sits in the target folder because neither a rename nor a hard link can
  // cross file systems.
  std::string tmp = (folder / ".kivo-new-XXXXXX").string();
  // mkostemp replaces the X characters in place, so tmp holds the real name from here on.
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(PlaceError{false, last_error()});
  ::fchmod(fd, 0644);
  auto drop = [&](PlaceError e) -> std::expected<Placed, PlaceError> {
    ::unlink(tmp.c_str());
    return std::unexpected(e);
  };

  if (content.source) {
    if (auto r = copy_into(fd, *content.source); !r) {
      ::close(fd);
      return drop(r.error());
    }
  } else if (!write_all(fd, content.bytes.data(), content.bytes.size())) {
    // The error is taken before close, which may overwrite errno.
    auto ec = last_error();
    ::close(fd);
    return drop({false, ec});
  }
  if (::fsync(fd) != 0) {
    auto ec = last_error();
    ::close(fd);
    return drop({false, ec});
  }
  if (::close(fd) != 0) return drop({false, last_error()});

  NameParts parts = split_name(name);
  for (std::uint32_t n = 0;; ++n) {
    fs::path target = folder / numbered_name(parts, n);
    int err = rename_exclusive(tmp, target);
    if (err == 0) return Placed{target};
    // Only a taken name under numbered naming moves on to the next candidate; the limit check
    // keeps n from wrapping round to 0.
    if (err != EEXIST || naming == Naming::exact || n == std::numeric_limits<std::uint32_t>::max())
      return drop({false, std::error_code(err, std::system_category())});
  }
}

}  // namespace kivo::media
