/*
 * Replaces an installation folder with an unpacked package and starts the new program.
 * apply_package checks the archive, takes the lock on the parent folder, clears leftovers, unpacks
 * into a sibling folder and swaps that in by renaming. recover_install does the clearing alone,
 * under the same lock but without waiting. Both rely on the names from beside_names, whose id ties
 * the two folders of one run together. install_target comes before them and decides which folder
 * may be replaced.
 */
#include "update/install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "core/app.hpp"
#include "platform/child_processes.hpp"
#include "core/log.hpp"
#include "platform/install_migration.hpp"
#include "platform/random.hpp"
#include "platform/zip_archive.hpp"

extern char** environ;

namespace kivo::update {
namespace fs = std::filesystem;

namespace {

// The folder beside the installation, held under an exclusive lock (released
// when this process ends, however it ends).
class BesideLock {
 public:
  // Leaves fd_ at -1 when the folder cannot be opened or locked, so callers must ask held() before
  // they touch anything. With wait false, a lock held elsewhere counts as a failure at once.
  BesideLock(const fs::path& parent, bool wait) {
    fd_ = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    int rc;
    // A signal can interrupt a waiting flock; that is no refusal, so the call is made again.
    while ((rc = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~BesideLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  BesideLock(const BesideLock&) = delete;
  BesideLock& operator=(const BesideLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Asks for the folder's entries to be written to disk, so that a finished rename outlasts a power
// cut. Errors are ignored: the rename itself has already happened.
void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

struct BesideNames {
  fs::path folder, parent;
  std::string update_prefix, old_prefix, legacy_new_prefix;
};

BesideNames beside_names(const fs::path& folder) {
  BesideNames n;
  // A trailing slash leaves no file name: "/x/app/" is first turned into "/x/app", which gives the
  // parent "/x" and the prefix ".app.update-".
  n.folder = folder.has_filename() ? folder : folder.parent_path();
  n.parent = n.folder.parent_path();
  const std::string base = "." + n.folder.filename().string();
  n.update_prefix = base + ".update-";
  n.old_prefix = base + ".old-";
  // Earlier versions unpacked into ".F.new-<digits>".
  n.legacy_new_prefix = base + ".new-";
  return n;
}

// Uses lstat, so a symbolic link counts as present even when its target is gone.
bool exists_no_follow(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

// What a start does under the lock.
std::size_t recover_locked(const BesideNames& n) {
  // Keyed by the id after the prefix, which lets the unpacked copy and the old copy of one run
  // find each other.
  std::map<std::string, fs::path> updates, olds;
  std::vector<fs::path> others;
  std::error_code ec;
  for (fs::directory_iterator it(n.parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(n.update_prefix)) updates[name.substr(n.update_prefix.size())] = it->path();
    else if (name.starts_with(n.old_prefix)) olds[name.substr(n.old_prefix.size())] = it->path();
    else if (name.starts_with(n.legacy_new_prefix)) others.push_back(it->path());
  }
  if (!exists_no_follow(n.folder)) {
    // Killed between the two renames: the unpacked copy was whole before the
    // old one was moved aside, so it goes in; without it the old one comes back.
    std::optional<fs::path> back;
    for (auto& [id, aside] : olds) {
      // The search starts from the copies moved aside. An unpacked folder without such a partner
      // may be half written, so it is not put in place but removed below.
      auto made = updates.find(id);
      back = made != updates.end() ? made->second : aside;
      if (::rename(back->c_str(), n.folder.c_str()) == 0) {
        log::warn("update", "[UpdateCheck] {} an interrupted update of {}", made != updates.end() ? "Finished" : "Undid",
                  n.folder.string());
        // The folder just renamed is taken off the list, as its former path no longer exists. The
        // break must follow, because erasing from olds ends the validity of the loop's iterator.
        if (made != updates.end()) updates.erase(made);
        else olds.erase(id);
        break;
      }
      back.reset();
    }
    sync_dir(n.parent);
  }
  for (auto& [id, p] : updates) others.push_back(p);
  for (auto& [id, p] : olds) others.push_back(p);
  std::size_t removed = 0;
  for (const auto& p : others) {
    // An error code of its own for each leftover: one that cannot be removed is not counted and
    // does not stop the others.
    std::error_code rm;
    fs::remove_all(p, rm);
    if (!rm) ++removed;
  }
  return removed;
}

// The package opened and every entry checked, before anything is written.
Result<platform::ZipArchive> open_package(const fs::path& package, const PackageLimits& limits) {
  platform::ZipLimits l;
  l.max_entries = limits.max_entries;
  l.max_total_bytes = limits.max_unpacked_bytes;
  l.free_space_margin = limits.free_space_margin;
  // apply_package refuses a program file without execute permission, so the permission has to
  // survive unpacking.
  l.keep_exec_bits = true;
  auto archive = platform::ZipArchive::open(package, l);
  if (archive) return archive;
  // The cases below match the archive's error texts word for word. If those texts change, the
  // messages fall back to the general one at the end.
  const std::string& why = archive.error();
  if (why == "Not a zip archive") return fail("The update package is not a zip archive");
  if (why.ends_with("leaves the package folder")) return fail("The update package holds a path outside its folder: " + why);
  return fail("The update package is refused: " + why);
}

}  // namespace

Result<fs::path> install_target(App& app, const UpdaterConfig& config) {
  std::error_code ec;
  // The error code is not read: a failed read_symlink returns an empty path, which the next line
  // refuses.
  const fs::path exe = config.exe ? *config.exe : fs::read_symlink("/proc/self/exe", ec);
  if (exe.empty()) return fail("The running program could not be located, so it cannot be updated in place.");
  if (platform::is_legacy_location(exe))
    return fail("This copy of Kivodex is installed for all users (" + exe.string() +
                "). Update it with the system's package tools, for example apt.");
  const auto own = platform::forwarding_candidates(app.paths().home).front();
  // The user's own copy is the first forwarding candidate, the same one the start-up recovery
  // works on.
  if (!platform::same_location(exe, own))
    return fail("Updates install into the user's own copy (" + own.string() + "); this copy runs from " +
                exe.string() + ". Install the new version there, or replace this copy by hand.");
  return own.parent_path();
}

Result<fs::path> apply_package(const fs::path& folder, const fs::path& package, const PackageLimits& limits) {
  const BesideNames names = beside_names(folder);
  // Opened before the lock is taken, so a refused package neither waits for another run nor
  // changes anything on disk.
  auto archive = open_package(package, limits);
  if (!archive) return fail(archive.error());
  // Held until this function returns, so it covers unpacking, the swap and the removal of the old
  // copy. A start-up recovery that meets it gives up instead of deleting the folder being
  // unpacked.
  BesideLock lock(names.parent, /*wait=*/true);
  if (!lock.held()) return fail("Could not make room for the update beside " + folder.string() + ": " + std::strerror(errno));
  // What an earlier, interrupted install left goes first.
  recover_locked(names);
  // One id for both names: recover_locked pairs the unpacked folder with the old one by it.
  const std::string id = platform::uuid_v4();
  const fs::path fresh = names.parent / (names.update_prefix + id);
  std::error_code ec;
  auto drop_fresh = [&] { fs::remove_all(fresh, ec); };
  if (::mkdir(fresh.c_str(), 0755) != 0)
    return fail("Could not make room for the update beside " + folder.string() + ": " + std::strerror(errno));
  if (auto r = archive->unpack_into(fresh); !r) {
    drop_fresh();
    return fail("Could not unpack the update: " + r.error());
  }
  const fs::path program = fresh / kProgramFile;
  // Checked before the swap, since a package that unpacks whole but has no executable program
  // would otherwise replace a working copy.
  if (!fs::is_regular_file(program) || access(program.c_str(), X_OK) != 0) {
    drop_fresh();
    return fail("The update package holds no runnable " + std::string(kProgramFile));
  }
  // One step: the installation is the old copy or the new one, never neither.
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) {
    // After the exchange the path in fresh names the old copy. The parent is synced before that
    // copy is deleted, so the swap is on its way to disk first.
    sync_dir(names.parent);
    // The running program keeps its open files; the old copy's names go.
    fs::remove_all(fresh, ec);
    return folder / kProgramFile;
  }
  // Kept at once, because the lstat below may overwrite errno.
  const int why_not = errno;
  // With no installation there is nothing to exchange, and one plain rename is enough.
  if (why_not == ENOENT && !exists_no_follow(folder)) {
    if (::rename(fresh.c_str(), folder.c_str()) != 0) {
      const std::string why = std::strerror(errno);
      drop_fresh();
      return fail("Could not put the update in place: " + why);
    }
    sync_dir(names.parent);
    return folder / kProgramFile;
  }
  // These four codes mean that the exchange is not supported here. Another one, such as EACCES, is
  // reported and the two renames are not tried.
  if (why_not != EINVAL && why_not != ENOSYS && why_not != ENOTSUP && why_not != EOPNOTSUPP) {
    drop_fresh();
    return fail("Could not put the update in place: " + std::string(std::strerror(why_not)));
  }
  // This file system cannot exchange: two renames, which a start can finish.
  const fs::path old = names.parent / (names.old_prefix + id);
  // From here until the second rename the installation folder does not exist; a kill in between is
  // what recover_locked repairs.
  if (::rename(folder.c_str(), old.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    drop_fresh();
    return fail("Could not move the installed copy aside: " + why);
  }
  if (::rename(fresh.c_str(), folder.c_str()) != 0) {
    // The message is built before the old copy is moved back, as that rename can change errno.
    const std::string why = std::strerror(errno);
    ::rename(old.c_str(), folder.c_str());
    drop_fresh();
    return fail("Could not put the update in place: " + why);
  }
  sync_dir(names.parent);
  // A failed removal does not fail the install: the next recovery finds the folder by its prefix.
  fs::remove_all(old, ec);
  return folder / kProgramFile;
}

std::size_t recover_install(const fs::path& folder) {
  const BesideNames names = beside_names(folder);
  std::error_code ec;
  if (!fs::is_directory(names.parent, ec)) return 0;
  // Does not wait: a held lock means that another process is at work there, and start-up goes on
  // with 0 removed.
  BesideLock lock(names.parent, /*wait=*/false);
  if (!lock.held()) return 0;
  return recover_locked(names);
}

std::size_t recover_install(App& app) {
  return recover_install(platform::forwarding_candidates(app.paths().home).front().parent_path());
}

Result<void> relaunch(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> text{program.string()};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of text, so text must be complete before this loop and stay
  // unchanged until the spawn.
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own keeps signals sent to this process's group or terminal away from the new
  // program.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, text[0].c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
  if (rc != 0) return fail("The update is installed, but the new version could not be started: " + std::string(std::strerror(rc)));
  return {};
}

void end_own_children() { platform::ChildProcesses::instance().end(kCleanupNames); }

}  // namespace kivo::update
