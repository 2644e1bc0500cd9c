#include "session/places.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "platform/atomic_file.hpp"
#include "platform/confine.hpp"

namespace kivo::session {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRecordBytes = 1u << 20;

}  // namespace

PackagePlaces::PackagePlaces(fs::path record) : record_(std::move(record)) {}

void PackagePlaces::load() const {
  if (loaded_) return;
  loaded_ = true;
  auto text = platform::read_regular_file(record_, kRecordBytes);
  if (!text) return;  // none yet
  auto parsed = parse_json_bounded(*text, 2, kRecordBytes);
  if (!parsed || !parsed->is_array()) {
    log::warn("session", "[Session] {} is not a list of session files; it starts afresh", record_.string());
    return;
  }
  for (const auto& v : *parsed)
    if (v.is_string()) remembered_.push_back(v.get<std::string>());
}

bool PackagePlaces::remembered(const fs::path& target) const {
  std::lock_guard lk(mu_);
  load();
  return std::find(remembered_.begin(), remembered_.end(), target.string()) != remembered_.end() ||
         std::find(backups_.begin(), backups_.end(), target) != backups_.end();
}

void PackagePlaces::issue_backup(const fs::path& p) {
  fs::path target = platform::write_location(p);
  if (target.empty()) return;
  std::lock_guard lk(mu_);
  if (std::find(backups_.begin(), backups_.end(), target) == backups_.end()) backups_.push_back(target);
}

bool PackagePlaces::forget_backup(const fs::path& p) {
  fs::path target = platform::write_location(p);
  std::lock_guard lk(mu_);
  return std::erase(backups_, target) > 0;
}

void PackagePlaces::remember(const fs::path& p) {
  fs::path target = platform::write_location(p);
  if (target.empty()) return;
  std::lock_guard lk(mu_);
  load();
  std::erase(remembered_, target.string());
  remembered_.push_back(target.string());
  if (remembered_.size() > kRemembered)
    remembered_.erase(remembered_.begin(), remembered_.end() - static_cast<std::ptrdiff_t>(kRemembered));
  std::error_code ec;
  fs::create_directories(record_.parent_path(), ec);
  if (auto r = platform::write_file_atomic(record_, json(remembered_).dump(1), 0600); !r)
    log::warn("session", "[Session] Could not keep the list of session files: {}", r.error());
}

Result<fs::path> PackagePlaces::export_dest(const PickedPaths& picked, const fs::path& library,
                                            const std::string& dest) const {
  const fs::path given(dest);
  if (!given.is_absolute()) return fail(fmt::format("Not saving the session to {}: it is not a full path", platform::shown(dest)));
  const fs::path target = platform::write_location(given);
  if (target.empty()) return fail(fmt::format("Not saving the session to {}: it names no file", platform::shown(dest)));
  if (!picked.allows_save_target(target) && !remembered(target))
    return fail(fmt::format("Not saving the session to {}: it was not chosen in the save dialog", platform::shown(dest)));

  std::error_code ec;
  const fs::path lib = fs::weakly_canonical(library, ec);
  if (!ec && platform::inside_or_at(target, lib) && !platform::strictly_inside(target, lib / "Backups"))
    return fail(fmt::format("Not saving the session to {}: it lies inside the library folder", platform::shown(dest)));

  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return fail(fmt::format("Not saving the session over {}: it is not a regular file", platform::shown(dest)));
  return target;
}

Result<fs::path> PackagePlaces::import_source(const PickedPaths& picked, const std::string& path) const {
  const fs::path given(path);
  switch (given.is_absolute() ? picked.check(given) : Pick::not_picked) {
    case Pick::not_picked:
      return fail(fmt::format("Not opening {}: it was not chosen in a file dialog", platform::shown(path)));
    case Pick::missing: return fail("Session file not found");
    case Pick::present: break;
  }
  return given;
}

PackagePlaces& package_places(App& app) {
  static std::mutex create_mu;
  std::lock_guard lk(create_mu);
  auto existing = app.try_state<PackagePlaces>();
  if (!existing) {
    existing = std::make_shared<PackagePlaces>(app.paths().app_data / "session_files.json");
    app.manage(existing);
  }
  return *existing;
}

}  // namespace kivo::session
