#include "platform/picked_paths.hpp"

#include <algorithm>

#include "core/app.hpp"
#include "platform/confine.hpp"

namespace kivo::platform {

namespace fs = std::filesystem;

void PickedPaths::add(const fs::path& p) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::absolute(p, ec), ec);
  if (ec || resolved.empty()) return;
  bool folder = fs::is_directory(resolved, ec);
  std::lock_guard lk(mu_);
  auto& list = folder ? folders_ : files_;
  if (std::find(list.begin(), list.end(), resolved) == list.end()) list.push_back(resolved);
}

bool PickedPaths::allows(const fs::path& p) const {
  std::error_code ec;
  if (p.empty() || !p.is_absolute()) return false;
  fs::path resolved = fs::canonical(p, ec);
  if (ec) return false;
  std::lock_guard lk(mu_);
  if (std::find(files_.begin(), files_.end(), resolved) != files_.end()) return true;
  for (const auto& folder : folders_)
    if (strictly_inside(resolved, folder)) return true;
  return false;
}

bool PickedPaths::allows_folder(const fs::path& p) const {
  std::error_code ec;
  if (p.empty() || !p.is_absolute()) return false;
  fs::path resolved = fs::canonical(p, ec);
  if (ec) return false;
  {
    std::lock_guard lk(mu_);
    if (std::find(folders_.begin(), folders_.end(), resolved) != folders_.end()) return true;
  }
  return allows(resolved);
}

void PickedPaths::clear() {
  std::lock_guard lk(mu_);
  files_.clear();
  folders_.clear();
}

PickedPaths& picked_paths(App& app) {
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
