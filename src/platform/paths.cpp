/*
 * Works out the program's folders from environment variables, each with a fallback, and
 * resolve_paths gathers them into one record. The home folder is the base for the documents and
 * app data defaults. Nothing is created here.
 */
#include "platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace kivo::platform {
namespace fs = std::filesystem;

namespace {
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset, so the callers' fallbacks apply to it too.
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}
}  // namespace

fs::path home_dir() {
  if (auto h = env("HOME")) return *h;
  if (auto* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

fs::path documents_dir() {
  fs::path home = home_dir();
  fs::path config = env("XDG_CONFIG_HOME").value_or((home / ".config").string());
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // The 5 is the length of "$HOME": with home /home/a, "$HOME/Docs" becomes /home/a/Docs.
    if (v.rfind("$HOME", 0) == 0) v = home.string() + v.substr(5);
    // By the xdg-user-dirs convention, an entry equal to the home folder means the folder is
    // disabled, so the search goes on and may end at the default.
    if (!v.empty() && v != home.string() && v != home.string() + "/") return v;
  }
  return home / "Documents";
}

fs::path app_data_dir() {
  fs::path base = env("XDG_DATA_HOME").value_or((home_dir() / ".local" / "share").string());
  return base / kIdentifier;
}

fs::path executable_dir() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path();
  return p.parent_path();
}

fs::path resource_dir() {
  if (auto r = env("KIVO_RESOURCE_DIR")) return *r;
  return executable_dir() / "resources";
}

AppPaths resolve_paths(const std::optional<fs::path>& data_dir) {
  AppPaths p;
  p.home = home_dir();
  // Made absolute now, so a later change of working directory does not move the data folder.
  p.app_data = data_dir ? fs::absolute(*data_dir) : app_data_dir();
  p.documents = documents_dir();
  p.resources = resource_dir();
  return p;
}

}  // namespace kivo::platform
