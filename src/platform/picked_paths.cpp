/*
 * Keeps three lists of resolved paths (files, folders and save targets) and answers queries by
 * resolving the asked path the same way before comparing. Because both sides are resolved,
 * different spellings or links to one place match. One mutex guards all three lists; it is not
 * recursive, so a method must release it before calling another that locks.
 */
#include "platform/picked_paths.hpp"

#include <algorithm>

#include "core/app.hpp"
#include "platform/confine.hpp"

namespace kivo::platform {

namespace fs = std::filesystem;

fs::path write_location(const fs::path& p) {
  if (p.empty() || !p.is_absolute()) return {};
  const fs::path name = p.filename();
  if (name.empty() || name == "." || name == "..") return {};
  std::error_code ec;
  // Only the folder is resolved: with /d/link pointing to /mnt, /d/link/out.txt becomes
  // /mnt/out.txt, while a link named out.txt keeps its own name.
  fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
  if (ec) return {};
  return folder / name;
}

void PickedPaths::add(const fs::path& p) {
  std::error_code ec;
  // weakly_canonical accepts a path whose last parts do not exist, which a new file from a save
  // dialog needs.
  fs::path resolved = fs::weakly_canonical(fs::absolute(p, ec), ec);
  if (ec || resolved.empty()) return;
  bool folder = fs::is_directory(resolved, ec);
  std::lock_guard lk(mu_);
  auto& list = folder ? folders_ : files_;
  if (std::find(list.begin(), list.end(), resolved) == list.end()) list.push_back(resolved);
}

void PickedPaths::add_save_target(const fs::path& p) {
  // Runs before the lock below, since add takes mu_ itself.
  add(p);
  fs::path target = write_location(p);
  if (target.empty()) return;
  std::lock_guard lk(mu_);
  if (std::find(save_targets_.begin(), save_targets_.end(), target) == save_targets_.end())
    save_targets_.push_back(target);
}

bool PickedPaths::allows_resolved(const fs::path& resolved) const {
  std::lock_guard lk(mu_);
  if (std::find(files_.begin(), files_.end(), resolved) != files_.end()) return true;
  for (const auto& folder : folders_)
    if (strictly_inside(resolved, folder)) return true;
  return false;
}

bool PickedPaths::allows(const fs::path& p) const {
  std::error_code ec;
  if (p.empty() || !p.is_absolute()) return false;
  fs::path resolved = fs::canonical(p, ec);
  if (!ec) return allows_resolved(resolved);
  // Nothing there (or a broken link): the path itself, with its folders resolved.
  if (fs::exists(fs::symlink_status(p, ec))) return false;
  resolved = fs::weakly_canonical(p, ec);
  return !ec && allows_resolved(resolved);
}

bool PickedPaths::allows_folder(const fs::path& p) const {
  std::error_code ec;
  if (p.empty() || !p.is_absolute()) return false;
  fs::path resolved = fs::canonical(p, ec);
  if (ec) return false;
  {
    // The inner scope frees mu_ before allows locks it again; holding it across that call would
    // deadlock.
    std::lock_guard lk(mu_);
    if (std::find(folders_.begin(), folders_.end(), resolved) != folders_.end()) return true;
  }
  return allows(resolved);
}

bool PickedPaths::allows_save_target(const fs::path& p) const {
  fs::path target = write_location(p);
  if (target.empty()) return false;
  std::lock_guard lk(mu_);
  return std::find(save_targets_.begin(), save_targets_.end(), target) != save_targets_.end();
}

Pick PickedPaths::check(const fs::path& p) const {
  // Asked before the disk is looked at, so a path that was not picked gets no hint of whether it
  // exists.
  if (!allows(p)) return Pick::not_picked;
  std::error_code ec;
  return fs::exists(fs::status(p, ec)) ? Pick::present : Pick::missing;
}

void PickedPaths::clear() {
  std::lock_guard lk(mu_);
  files_.clear();
  folders_.clear();
  save_targets_.clear();
}

PickedPaths& picked_paths(App& app) {
  // Makes lookup and registration one step, so two threads calling at once cannot each create a
  // registry.
  static std::mutex create_mu;
  std::lock_guard lk(create_mu);
  auto existing = app.try_state<PickedPaths>();
  if (!existing) {
    existing = std::make_shared<PickedPaths>();
    app.manage(existing);
  }
  return *existing;
}

}  // namespace kivo::platform
