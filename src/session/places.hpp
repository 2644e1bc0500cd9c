#pragma once
// Where a session package may be written and read. A page names the file, but
// only a place the operator chose decides it:
// - written: a file chosen in a save dialog in this run, the automatic
//   backup's path this run gave out, or a package file written to or opened
//   from such a place in an earlier run (so Save keeps writing to the current
//   session file without asking again);
// - read: a file chosen in an open dialog (or dropped on a window).
// A package is never written inside the library (its Backups folder aside)
// nor over anything but a regular file: a link, a FIFO, a device or a folder
// is refused.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/picked_paths.hpp"

namespace kivo {
class App;
}

namespace kivo::session {

class PackagePlaces {
 public:
  // `record` keeps the remembered package files between runs.
  explicit PackagePlaces(std::filesystem::path record);

  // The automatic backup's path, as session_backup_path gave it out.
  void issue_backup(const std::filesystem::path& p);
  // Where dest is written (its folder resolved), or the refusal.
  Result<std::filesystem::path> export_dest(const PickedPaths& picked, const std::filesystem::path& library,
                                            const std::string& dest) const;
  // The package file to read, or the refusal; "Session file not found" only
  // for a place the operator chose.
  Result<std::filesystem::path> import_source(const PickedPaths& picked, const std::string& path) const;
  // A package was written to or read from p: later runs may write there again.
  void remember(const std::filesystem::path& p);
  // Whether p was a backup path given out (it is one no longer).
  bool forget_backup(const std::filesystem::path& p);

  // How many package files are remembered at most (the oldest go first).
  static constexpr std::size_t kRemembered = 64;

 private:
  bool remembered(const std::filesystem::path& target) const;
  void load() const;
  std::filesystem::path record_;
  mutable std::mutex mu_;
  mutable bool loaded_ = false;
  mutable std::vector<std::string> remembered_;
  std::vector<std::filesystem::path> backups_;
};

// The application's places, kept in its data folder.
PackagePlaces& package_places(App& app);

}  // namespace kivo::session
