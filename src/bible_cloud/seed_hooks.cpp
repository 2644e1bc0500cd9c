/*
 * Finds a Bible file by name, looking in the app data folder before the resources, so a downloaded
 * copy wins over a shipped one.
 */
#include "bible_cloud/seed_hooks.hpp"

namespace kivo::bible_cloud {

std::optional<std::filesystem::path> find_bible_file(App& app, const std::string& name) {
  std::error_code ec;
  for (auto dir : {app.paths().app_data / "assets" / "bibles", app.paths().resources / "bibles"}) {
    auto p = dir / name;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

void spawn_bible_seed(App&) {}

}  // namespace kivo::bible_cloud
