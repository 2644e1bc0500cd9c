/*
 * Decides whether a local file may be served, by an allow list of folders and files and then a
 * deny list that overrides it. The constructor resolves the roots and builds the fixed entries and
 * deny patterns, which do not change afterwards; picks and the model folder come later and share a
 * mutex. allows_file resolves links and passes the result to allows, which compares paths name by
 * name. Entries are stored resolved too, so both sides of a comparison have the same form.
 */
#include "context/scope.hpp"
#include "context/wildcard.hpp"
#include "platform/confine.hpp"

namespace kivo::context {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDeny[] = {
    "$HOME/.ssh/**",
    "$HOME/.aws/**",
    "$HOME/.gnupg/**",
    "$HOME/.config/**",
    "$HOME/.kube/**",
    "$HOME/.docker/**",
    "$HOME/.npmrc",
    "$HOME/.netrc",
    "$HOME/.git-credentials",
    "$HOME/Library/Keychains/**",
    "$HOME/Library/Cookies/**",
    "**/*.key",
    "**/*.pem",
    "**/.env",
    "**/com.kivo.kivodex/*.json",
};

// The names of an absolute path after lexical normalisation; empty for a
// relative path.
std::vector<std::string> names_of(const fs::path& p) {
  std::vector<std::string> out;
  if (!p.is_absolute()) return out;
  for (const auto& part : p.lexically_normal()) {
    const std::string s = part.string();
    if (s.empty() || s == "/") continue;
    out.push_back(s);
  }
  return out;
}

// weakly_canonical accepts a path whose tail does not exist yet. On an error the path is only
// normalised as text, with its links unresolved.
fs::path settled(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : out;
}

// "*" and "?" within one name.
bool match_name(std::string_view pat, std::string_view name) { return wildcard_match(pat, name, true); }

// One name of a pattern: its text, and whether it came from a root (and so
// matches literally).
using Part = std::pair<std::string, bool>;

bool match_parts(const std::vector<Part>& pat, std::size_t pi, const std::vector<std::string>& names, std::size_t ni) {
  if (pi == pat.size()) return ni == names.size();
  const auto& [text, literal] = pat[pi];
  if (!literal && text == "**") {
    for (std::size_t k = ni; k <= names.size(); ++k)
      if (match_parts(pat, pi + 1, names, k)) return true;
    return false;
  }
  if (ni == names.size()) return false;
  const bool ok = literal ? text == names[ni] : match_name(text, names[ni]);
  return ok && match_parts(pat, pi + 1, names, ni + 1);
}

std::vector<Part> parse_pattern(std::string_view pattern, const ScopeRoots& roots) {
  std::vector<Part> parts;
  std::size_t start = 0;
  while (start <= pattern.size()) {
    std::size_t end = pattern.find('/', start);
    if (end == std::string_view::npos) end = pattern.size();
    const std::string_view piece = pattern.substr(start, end - start);
    const fs::path* var = nullptr;
    if (piece == "$HOME") var = &roots.home;
    else if (piece == "$APPDATA") var = &roots.app_data;
    else if (piece == "$RESOURCE") var = &roots.resources;
    // A variable counts only as a whole piece. Its names are marked literal, so a "*" in a real
    // folder name does not act as a wildcard.
    if (var) {
      for (auto& n : names_of(*var)) parts.push_back({std::move(n), true});
    } else if (!piece.empty()) {
      parts.push_back({std::string(piece), false});
    }
    start = end + 1;
  }
  return parts;
}

std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// The deny list holds whatever the case of a name: "server.PEM" and ".ENV" are
// the same secrets as their lower-case forms on a file system that folds case,
// and a name that differs only in case is no safer to serve.
std::vector<Part> lowered(std::vector<Part> parts) {
  // Names taken from the roots are lowered as well, because allows compares these patterns with a
  // fully lowered path.
  for (auto& [text, literal] : parts) text = lower_ascii(std::move(text));
  return parts;
}

// An absolute path in the form the entries are compared in; empty for a relative one.
fs::path normal_absolute(const fs::path& p) {
  if (!p.is_absolute()) return {};
  fs::path n = p.lexically_normal();
  // Normalising keeps a trailing slash: "/a/b/" has an empty file name and would not equal "/a/b".
  // The parent step removes it, while the root stays as it is.
  if (!n.has_filename() && n != n.root_path()) n = n.parent_path();
  return n;
}

}  // namespace

