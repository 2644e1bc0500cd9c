/*
 * Finds the program and the model by testing an ordered list of candidate paths on disk, one after
 * the other. A locator that succeeds has not proved that the file exists: when no candidate
 * passes, it still returns the path under the resource folder. For this reason
 * whisper_model_installed and whisper_status test the returned path again before they report it as
 * present.
 */
#include "whisper/locate.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "assets/assets.hpp"
#include "library/file_rules.hpp"

namespace kivo::whisper {
namespace fs = std::filesystem;

namespace {

// A candidate: a path that is already known, or one to build under the resource folder.
struct Candidate {
  std::optional<fs::path> path;
  fs::path under_resource;
};

// Walks the PATH entries from left to right and returns the first hit. With "/usr/bin::tools" only
// "/usr/bin" is searched, since relative entries are skipped like empty ones.
std::optional<fs::path> on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    // Without a further colon this takes all that is left, so the last entry is still tested
    // before the loop ends.
    std::string_view dir = rest.substr(0, colon);
    // An empty entry would mean the current folder; it is not searched.
    if (!dir.empty() && dir.front() == '/') {
      fs::path candidate = fs::path(dir) / name;
      if (program_present(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

Result<fs::path> locate(const App& app, const std::vector<Candidate>& candidates, bool (*present)(const fs::path&),
                        const fs::path& fallback) {
  for (const auto& c : candidates) {
    std::optional<fs::path> p = c.path;
    if (!p) {
      auto built = resource_path(app, c.under_resource);
      // An unusable resource folder rules out this candidate alone; a program found on PATH can
      // still be chosen.
      if (!built) continue;
      p = *built;
    }
    if (present(*p)) return *p;
  }
  return resource_path(app, fallback);
}

const fs::path kProgramUnderResource = fs::path("bin") / "linux" / kProgramName;
const fs::path kModelUnderResource = fs::path("bin") / kModelName;

}  // namespace

Result<fs::path> resource_path(const App& app, const fs::path& relative) {
  const fs::path& root = app.paths().resources;
  if (root.empty()) return fail("unknown path: the resource folder is not known");
  if (!root.is_absolute())
    return fail("unknown path: the resource folder " + library::path_text(root) + " is not an absolute path");
  return root / relative;
}

bool program_present(const fs::path& path) {
  struct stat st{};
  // Directories often carry the execute bit too, so the file type is tested as well as the access
  // right.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool model_present(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

Result<fs::path> locate_whisper_cli(const App& app) {
  std::vector<Candidate> candidates{{std::nullopt, kProgramUnderResource}};
  if (auto found = on_path(kProgramName)) candidates.push_back({*found, {}});
  return locate(app, candidates, program_present, kProgramUnderResource);
}

std::vector<fs::path> whisper_model_places(const App& app) {
  std::vector<fs::path> out{assets::assets_dir(app) / "bin" / kModelName};
  if (auto r = resource_path(app, kModelUnderResource)) out.push_back(*r);
  return out;
}

Result<fs::path> locate_whisper_model(const App& app) {
  for (const auto& place : whisper_model_places(app))
    if (model_present(place)) return place;
  // The reported path is the resource one, even though the assets folder was searched first.
  return resource_path(app, kModelUnderResource);
}

bool whisper_model_installed(const App& app) {
  auto model = locate_whisper_model(app);
  return model && model_present(*model);
}

// Paths and flags are filled in only after both locators succeed. With no usable resource folder,
// the program on PATH and no model anywhere, the result holds just the error: cliPath stays null
// and cliExists false.
WhisperStatus whisper_status(const App& app) {
  WhisperStatus s;
  auto cli = locate_whisper_cli(app);
  if (!cli) {
    s.error = cli.error();
    return s;
  }
  auto model = locate_whisper_model(app);
  if (!model) {
    s.error = model.error();
    return s;
  }
  s.cli_path = library::path_text(*cli);
  s.model_path = library::path_text(*model);
  s.cli_exists = program_present(*cli);
  s.model_exists = model_present(*model);
  s.ready = s.cli_exists && s.model_exists;
  return s;
}

json to_json(const WhisperStatus& s) {
  auto text = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  return json{{"ready", s.ready},           {"cliPath", text(s.cli_path)},   {"modelPath", text(s.model_path)},
              {"cliExists", s.cli_exists}, {"modelExists", s.model_exists}, {"error", text(s.error)}};
}

}  // namespace kivo::whisper
