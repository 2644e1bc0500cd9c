#pragma once
// An app with every command registered, the real kivo.db in its data folder,
// and helpers for the library's files.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/library_paths.hpp"
#include "settings/test_db.hpp"

namespace kivo::test {

struct LibraryApp : CommandApp {
  LibraryApp() {
    state = open_test_database(*this);
    paths = platform::library_paths(app());
    (void)platform::create_library_folders(paths);
  }
  std::shared_ptr<DatabaseState> state;
  platform::LibraryPaths paths;
};

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every entry below `root`, as paths relative to it, sorted.
inline std::vector<std::string> tree(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::recursive_directory_iterator(root))
    out.push_back(std::filesystem::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kivo::test
