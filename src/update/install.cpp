#include "update/install.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstring>
#include <fstream>
#include <random>

#include "core/app.hpp"
#include "platform/child_processes.hpp"
#include "platform/install_migration.hpp"

extern char** environ;

namespace kivo::update {
namespace fs = std::filesystem;

namespace {

std::string random_suffix() {
  std::random_device rd;
  return std::to_string(rd()) + std::to_string(rd());
}

// A member name that stays inside the folder it is unpacked into.
bool safe_member(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  fs::path p(name);
  for (const auto& part : p)
    if (part == ".." || part == ".") return false;
  return true;
}

Result<void> unpack(std::string_view bytes, const fs::path& into) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
  if (!src) return fail("The update package could not be read");
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &zerr);
  if (!z) {
    zip_source_free(src);
    zip_error_fini(&zerr);
    return fail("The update package is not a zip archive");
  }
  struct Closer {
    zip_t* z;
    ~Closer() { zip_discard(z); }
  } closer{z};
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* raw = zip_get_name(z, i, 0);
    if (!raw) return fail("The update package has an unreadable entry");
    std::string name(raw);
    const bool is_dir = name.ends_with('/');
    if (is_dir) name.pop_back();
    if (!safe_member(name)) return fail("The update package holds a path outside its folder: " + std::string(raw));
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    zip_file_get_external_attributes(z, i, 0, &opsys, &attr);
    const mode_t mode = opsys == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attr >> 16) : 0;
    if (S_ISLNK(mode)) return fail("The update package holds a link: " + std::string(raw));
    const fs::path dest = into / name;
    std::error_code ec;
    if (is_dir) {
      fs::create_directories(dest, ec);
      if (ec) return fail("Could not unpack the update: " + ec.message());
      continue;
    }
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail("Could not unpack the update: " + ec.message());
    zip_file_t* f = zip_fopen_index(z, i, 0);
    if (!f) return fail("The update package entry " + name + " could not be read");
    std::ofstream o(dest, std::ios::binary | std::ios::trunc);
    char buf[1 << 15];
    zip_int64_t got;
    while ((got = zip_fread(f, buf, sizeof buf)) > 0) o.write(buf, got);
    zip_fclose(f);
    o.close();
    if (got < 0 || !o) return fail("Could not unpack the update entry " + name);
    if (mode & 0111) fs::permissions(dest, fs::perms(mode & 0755), ec);
  }
  return {};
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

Result<fs::path> apply_package(const fs::path& folder, std::string_view zip_bytes) {
  const fs::path parent = folder.parent_path();
  const std::string base = folder.filename().string();
  const fs::path fresh = parent / ("." + base + ".new-" + random_suffix());
  const fs::path old = parent / ("." + base + ".old-" + random_suffix());
  std::error_code ec;
  auto drop_fresh = [&] { fs::remove_all(fresh, ec); };
  fs::create_directories(fresh, ec);
  if (ec) return fail("Could not make room for the update beside " + folder.string() + ": " + ec.message());
  if (auto r = unpack(zip_bytes, fresh); !r) {
    drop_fresh();
    return fail(r.error());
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
