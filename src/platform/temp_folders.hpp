#pragma once
// Folders this process made in the user's temporary folder, for work files
// that pass between the core and the pages (a session's staging folder, an
// unpacked package). A folder named by a page is accepted only when it is one
// of these, so a page can never point the core at any other folder.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/result.hpp"

namespace kivo::platform {

// A random version-4 UUID in canonical text form (36 characters, lower case).
std::string uuid_v4();

class TempFolders {
 public:
  // root: the temporary folder the folders are made in.
  explicit TempFolders(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

  // Makes root/<prefix><uuid>, readable by this user only, and records it.
  Result<std::filesystem::path> issue(std::string_view prefix);

  // The recorded folder that `path` names ("." and ".." resolved by name),
  // when it names one whose name starts with `prefix`.
  std::optional<std::filesystem::path> issued(const std::filesystem::path& path, std::string_view prefix = {}) const;

  // True when `path`, with links resolved, is a recorded folder or lies inside one.
  bool contains(const std::filesystem::path& path) const;

  // Forgets a folder (after it was removed).
  void release(const std::filesystem::path& folder);

 private:
  struct Entry {
    std::filesystem::path path;       // as issued
    std::filesystem::path canonical;  // with links resolved
  };
  std::filesystem::path root_;
  mutable std::mutex mu_;
  std::vector<Entry> issued_;
};

// The application's record, made on first use in the system's temporary folder.
TempFolders& temp_folders(App& app);

}  // namespace kivo::platform
