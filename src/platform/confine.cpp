/*
 * Decides whether a path or name lies inside given folders, opens and reads regular files, and
 * words the sizes and names that go into messages. The text checks work on the string alone, while
 * the locate functions ask the file system and compare resolved paths component by component.
 * Reading goes through one opener, which hands back an owned descriptor with the size and identity
 * taken from that same descriptor. Nothing here keeps state between calls, so a location holds
 * only for the moment it was computed.
 */
#include "platform/confine.hpp"

#include "core/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace kivo::platform {
namespace fs = std::filesystem;

namespace {

std::string error_text(int err) { return std::system_category().message(err); }

// Roots are resolved afresh on each call, so `real` must already be canonical to match. A root
// that cannot be resolved admits nothing, and neither does an empty list.
bool inside_any(const fs::path& real, std::span<const fs::path> roots) {
  for (const auto& root : roots) {
    std::error_code ec;
    fs::path r = fs::canonical(root, ec);
    if (!ec && strictly_inside(real, r)) return true;
  }
  return false;
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return false;
  // The explicit length 3 keeps the NUL in the set; without it the view would end before that
  // byte.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool strictly_inside(const fs::path& path, const fs::path& folder) {
  // Comparing components rather than characters keeps /data/upper/a out of /data/up: the walk
  // stops at "up" against "upper", before the folder is used up. For /data/up itself both run out
  // together, so `p` is at its end and the answer is false.
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end() && p != path.end();
}

bool inside_or_at(const fs::path& path, const fs::path& folder) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end();
}

std::optional<std::string> relative_path(std::string_view raw) {
  if (raw.find('\0') != std::string_view::npos) return std::nullopt;
  if (!raw.empty() && (raw.front() == '/' || raw.front() == '\\')) return std::nullopt;
  if (raw.size() >= 2 && raw[1] == ':' && ((raw[0] >= 'A' && raw[0] <= 'Z') || (raw[0] >= 'a' && raw[0] <= 'z')))
    return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the last byte so that the final part, which has no separator after it, is
  // handled too.
  for (std::size_t i = 0; i <= raw.size(); ++i) {
    if (i < raw.size() && raw[i] != '/' && raw[i] != '\\') continue;
    std::string_view part = raw.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    // "a/../b" gives "b", but "a/../../b" is refused, as the second ".." finds no part left to
    // drop.
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    if (part.size() > kMaxNameBytes) return std::nullopt;
    parts.push_back(part);
  }
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::optional<EntryName> archive_entry_name(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  auto path = relative_path(raw);
  if (!path) return std::nullopt;
  // The folder mark has to come from `raw`, since relative_path drops the trailing separator:
  // "docs/" becomes "docs" with folder set.
  return EntryName{std::move(*path), raw.back() == '/' || raw.back() == '\\'};
}

Located locate_file(const fs::path& path, std::span<const fs::path> roots) {
  if (path.empty()) return {};
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) {
    // Nothing there: where it would be decides, so that a path outside is
    // refused alike whether or not something exists there.
    fs::path would_be = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec || !inside_any(would_be, roots)) return {Where::outside, would_be};
    return {};
  }
  if (!inside_any(real, roots)) return {Where::outside, real};
  return {Where::inside, real};
}

Located locate_entry(const fs::path& path, std::span<const fs::path> roots) {
  fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return {};
  std::error_code ec;
  fs::path parent = fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), ec);
  if (ec) return {};
  fs::path entry = parent / name;
  // symlink_status does not follow the link, so a broken one counts as present and reaches the
  // next step instead of being reported missing.
  if (!fs::exists(fs::symlink_status(entry, ec))) return {};
  fs::path real = fs::canonical(entry, ec);
  if (ec) return {Where::outside, entry};  // a broken link: where it points is unknown
  // Both are needed: the first refuses an entry outside the roots that links into them, the second
  // an entry inside that links out.
  if (!inside_any(entry, roots) || !inside_any(real, roots)) return {Where::outside, entry};
  return {Where::inside, entry};
}

Fd& Fd::operator=(Fd&& o) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OpenedFile> open_regular_file(const fs::path& path, bool no_follow) {
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0);
  Fd fd{::open(path.c_str(), flags)};
  if (!fd) {
    // Saved first, because building the message may change errno.
    const int err = errno;
    // A unix socket cannot be opened at all; it is named for what it is.
    if (err == ENXIO || err == EOPNOTSUPP) return fail(fmt::format("{} is not a regular file", path.filename().string()));
    return fail(error_text(err));
  }
  struct stat st {};
  // Asks about the open descriptor, not the path, so the type and size belong to the file that
  // will be read even if the name is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return fail(error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("{} is not a regular file", path.filename().string()));
  // Reads of a regular file do not care, but later users of the descriptor
  // (a library that polls, a stream) expect an ordinary one.
  if (int fl = ::fcntl(fd.get(), F_GETFL); fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  OpenedFile out;
  out.fd = std::move(fd);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.device = st.st_dev;
  out.inode = st.st_ino;
  return out;
}

Result<std::string> read_regular_file(const fs::path& path, std::uint64_t cap) {
  auto file = open_regular_file(path);
  if (!file) return fail(file.error());
  // Checked before the reserve below, so the cap also bounds that allocation.
  if (file->size > cap)
    return fail(fmt::format("{} is larger than {}", path.filename().string(), size_text(cap)));
  std::string out;
  out.reserve(static_cast<std::size_t>(file->size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(file->fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(error_text(errno));
    }
    // The end comes from read, not from the recorded size, so a file that shrank or grew is still
    // read to its actual end.
    if (n == 0) break;
    // A file that grows while it is read is still held to the cap.
    if (out.size() + static_cast<std::size_t>(n) > cap)
      return fail(fmt::format("{} is larger than {}", path.filename().string(), size_text(cap)));
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string shown(std::string_view text, std::size_t max_bytes) {
  std::string out;
  out.reserve(std::min(text.size(), max_bytes) + 16);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_sequence_length(text, i);
    // A length of 0 marks a byte that starts no valid sequence: it is replaced by three bytes and
    // skipped alone. The limit counts output, so 240 such bytes at a limit of 240 show 80 marks
    // and then the cut.
    const std::string_view piece = n ? text.substr(i, n) : std::string_view("\xEF\xBF\xBD");
    if (out.size() + piece.size() > max_bytes) return out + fmt::format("\u2026 ({} bytes)", text.size());
    out += piece;
    i += n ? n : 1;
  }
  return out;
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kib = 1024, mib = kib * 1024, gib = mib * 1024;
  // A unit is used only when it divides the size exactly, so nothing is rounded: 1536 stays "1536
  // bytes", and 1.5 MiB reads "1536 KiB". The lower bound keeps 0, divisible by everything, at "0
  // bytes".
  if (bytes >= gib && bytes % gib == 0) return fmt::format("{} GiB", bytes / gib);
  if (bytes >= mib && bytes % mib == 0) return fmt::format("{} MiB", bytes / mib);
  if (bytes >= kib && bytes % kib == 0) return fmt::format("{} KiB", bytes / kib);
  return fmt::format("{} bytes", bytes);
}

}  // namespace kivo::platform
