#include "update/install.hpp"

#include <spawn.h>
#include <sys/stat.h>

#include <cstring>
#include <random>

#include "core/app.hpp"
#include "platform/child_processes.hpp"
#include "platform/install_migration.hpp"
#include "platform/zip_archive.hpp"

extern char** environ;

namespace kivo::update {
namespace fs = std::filesystem;

namespace {

std::string random_suffix() {
  std::random_device rd;
  return std::to_string(rd()) + std::to_string(rd());
}

// The package opened and every entry checked, before anything is written.
Result<platform::ZipArchive> open_package(const fs::path& package, const PackageLimits& limits) {
  platform::ZipLimits l;
  l.max_entries = limits.max_entries;
  l.max_total_bytes = limits.max_unpacked_bytes;
  l.free_space_margin = limits.free_space_margin;
  l.keep_exec_bits = true;
  auto archive = platform::ZipArchive::open(package, l);
  if (archive) return archive;
  const std::string& why = archive.error();
  if (why == "Not a zip archive") return fail("The update package is not a zip archive");
  if (why.ends_with("leaves the package folder")) return fail("The update package holds a path outside its folder: " + why);
  return fail("The update package is refused: " + why);
}

}  // namespace

Result<fs::path> install_target(App& app, const UpdaterConfig& config) {
  std::error_code ec;
  const fs::path exe = config.exe ? *config.exe : fs::read_symlink("/proc/self/exe", ec);
  if (exe.empty()) return fail("The running program could not be located, so it cannot be updated in place.");
  if (platform::is_legacy_location(exe))
    return fail("This copy of Kivodex is installed for all users (" + exe.string() +
                "). Update it with the system's package tools, for example apt.");
  const auto own = platform::forwarding_candidates(app.paths().home).front();
  if (!platform::same_location(exe, own))
    return fail("Updates install into the user's own copy (" + own.string() + "); this copy runs from " +
                exe.string() + ". Install the new version there, or replace this copy by hand.");
  return own.parent_path();
}

Result<fs::path> apply_package(const fs::path& folder, const fs::path& package, const PackageLimits& limits) {
  const fs::path parent = folder.parent_path();
  const std::string base = folder.filename().string();
  const fs::path fresh = parent / ("." + base + ".new-" + random_suffix());
  const fs::path old = parent / ("." + base + ".old-" + random_suffix());
  auto archive = open_package(package, limits);
  if (!archive) return fail(archive.error());
  std::error_code ec;
  auto drop_fresh = [&] { fs::remove_all(fresh, ec); };
  fs::create_directories(fresh, ec);
  if (ec) return fail("Could not make room for the update beside " + folder.string() + ": " + ec.message());
  if (auto r = archive->unpack_into(fresh); !r) {
    drop_fresh();
    return fail("Could not unpack the update: " + r.error());
  }
  const fs::path program = fresh / kProgramFile;
  if (!fs::is_regular_file(program) || access(program.c_str(), X_OK) != 0) {
    drop_fresh();
    return fail("The update package holds no runnable " + std::string(kProgramFile));
  }
  fs::rename(folder, old, ec);
  if (ec) {
    drop_fresh();
    return fail("Could not move the installed copy aside: " + ec.message());
  }
  fs::rename(fresh, folder, ec);
  if (ec) {
    const std::string why = ec.message();
    fs::rename(old, folder, ec);
    drop_fresh();
    return fail("Could not put the update in place: " + why);
  }
  // The running program keeps its open files; the old folder's names go.
  fs::remove_all(old, ec);
  return folder / kProgramFile;
}

Result<void> relaunch(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> text{program.string()};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, text[0].c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail("The update is installed, but the new version could not be started: " + std::string(std::strerror(rc)));
  return {};
}

void end_own_children() { platform::ChildProcesses::instance().end(kCleanupNames); }

}  // namespace kivo::update
