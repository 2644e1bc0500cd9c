#pragma once
// Where a session package may be written and read. A page names the file, but
// only a place the operator chose in this run decides it:
// - written: a file chosen in a save dialog, the automatic backup's path this
//   run gave out, or a package file written to or opened from such a place
//   earlier in the run (so Save keeps writing to the current session file);
//   nothing of it outlives the run;
// - read: a file chosen in an open dialog (or dropped on a window).
// A package is never written among the program's own files (its data folder,
// the library but for its Backups folder, its installed files, its working
// folders), into a folder that does not exist, nor over anything but a
// regular file: a link, a FIFO, a device or a folder is refused.
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "platform/picked_paths.hpp"

namespace kivo {
class App;
}

namespace kivo::session {

// The program's own places, which no package is written into.
struct OwnPlaces {
  std::filesystem::path library;  // its Backups folder aside
  // Other folders, each with the words a refusal names it by ("the program's data folder").
  std::vector<std::pair<std::filesystem::path, std::string>> folders;
};

// The application's own places now (its working folders change while it runs).
OwnPlaces own_places(App& app);

class PackagePlaces {
 public:
  // The automatic backup's path, as session_backup_path gave it out.
  void issue_backup(const std::filesystem::path& p);
  // Where dest is written (its folder resolved), or the refusal.
  Result<std::filesystem::path> export_dest(const PickedPaths& picked, const OwnPlaces& own, const std::string& dest) const;
  // The package file to read, or the refusal; "Session file not found" only
  // for a place the operator chose.
  Result<std::filesystem::path> import_source(const PickedPaths& picked, const std::string& path) const;
  // A package was written to or read from p: it may be written again in this run.
  void remember(const std::filesystem::path& p);
  // Whether p was a backup path given out (it is one no longer).
  bool forget_backup(const std::filesystem::path& p);

  // How many package files are remembered at most (the oldest go first).
  static constexpr std::size_t kRemembered = 64;

 private:
  bool remembered(const std::filesystem::path& target) const;
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> remembered_;
  std::vector<std::filesystem::path> backups_;
};

// The application's places.
PackagePlaces& package_places(App& app);

}  // namespace kivo::session
