#pragma once
// Paths the operator chose in a native file dialog during this run. Commands
// that read a file named by a page (for example a font's source path) accept
// only these; a file chosen in a save dialog is also a place a command may
// write to. The host's dialog code records every path a dialog returns.
#include <filesystem>
#include <mutex>
#include <vector>

namespace kivo {
class App;
}

namespace kivo::platform {

// What a page's source path is, checked in this order so that the answer for
// a path the operator never chose is the same whether or not it exists.
enum class Pick { not_picked, missing, present };

class PickedPaths {
 public:
  // Records a picked file, or a picked folder (whose contents then count as picked).
  void add(const std::filesystem::path& p);
  // Records a file chosen in a save dialog (it need not exist yet); it counts as picked too.
  void add_save_target(const std::filesystem::path& p);
  // True when p resolves to a picked file, or to a path inside a picked folder.
  // A picked file that has gone since still counts (its path, not a link put in its place).
  bool allows(const std::filesystem::path& p) const;
  // True when p resolves to a picked folder itself, or to a path inside one.
  bool allows_folder(const std::filesystem::path& p) const;
  // True when p (its folder resolved, its own name kept) was chosen in a save dialog.
  bool allows_save_target(const std::filesystem::path& p) const;
  // allows() first, then whether anything is there.
  Pick check(const std::filesystem::path& p) const;
  void clear();

 private:
  bool allows_resolved(const std::filesystem::path& resolved) const;
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> folders_;
  std::vector<std::filesystem::path> save_targets_;
};

// The folder of p resolved, its last name kept: where a write to p lands
// without following a link at the name itself. Empty for a relative path or
// one whose last part is empty, "." or "..".
std::filesystem::path write_location(const std::filesystem::path& p);

// The application's registry, created on first use.
PickedPaths& picked_paths(App& app);

}  // namespace kivo::platform

namespace kivo {
// Commands everywhere ask this registry; it keeps its short name.
using platform::Pick;
using platform::PickedPaths;
using platform::picked_paths;
}  // namespace kivo
