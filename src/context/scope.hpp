#pragma once
// Which local files pages may load through the asset protocol. Deny by
// default: the library folder, the app-data subfolders pages load from
// (fonts, MediaPlayer, assets, models), the resource folder, the model folder
// the operator set, and what the operator picked in a file dialog or dropped
// on a window in this run. The built-in deny list is a second check over all
// of them.
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"

namespace kivo::context {

// The folders the path variables and the allow list stand for.
struct ScopeRoots {
  std::filesystem::path home;       // $HOME
  std::filesystem::path app_data;   // $APPDATA
  std::filesystem::path resources;  // $RESOURCE
  std::filesystem::path library;    // Documents/Kivo/Library
};
ScopeRoots scope_roots(const AppPaths& paths);

// The deny patterns, as written ("$HOME/.ssh/**", "**/*.pem", ...).
std::span<const std::string_view> asset_deny_patterns();

// Glob match of one pattern against an absolute path. "**" is any number of
// folder levels, "*" a run of characters within one name, "?" one character;
// wildcards match a leading dot. $HOME, $APPDATA and $RESOURCE expand to the
// roots and match literally.
bool glob_match(std::string_view pattern, const std::filesystem::path& path, const ScopeRoots& roots);

class AssetScope {
 public:
  explicit AssetScope(ScopeRoots roots);

  // The decision for an absolute path, taken as written (lexically
  // normalised). A relative path is refused.
  bool allows(const std::filesystem::path& path) const;
  // The same after resolving symbolic links and "..": what the asset
  // protocol asks before it opens a file.
  bool allows_file(const std::filesystem::path& path) const;

  // A path the operator picked or dropped: a file is allowed as itself, a
  // folder for its direct entries (not its subfolders). Lasts for this run.
  void allow_picked_file(const std::filesystem::path& path);
  void allow_picked_folder(const std::filesystem::path& path);

  // The sentence-embedding model folder the operator set, with its
  // subfolders; it replaces the one set before. An empty path removes it
  // (the default folder, app data's "models", is always in the scope).
  void set_model_folder(const std::filesystem::path& folder);

  const ScopeRoots& roots() const { return roots_; }

 private:
  enum class Reach { exact, direct, subtree };
  struct Entry {
    std::filesystem::path path;  // absolute, lexically normal
    Reach reach;
  };
  bool allowed_by_entries(const std::filesystem::path& path) const;

  ScopeRoots roots_;
  std::vector<Entry> fixed_;
  // The deny patterns with the roots expanded: (text, literal) per name.
  std::vector<std::vector<std::pair<std::string, bool>>> deny_;
  mutable std::mutex mutex_;
  std::vector<Entry> picked_;
  std::filesystem::path model_folder_;  // absolute, lexically normal; empty: none
};

}  // namespace kivo::context
