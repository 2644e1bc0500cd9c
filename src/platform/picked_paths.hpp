#pragma once
// Paths the operator chose in a native file dialog during this run. Commands
// that read a file named by a page (for example a font's source path) accept
// only these. The host's dialog code records every path a dialog returns.
#include <filesystem>
#include <mutex>
#include <vector>

namespace kivo {
class App;
}

namespace kivo::platform {

class PickedPaths {
 public:
  // Records a picked file, or a picked folder (whose contents then count as picked).
  void add(const std::filesystem::path& p);
  // True when p resolves to a picked file, or to a path inside a picked folder.
  bool allows(const std::filesystem::path& p) const;
  // True when p resolves to a picked folder itself, or to a path inside one.
  bool allows_folder(const std::filesystem::path& p) const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> folders_;
};

// The application's registry, created on first use.
PickedPaths& picked_paths(App& app);

}  // namespace kivo::platform

namespace kivo {
// Commands everywhere ask this registry; it keeps its short name.
using platform::PickedPaths;
using platform::picked_paths;
}  // namespace kivo
