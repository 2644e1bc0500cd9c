/*
 * Replaces whole files by way of a temporary neighbour and clears up temporary files left behind.
 * The writers share one path: make_temp creates the file, write_all fills it, and finish either
 * puts it in place or deletes it. The first error is carried along as an errno value, so the
 * caller learns the original cause and not a later one. The cleaners work by name:
 * remove_stale_temp_files looks for one destination's leftovers, remove_temp_files_in for whatever
 * is_temp_name accepts.
 */
#include "platform/atomic_file.hpp"

#include "platform/confine.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace kivo::platform {
namespace fs = std::filesystem;

namespace {

std::string sys_error(int err) { return std::strerror(err); }


// A bare file name has no parent, so "." stands in. The temporary file must share the
// destination's folder because rename does not work across file systems.
fs::path folder_of(const fs::path& dest) { return dest.parent_path().empty() ? fs::path(".") : dest.parent_path(); }

// Long names are cut so the temporary name stays within the 255-byte limit.
std::string temp_prefix(const fs::path& dest) { return "." + dest.filename().string().substr(0, 200) + ".tmp-"; }

// Creates the temporary file beside dest; fills `tmp` with its path.
int make_temp(const fs::path& dest, std::string& tmp, unsigned mode = 0644) {
  tmp = (folder_of(dest) / (temp_prefix(dest) + "XXXXXX")).string();
  // mkstemp overwrites the six X in place, so it needs a writable, null-terminated copy. For
  // "show.json" the result looks like ".show.json.tmp-a1B2c3".
  std::vector<char> buf(tmp.begin(), tmp.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd >= 0) {
    tmp.assign(buf.data());
    ::fchmod(fd, static_cast<mode_t>(mode));  // mkstemp makes it owner-only
  }
  return fd;
}

// Flushes, closes and renames; removes the temporary file on any failure.
Result<void> finish(int fd, const std::string& tmp, const fs::path& dest, bool ok, int err) {
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // incomplete content.
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  // The descriptor is closed after a failure too, but a close error counts just when nothing
  // failed earlier.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), dest.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  // err was saved before this point, so the unlink cannot overwrite the reported cause.
  if (!ok) {
    ::unlink(tmp.c_str());
    return fail(sys_error(err));
  }
  // Make the rename itself durable.
  fs::path dir = dest.parent_path().empty() ? fs::path(".") : dest.parent_path();
  // The new file is already in place here, so trouble with syncing the folder is not reported as a
  // failed write.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // write may take fewer bytes than asked: if 4 of 10 are taken, the next round offers the
    // remaining 6.
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

Result<void> write_file_atomic(const fs::path& dest, std::span<const std::uint8_t> bytes, unsigned mode) {
  std::string tmp;
  int fd = make_temp(dest, tmp, mode);
  if (fd < 0) return fail(sys_error(errno));
  bool ok = write_all(fd, bytes.data(), bytes.size());
  // errno matters just when ok is false; any call put between write_all and this line could change
  // it.
  return finish(fd, tmp, dest, ok, errno);
}

Result<void> write_file_atomic(const fs::path& dest, std::string_view text, unsigned mode) {
  return write_file_atomic(dest, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode);
}

Result<void> write_file_atomic(const fs::path& dest, const std::function<bool(const PieceWriter& write)>& produce,
                               unsigned mode) {
  std::string tmp;
  int fd = make_temp(dest, tmp, mode);
  if (fd < 0) return fail(sys_error(errno));
  int err = 0;
  bool wrote = true;
  const bool produced = produce([&](std::string_view piece) {
    // After a failed write further pieces are refused, which keeps the first error in err.
    if (!wrote) return false;
    if (!write_all(fd, reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size())) {
      wrote = false;
      err = errno;
    }
    return wrote;
  });
  // The producer gave up although the writes worked, so there is no errno to pass on and ECANCELED
  // is reported. A producer that returns true after a failed write still fails through wrote.
  if (!produced && wrote) err = ECANCELED;
  return finish(fd, tmp, dest, produced && wrote, err);
}

Result<void> copy_file_atomic(const fs::path& source, const fs::path& dest) {
  // A FIFO or a device given as the source must not hold the copy up.
  auto opened = open_regular_file(source);
  // The source is opened first, so a missing one leaves no temporary file behind.
  if (!opened) return fail(opened.error());
  const int in = opened->fd.get();
  std::string tmp;
  // The copy gets the default mode 0644, not the source's permissions.
  int fd = make_temp(dest, tmp);
  if (fd < 0) return fail(sys_error(errno));
  std::vector<std::uint8_t> buf(1 << 16);
  bool ok = true;
  int err = 0;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      err = errno;
      break;
    }
    if (n == 0) break;
    if (!write_all(fd, buf.data(), static_cast<std::size_t>(n))) {
      ok = false;
      err = errno;
      break;
    }
  }
  return finish(fd, tmp, dest, ok, err);
}

std::size_t remove_stale_temp_files(const fs::path& dest) {
  const std::string prefix = temp_prefix(dest);
  std::size_t removed = 0;
  std::error_code ec;
  // A folder that cannot be opened sets ec, so the loop does not run and the result is 0.
  for (fs::directory_iterator it(folder_of(dest), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // mkstemp fills the six X with letters and digits.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    std::error_code rm_ec;
    if (fs::remove(it->path(), rm_ec)) ++removed;
  }
  return removed;
}

namespace {

bool alnum_run(std::string_view s, std::size_t n) {
  // The cast matters because isalnum is undefined for negative char values.
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

bool uuid_run(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Hyphens split the 36 characters into groups of 8, 4, 4, 4 and 12.
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

void sweep(const fs::path& folder, int depth, uid_t me, std::size_t& removed) {
  std::error_code ec;
  // Subfolders are collected and visited after the loop, when this folder's iterator is closed, so
  // deep trees do not pile up open directories.
  std::vector<fs::path> below;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st{};
    // lstat reports a link itself, which is neither a folder nor a regular file and so is passed
    // over below.
    if (::lstat(it->path().c_str(), &st) != 0 || st.st_uid != me) continue;
    if (S_ISDIR(st.st_mode)) {
      // With depth 1 the direct subfolders are swept with depth 0, and theirs are not entered.
      if (depth > 0) below.push_back(it->path());
      continue;
    }
    if (!S_ISREG(st.st_mode) || !is_temp_name(it->path().filename().string())) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  for (const auto& sub : below) sweep(sub, depth - 1, me, removed);
}

}  // namespace

bool is_temp_name(std::string_view name) {
  // The last mark is taken, since the destination's own name may contain ".tmp-" as well.
  const auto at = name.rfind(".tmp-");
  // "." and at least one character of the destination's name before the mark.
  if (name.size() < 2 || name[0] != '.' || at == std::string_view::npos || at < 2) return false;
  const std::string_view tail = name.substr(at + 5);
  if (alnum_run(tail, 6)) return true;
  if (uuid_run(tail)) return true;
  // 43 characters: a 36-character UUID, a dot and six letters or digits.
  return tail.size() == 36 + 7 && uuid_run(tail.substr(0, 36)) && tail[36] == '.' && alnum_run(tail.substr(37), 6);
}

std::size_t remove_temp_files_in(const fs::path& folder, int depth) {
  std::size_t removed = 0;
  sweep(folder, depth, ::geteuid(), removed);
  return removed;
}

}  // namespace kivo::platform
