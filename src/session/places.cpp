/*
 * Judges the paths a page hands over for saving or opening a package, and gives back either a path
 * to use or the refusal's text. A save passes through export_dest, which weighs the path against
 * the picked files, the two lists kept here and the folders gathered by own_places, and only then
 * against what is on disk. Both lists hold paths as platform::write_location gives them, so a
 * lookup must use that form too. One mutex guards them, and import_source reads neither.
 */
#include "session/places.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/app.hpp"
#include "platform/confine.hpp"
#include "platform/library_paths.hpp"
#include "platform/temp_folders.hpp"

namespace kivo::session {
namespace fs = std::filesystem;

namespace {

// weakly_canonical follows links in the part of the path that exists and keeps the rest, so a
// folder not made yet still compares. On an error the path is only tidied as text, with its links
// left as they are.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : r;
}

std::string refusal(const std::string& dest, std::string_view why) {
  return fmt::format("Not saving the session to {}: {}", platform::shown(dest), why);
}

}  // namespace

OwnPlaces own_places(App& app) {
  OwnPlaces own;
  own.library = platform::library_paths(app).library;
  own.folders.emplace_back(app.paths().app_data, "the program's data folder");
  own.folders.emplace_back(app.paths().resources, "the program's installed files");
  if (auto temp = app.try_state<platform::IssuedTempFolders>())
    for (auto& f : temp->folders()) own.folders.emplace_back(f, "a working folder of the program");
  return own;
}

// Takes mu_ itself, so it must not be called with mu_ held. The target must already have gone
// through write_location.
bool PackagePlaces::remembered(const fs::path& target) const {
  std::lock_guard lk(mu_);
  return std::find(remembered_.begin(), remembered_.end(), target) != remembered_.end() ||
         std::find(backups_.begin(), backups_.end(), target) != backups_.end();
}

void PackagePlaces::issue_backup(const fs::path& p) {
  fs::path target = platform::write_location(p);
  if (target.empty()) return;
  std::lock_guard lk(mu_);
  if (std::find(backups_.begin(), backups_.end(), target) == backups_.end()) backups_.push_back(target);
}

bool PackagePlaces::forget_backup(const fs::path& p) {
  fs::path target = platform::write_location(p);
  // An empty target needs no check here: issue_backup never stores one, so nothing is erased and
  // the answer is false.
  std::lock_guard lk(mu_);
  return std::erase(backups_, target) > 0;
}

void PackagePlaces::remember(const fs::path& p) {
  fs::path target = platform::write_location(p);
  if (target.empty()) return;
  std::lock_guard lk(mu_);
  // Erasing first moves a repeated path to the newest end without growing the list. With 64 paths
  // held, a new one makes 65 and the trim drops the single oldest.
  std::erase(remembered_, target);
  remembered_.push_back(target);
  if (remembered_.size() > kRemembered)
    remembered_.erase(remembered_.begin(), remembered_.end() - static_cast<std::ptrdiff_t>(kRemembered));
}

Result<fs::path> PackagePlaces::export_dest(const PickedPaths& picked, const OwnPlaces& own, const std::string& dest) const {
  const fs::path given(dest);
  if (!given.is_absolute()) return fail(refusal(dest, "it is not a full path"));
  const fs::path target = platform::write_location(given);
  if (target.empty()) return fail(refusal(dest, "it names no file"));
  if (!picked.allows_save_target(target) && !remembered(target))
    return fail(refusal(dest, "it was not chosen in the save dialog"));

  // The program's own files stay its own, whatever a dialog returned.
  const fs::path lib = resolved(own.library);
  // The Backups folder itself is refused as well: library/a.kivo and library/Backups fail,
  // library/Backups/a.kivo goes on to the checks below.
  if (platform::inside_or_at(target, lib) && !platform::strictly_inside(target, lib / "Backups"))
    return fail(refusal(dest, "it lies inside the library folder"));
  for (const auto& [folder, words] : own.folders)
    if (!folder.empty() && platform::inside_or_at(target, resolved(folder)))
      return fail(refusal(dest, fmt::format("it lies in {}", words)));

  struct stat st {};
  // stat follows links, so a parent folder reached through one counts as a folder. The lstat below
  // looks at the entry itself, so a link is refused even when it leads to a regular file; a name
  // not there yet passes.
  if (::stat(target.parent_path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(refusal(dest, fmt::format("the folder {} does not exist", platform::shown(target.parent_path().string()))));
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(refusal(dest, "it is a folder, not a file"));
    if (!S_ISREG(st.st_mode)) return fail(refusal(dest, "it is not a regular file"));
  }
  return target;
}

Result<fs::path> PackagePlaces::import_source(const PickedPaths& picked, const std::string& path) const {
  const fs::path given(path);
  if (!given.is_absolute()) return fail(fmt::format("Not opening {}: it was not chosen in a file dialog", platform::shown(path)));
  // A folder the operator chose (or one inside it) is no package; one never chosen gets the same
  // answer whether or not anything is there.
  std::error_code ec;
  if (fs::is_directory(given, ec) && picked.allows_folder(given))
    return fail(fmt::format("Not opening {}: it is a folder, not a session file", platform::shown(path)));
  switch (picked.check(given)) {
    case Pick::not_picked:
      return fail(fmt::format("Not opening {}: it was not chosen in a file dialog", platform::shown(path)));
    case Pick::missing: return fail("Session file not found");
    case Pick::present: break;
  }
  // The path goes back as it was given, unlike export_dest, which answers with the write location.
  return given;
}

PackagePlaces& package_places(App& app) { return *app.ensure_state<PackagePlaces>(); }

}  // namespace kivo::session
