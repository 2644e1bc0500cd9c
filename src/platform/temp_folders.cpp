#include "platform/temp_folders.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/app.hpp"

namespace kivo::platform {
namespace fs = std::filesystem;

namespace {

fs::path normal(const fs::path& p) {
  fs::path n = p.lexically_normal();
  // "a/b/" and "a/b" name the same folder.
  if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
  return n;
}

bool starts_with_path(const fs::path& p, const fs::path& base) {
  auto pi = p.begin();
  for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi) {
    if (pi == p.end() || *pi != *bi) return false;
  }
  return true;
}

fs::path system_temp() {
  std::error_code ec;
  fs::path root = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : root;
}

}  // namespace

IssuedTempFolders::IssuedTempFolders() : IssuedTempFolders(system_temp()) {}

IssuedTempFolders::IssuedTempFolders(fs::path root) : root_(fs::absolute(std::move(root)).lexically_normal()) {}

Result<fs::path> IssuedTempFolders::issue(std::string_view prefix) {
  std::error_code ec;
  fs::create_directories(root_, ec);
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path dir = root_ / (std::string(prefix) + uuid_v4());
    // Made exclusively: an existing folder of that name is never taken over.
    if (::mkdir(dir.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return fail(std::strerror(errno));
    }
    add(dir);
    return normal(dir);
  }
  return fail(std::strerror(EEXIST));
}

void IssuedTempFolders::add(const fs::path& folder) {
  std::error_code ec;
  Entry e{normal(fs::absolute(folder)), fs::canonical(folder, ec)};
  if (ec) return;
  std::lock_guard lk(mu_);
  if (std::none_of(issued_.begin(), issued_.end(), [&](const Entry& x) { return x.canonical == e.canonical; }))
    issued_.push_back(std::move(e));
}

std::vector<fs::path> IssuedTempFolders::folders() const {
  std::lock_guard lk(mu_);
  std::vector<fs::path> out;
  for (const auto& e : issued_) out.push_back(e.canonical);
  return out;
}

std::optional<fs::path> IssuedTempFolders::issued(const fs::path& path, std::string_view prefix) const {
  if (path.empty()) return std::nullopt;
  fs::path n = normal(fs::absolute(path));
  std::lock_guard lk(mu_);
  for (const auto& e : issued_) {
    if (e.path == n && e.path.filename().string().starts_with(prefix)) return e.path;
  }
  return std::nullopt;
}

bool IssuedTempFolders::contains(const fs::path& path) const {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(fs::absolute(path), ec);
  if (ec) return false;
  std::lock_guard lk(mu_);
  return std::any_of(issued_.begin(), issued_.end(), [&](const Entry& e) { return starts_with_path(c, e.canonical); });
}

void IssuedTempFolders::release(const fs::path& folder) {
  fs::path n = normal(fs::absolute(folder));
  std::lock_guard lk(mu_);
  std::erase_if(issued_, [&](const Entry& e) { return e.path == n; });
}

IssuedTempFolders& issued_temp_folders(App& app) { return *app.ensure_state<IssuedTempFolders>(); }

}  // namespace kivo::platform
