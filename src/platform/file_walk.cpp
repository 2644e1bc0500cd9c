/*
 * Collects a folder's entries, sorts them by name, then goes through them in that order, recursing
 * into directories and passing regular files to the callback. The relative path is built on the
 * way down from a prefix that each level extends.
 */
#include "platform/file_walk.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

namespace kivo::platform {
namespace fs = std::filesystem;

namespace {

void walk(const fs::path& dir, const std::string& prefix, const std::function<void(const WalkedFile&)>& fn) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // A failed open or increment ends the loop; entries collected before it are still visited.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename().native() < b.path().filename().native(); });
  for (const auto& e : entries) {
    auto st = e.symlink_status(ec);
    if (ec) continue;
    std::string rel = prefix + e.path().filename().string();
    if (fs::is_directory(st)) {
      // For a/b/c.txt the prefix grows from "" to "a/" to "a/b/", so fn receives "a/b/c.txt".
      walk(e.path(), rel + "/", fn);
    } else if (fs::is_regular_file(st)) {
      auto size = e.file_size(ec);
      if (ec) continue;
      fn(WalkedFile{e.path(), rel, static_cast<std::uint64_t>(size)});
    }
  }
}

}  // namespace

void walk_files(const fs::path& root, const std::function<void(const WalkedFile&)>& fn) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(root, ec))) {
    // A root given through a link (the documents folder may be one) is walked; links below it are not.
    if (ec || !fs::is_directory(fs::status(root, ec))) return;
  }
  walk(root, "", fn);
}

}  // namespace kivo::platform
