#include "platform/set_aside.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"

namespace kivo::platform {

namespace fs = std::filesystem;

namespace {

// Renames without ever replacing what is at `to`.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: the name was free a moment ago.
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool taken(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

fs::path with_suffix(const fs::path& p, std::string_view suffix) { return fs::path(p.string() + std::string(suffix)); }

WriteProblem::Kind kind_of(int err) {
  switch (err) {
    case EROFS: return WriteProblem::Kind::read_only;
    case EACCES:
    case EPERM: return WriteProblem::Kind::no_access;
    case ENOSPC:
    case EDQUOT: return WriteProblem::Kind::full;
    case ENOENT:
    case ENOTDIR: return WriteProblem::Kind::missing;
    default: return WriteProblem::Kind::other;
  }
}

WriteProblem problem(int err) { return {kind_of(err), std::strerror(err)}; }

}  // namespace

std::string set_aside_stamp(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d-%H%M%S", &local);
  return buf;
}

fs::path set_aside_name(const fs::path& path, std::string_view why, std::string_view stamp) {
  const fs::path name = path.filename();
  std::string stem = name.stem().string();
  std::string ext = name.extension().string();
  // A name that is all extension (".env") keeps it as its stem.
  if (stem.empty()) std::swap(stem, ext);
  return path.parent_path() / fmt::format("{}.{}-{}{}", stem, why, stamp, ext);
}

Result<fs::path> set_aside(const fs::path& path, std::string_view why, std::initializer_list<std::string_view> companions) {
  const std::string stamp = set_aside_stamp();
  const fs::path first = set_aside_name(path, why, stamp);
  // The first name whose companions' names are free too.
  fs::path to;
  for (int n = 1; n < 1000 && to.empty(); ++n) {
    fs::path candidate = n == 1 ? first : first.parent_path() / fmt::format("{}-{}{}", first.stem().string(), n, first.extension().string());
    bool free = !taken(candidate);
    for (auto suffix : companions) free = free && !taken(with_suffix(candidate, suffix));
    if (free) to = candidate;
  }
  if (to.empty()) return fail(fmt::format("no free name to set {} aside under", path.string()));
  if (int err = rename_no_replace(path, to))
    return fail(fmt::format("could not move {} aside to {}: {}", path.string(), to.filename().string(), std::strerror(err)));
  // The companions go along, or the file comes back: a companion left behind
  // would belong to whatever takes the file's place next.
  std::vector<std::pair<fs::path, fs::path>> moved;
  for (auto suffix : companions) {
    fs::path from = with_suffix(path, suffix);
    if (!taken(from)) continue;
    fs::path dest = with_suffix(to, suffix);
    if (int err = rename_no_replace(from, dest)) {
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) (void)rename_no_replace(it->second, it->first);
      (void)rename_no_replace(to, path);
      return fail(fmt::format("could not move {} aside to {}: {}", from.string(), dest.filename().string(), std::strerror(err)));
    }
    moved.emplace_back(from, dest);
  }
  return to;
}

std::optional<WriteProblem> write_problem(const fs::path& folder, std::size_t probe_bytes) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) return problem(ec.value());
    if (!fs::is_directory(folder, ec)) return problem(ENOTDIR);
  }
  // A name of the program's temporary files, so that a run killed right here
  // leaves nothing that the next start's sweep would not remove.
  std::string tmpl = (folder / ".write-check.tmp-XXXXXX").string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return problem(errno);
  std::vector<std::uint8_t> zeros(probe_bytes, 0);
  bool ok = write_all(fd, zeros.data(), zeros.size());
  int err = ok ? 0 : errno;
  if (ok && ::fsync(fd) != 0 && errno != EINVAL) {
    ok = false;
    err = errno;
  }
  ::close(fd);
  ::unlink(tmpl.c_str());
  if (!ok) return problem(err);
  return std::nullopt;
}

std::uintmax_t free_space(const fs::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return 0;
  return static_cast<std::uintmax_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace kivo::platform
