#pragma once
// Folders this process made in the user's temporary folder, for work files
// that pass between the core and the pages (conversion jobs, a session's
// staging folder, an unpacked package). A folder named by a page is accepted
// only when it is one of these: commands that read a file a page names accept
// them besides the library and the program's data folders, and clean-up
// commands remove only what lies inside them.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "platform/random.hpp"  // uuid_v4, which names the folders

namespace kivo {
class App;
}

namespace kivo::platform {

// A temporary file beside a file the operator picked, in a folder no start-up
// sweep walks: its path stays noted in the notes folder while the guard
// lives, so that a start finds what a killed run left there.
class NotedTemp {
 public:
  NotedTemp() = default;
  explicit NotedTemp(std::filesystem::path note) : note_(std::move(note)) {}
  NotedTemp(NotedTemp&& o) noexcept : note_(std::exchange(o.note_, {})) {}
  NotedTemp& operator=(NotedTemp&& o) noexcept;
  ~NotedTemp();

 private:
  std::filesystem::path note_;
};

class IssuedTempFolders {
 public:
  // Folders go into the system's temporary folder, or into `root` when given.
  IssuedTempFolders();
  explicit IssuedTempFolders(std::filesystem::path root);
  IssuedTempFolders(const IssuedTempFolders&) = delete;
  IssuedTempFolders& operator=(const IssuedTempFolders&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Makes root/<prefix><uuid> (prefix a plain name, e.g. "kivo-session-"),
  // readable by this user only, and records it.
  Result<std::filesystem::path> issue(std::string_view prefix);
  // Records a folder this process made itself.
  void add(const std::filesystem::path& folder);
  // The recorded folders, with links resolved.
  std::vector<std::filesystem::path> folders() const;

  // The recorded folder that `path` names ("." and ".." resolved by name),
  // when it names one whose name starts with `prefix`.
  std::optional<std::filesystem::path> issued(const std::filesystem::path& path, std::string_view prefix = {}) const;
  // True when `path`, with links resolved, is a recorded folder or lies inside one.
  bool contains(const std::filesystem::path& path) const;
  // Forgets a folder (after it was removed).
  void release(const std::filesystem::path& folder);

  // Removes the folders root/<prefix>*<uuid> of this user that no running
  // process holds (a folder that only shares the prefix is not one of ours): a run holds each folder it issued under a lock until it releases
  // it or ends, so what a killed run left behind is found at the next start.
  // Returns how many went.
  std::size_t remove_abandoned(std::string_view prefix);

  // Where temporary files outside the swept folders are noted (a folder of
  // the app data folder); without one nothing is noted.
  void set_notes_folder(const std::filesystem::path& folder);
  // Notes `temp` (and the ZIP library's ".XXXXXX" files beside it) until the
  // guard goes. A note that cannot be written notes nothing.
  NotedTemp note_temp(const std::filesystem::path& temp);
  // Removes the noted files that are still there, and their notes. Only for
  // a moment when no other run can be writing them. Returns how many went.
  std::size_t remove_noted_temps();

 private:
  struct Entry {
    std::filesystem::path path;       // as issued
    std::filesystem::path canonical;  // with links resolved
    std::shared_ptr<int> lock;        // the folder, open and locked while issued
  };
  std::filesystem::path root_;
  std::filesystem::path notes_;
  mutable std::mutex mu_;
  std::vector<Entry> issued_;

  friend IssuedTempFolders& issued_temp_folders(App& app);
};

// The application's registry, created on first use, noting in <app data>/partials.
IssuedTempFolders& issued_temp_folders(App& app);

// Every run of the program holds its app data folder under a shared lock for
// its life. A start that can take it alone is the only run: only then are
// the temporary names that interrupted writes left behind swept, since
// another run could be writing them otherwise. Takes this run's hold (once);
// when no other run holds it, `alone` runs first, with the lock exclusive.
// Answers whether it ran.
bool hold_app_data(App& app, const std::function<void()>& alone);

}  // namespace kivo::platform
