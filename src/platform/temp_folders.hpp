#pragma once
// Folders this process made in the user's temporary folder (conversion jobs,
// unpacked session packages). Commands that read a file a page names accept
// these folders besides the library and the program's data folders, and
// clean-up commands remove only what lies inside them.
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kivo {
class App;
}

namespace kivo::platform {

class IssuedTempFolders {
 public:
  // Makes a fresh folder in the temporary folder whose name starts with
  // `prefix` (a plain name, e.g. "kivo-session-") and records it.
  Result<std::filesystem::path> issue(std::string_view prefix);
  // Records a folder this process made itself.
  void add(const std::filesystem::path& folder);
  // The recorded folders, resolved.
  std::vector<std::filesystem::path> folders() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> folders_;
};

// The application's registry, created on first use.
IssuedTempFolders& issued_temp_folders(App& app);

}  // namespace kivo::platform
