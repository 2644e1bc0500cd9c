/*
 * Serves files beneath a root folder under keys such as "/a/b.js". Both get and contains go
 * through file_of, which turns a key into a path and refuses what it cannot place inside the root.
 * The for_each method walks the list from keys and reads each entry through get, skipping those
 * that get refuses.
 */
#include "testhost/directory_assets.hpp"

#include "platform/confine.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace kivo::testhost {
namespace fs = std::filesystem;

DirectoryAssets::DirectoryAssets(fs::path root) : root_(fs::absolute(std::move(root))) {}

std::optional<fs::path> DirectoryAssets::file_of(std::string_view key) const {
  if (key.size() < 2 || key.front() != '/') return std::nullopt;
  fs::path p = root_;
  std::size_t start = 1;
  // For "/a/b.js" the names are "a" and "b.js", then start is 8, past the size of 7. The <= gives
  // a trailing slash one last empty name to check.
  while (start <= key.size()) {
    std::size_t end = key.find('/', start);
    if (end == std::string_view::npos) end = key.size();
    std::string_view name = key.substr(start, end - start);
    if (!platform::is_plain_file_name(name)) return std::nullopt;
    p /= std::string(name);
    start = end + 1;
  }
  // A link may point elsewhere inside the folder, never out of it.
  const fs::path roots[] = {root_};
  platform::Located at = platform::locate_file(p, roots);
  std::error_code ec;
  if (at.where != platform::Where::inside || !fs::is_regular_file(at.path, ec)) return std::nullopt;
  return at.path;
}

std::optional<std::vector<std::uint8_t>> DirectoryAssets::get(std::string_view key) const {
  auto file = file_of(key);
  if (!file) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool DirectoryAssets::contains(std::string_view key) const { return file_of(key).has_value(); }

std::vector<std::string> DirectoryAssets::keys() const {
  std::vector<std::string> out;
  std::error_code ec;
  // A root that cannot be opened gives an empty list, and a failed increment ends the walk with
  // the keys found so far.
  for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    out.push_back("/" + fs::relative(it->path(), root_).generic_string());
  }
  // Directory order is unspecified, so sorting keeps the result stable.
  std::sort(out.begin(), out.end());
  return out;
}

void DirectoryAssets::for_each(
    const std::function<void(std::string_view, const std::vector<std::uint8_t>&)>& fn) const {
  for (const auto& k : keys()) {
    if (auto bytes = get(k)) fn(k, *bytes);
  }
}

std::vector<context::HashSource> DirectoryAssets::page_hashes(std::string_view) const { return {}; }

}  // namespace kivo::testhost