ScopeRoots scope_roots(const AppPaths& paths) {
  return {paths.home, paths.app_data, paths.resources, paths.documents / "Kivo" / "Library"};
}

std::span<const std::string_view> asset_deny_patterns() { return kDeny; }

// Unlike allows, this lowers neither the pattern nor the path. The root folder has no names and
// matches no pattern, not even "**".
bool glob_match(std::string_view pattern, const fs::path& path, const ScopeRoots& roots) {
  const auto names = names_of(path);
  if (names.empty()) return false;
  return match_parts(parse_pattern(pattern, roots), 0, names, 0);
}

AssetScope::AssetScope(ScopeRoots roots) {
  roots_ = {settled(roots.home), settled(roots.app_data), settled(roots.resources), settled(roots.library)};
  auto add = [&](const fs::path& p, Reach reach) {
    auto n = normal_absolute(p);
    // A root entry would open the whole disk to pages, so it is dropped, as is a relative path.
    if (!n.empty() && n != n.root_path()) fixed_.push_back({std::move(n), reach});
  };
  add(roots_.library, Reach::subtree);
  add(roots_.app_data / "fonts", Reach::subtree);
  add(roots_.app_data / "MediaPlayer", Reach::subtree);
  add(roots_.app_data / "assets", Reach::subtree);
  add(roots_.app_data / "models", Reach::subtree);
  add(roots_.resources, Reach::subtree);
  for (std::string_view pattern : kDeny) deny_.push_back(lowered(parse_pattern(pattern, roots_)));
}

bool AssetScope::allowed_by_entries(const fs::path& path) const {
  auto hit = [&](const Entry& e) {
    switch (e.reach) {
      case Reach::exact: return path == e.path;
      // With "/d/pics" picked, "/d/pics/a.png" passes, but "/d/pics/raw/b.png" has the parent
      // "/d/pics/raw" and does not.
      case Reach::direct: return platform::strictly_inside(path, e.path) && path.parent_path() == e.path;
      case Reach::subtree: return platform::strictly_inside(path, e.path);
    }
    return false;
  };
  for (const auto& e : fixed_)
    if (hit(e)) return true;
  // The fixed entries need no lock, as only the constructor writes them. Picks and the model
  // folder can change while another thread asks.
  std::lock_guard lock(mutex_);
  for (const auto& e : picked_)
    if (hit(e)) return true;
  return !model_folder_.empty() && platform::strictly_inside(path, model_folder_);
}

bool AssetScope::allows(const fs::path& path) const {
  const fs::path normal = normal_absolute(path);
  if (normal.empty() || !allowed_by_entries(normal)) return false;
  const auto names = names_of(normal);
  std::vector<std::string> lower;
  lower.reserve(names.size());
  for (const auto& n : names) lower.push_back(lower_ascii(n));
  for (const auto& pattern : deny_)
    if (match_parts(pattern, 0, lower, 0)) return false;
  return true;
}

bool AssetScope::allows_file(const fs::path& path) const {
  // This test must come before resolving, which could turn a relative path into an absolute one
  // under the current folder.
  if (!path.is_absolute()) return false;
  return allows(settled(path));
}

void AssetScope::allow_picked_file(const fs::path& path) {
  // The link target is stored, since allows_file asks about resolved paths. Resolving touches the
  // file system, so it is done before the lock is taken.
  auto n = normal_absolute(settled(path));
  if (n.empty() || n == n.root_path()) return;
  std::lock_guard lock(mutex_);
  picked_.push_back({std::move(n), Reach::exact});
}

void AssetScope::allow_picked_folder(const fs::path& path) {
  auto n = normal_absolute(settled(path));
  if (n.empty() || n == n.root_path()) return;
  std::lock_guard lock(mutex_);
  picked_.push_back({std::move(n), Reach::direct});
}

void AssetScope::set_model_folder(const fs::path& folder) {
  fs::path n = folder.empty() ? fs::path{} : normal_absolute(settled(folder));
  // The root counts as no folder. The assignment below still runs, so the folder set before is
  // dropped in that case too.
  if (n == n.root_path()) n.clear();
  std::lock_guard lock(mutex_);
  model_folder_ = std::move(n);
}

}  // namespace kivo::context
