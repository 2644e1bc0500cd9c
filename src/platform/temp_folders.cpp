#include "platform/temp_folders.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/app.hpp"

namespace kivo::platform {
namespace fs = std::filesystem;

Result<fs::path> IssuedTempFolders::issue(std::string_view prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return fail(ec.message());
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return fail(std::system_category().message(errno));
  fs::path made(pattern);
  add(made);
  return made;
}

void IssuedTempFolders::add(const fs::path& folder) {
  std::error_code ec;
  fs::path resolved = fs::canonical(folder, ec);
  if (ec) return;
  std::lock_guard lk(mu_);
  if (std::find(folders_.begin(), folders_.end(), resolved) == folders_.end()) folders_.push_back(resolved);
}

std::vector<fs::path> IssuedTempFolders::folders() const {
  std::lock_guard lk(mu_);
  return folders_;
}

IssuedTempFolders& issued_temp_folders(App& app) {
  static std::mutex create_mu;
  std::lock_guard lk(create_mu);
  auto existing = app.try_state<IssuedTempFolders>();
  if (!existing) {
    existing = std::make_shared<IssuedTempFolders>();
    app.manage(existing);
  }
  return *existing;
}

}  // namespace kivo::platform
