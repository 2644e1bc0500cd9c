#pragma once
// An app with every command registered, the real kivo.db in its data folder,
// and helpers for the library's files.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "core/log.hpp"
#include "platform/library_paths.hpp"
#include "settings/test_db.hpp"
#include "support/read_file.hpp"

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

// Every entry below `root`, as paths relative to it, sorted.
inline std::vector<std::string> tree(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::recursive_directory_iterator(root))
    out.push_back(std::filesystem::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// The log lines that start with `prefix` (e.g. "[MediaPlayer]"), while alive.
class LogLines {
 public:
  explicit LogLines(std::string prefix) : prefix_(std::move(prefix)) {
    id_ = log::add_sink([this](log::Level, std::string_view, std::string_view message) {
      if (!message.starts_with(prefix_)) return;
      std::lock_guard lk(mu_);
      lines_.emplace_back(message);
    });
  }
  ~LogLines() { log::remove_sink(id_); }
  // The lines so far, forgetting them.
  std::vector<std::string> take() {
    std::lock_guard lk(mu_);
    return std::exchange(lines_, {});
  }

 private:
  std::string prefix_;
  std::uint64_t id_ = 0;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace kivo::test
