#pragma once
// A home of the test process's own. What the toolkit, the web engine, the file chooser and the
// window manager keep for "the user" (recent files, settings, the engine's data and cache of a
// program that uses its defaults, a launcher, a log) goes to folders of this process, so that
// desktop tests running side by side share none of it and none of it lands in the real home.
// The two caches that are costly to build and are made to be shared by programs running at once,
// the GStreamer plugin registry and the Mesa shader cache, stay where the real home has them.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kivo::test {

// Made once per process, before the first X server of the process starts (GLib reads these
// variables once); removed when the process ends normally. Answers the folder.
inline const std::filesystem::path& own_home() {
  namespace fs = std::filesystem;
  static const fs::path dir = [] {
    const char* home = std::getenv("HOME");
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const fs::path real_cache = cache && *cache ? fs::path(cache) : fs::path(home && *home ? home : "/tmp") / ".cache";
    setenv("GST_REGISTRY", (real_cache / "gstreamer-1.0" / "registry.x86_64.bin").c_str(), 0);
    setenv("MESA_SHADER_CACHE_DIR", real_cache.c_str(), 0);  // the library adds its own folder name

    // Named by the process that made it. A process that ends without its exit handlers (killed,
    // or through _Exit as a helper program does) leaves its folder behind: the folders of
    // processes that no longer run are removed here.
    std::error_code swept;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), swept)) {
      const std::string name = e.path().filename().string();
      if (!name.starts_with("kivo-home-")) continue;
      const std::string pid = name.substr(10, name.find('-', 10) - 10);
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      if (!fs::exists("/proc/" + pid, ec) && !ec) fs::remove_all(e.path(), ec);
    }
    std::string pattern = (fs::temp_directory_path() / ("kivo-home-" + std::to_string(getpid()) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return fs::path();
    const fs::path root(pattern);
    const struct {
      const char* var;
      const char* sub;
    } dirs[] = {{"HOME", "home"},
                {"XDG_CONFIG_HOME", "home/.config"},
                {"XDG_DATA_HOME", "home/.local/share"},
                {"XDG_STATE_HOME", "home/.local/state"},
                {"XDG_CACHE_HOME", "home/.cache"}};
    for (const auto& d : dirs) {
      std::error_code ec;
      fs::create_directories(root / d.sub, ec);
      setenv(d.var, (root / d.sub).c_str(), 1);
    }
    // Removed by the process that made it only: a forked child that ends through exit() runs the
    // same handler, while its parent still uses the folder.
    static const fs::path removed = root;
    static const pid_t maker = getpid();
    std::atexit([] {
      if (getpid() != maker) return;
      std::error_code ec;
      fs::remove_all(removed, ec);
    });
    return root;
  }();
  return dir;
}

}  // namespace kivo::test
