/*
 * Finds a runnable converter, runs it as a child process and prepares the file names and URLs that
 * go with it. locate_soffice answers from the path cached in ConverterSettings while that file can
 * still be executed, else it searches the fixed locations and then PATH. run_soffice takes such a
 * path and turns the child runner's endings into an error text or a SofficeOutput; a nonzero exit
 * code still comes back as a successful Result, so callers must look at code.
 */
#include "office/convert.hpp"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/clock.hpp"
#include "core/percent.hpp"
#include "library/file_rules.hpp"
#include "platform/child_processes.hpp"

namespace kivo::office {

namespace fs = std::filesystem;

ConverterSettings& converter_settings(App& app) { return *app.ensure_state<ConverterSettings>(); }

namespace {

bool runnable_file(const fs::path& p) {
  struct stat st{};
  // A directory can carry execute permission too, hence the regular-file test; stat follows links,
  // so a link to the program passes.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// A plain path comes back unchecked, leaving the file test to search. Wildcard matches come in
// glob's sorted order, so the first runnable one by name wins; no match gives an empty list.
std::vector<fs::path> expand(const std::string& pattern) {
  if (pattern.find_first_of("*?[") == std::string::npos) return {pattern};
  std::vector<fs::path> out;
  glob_t g{};
  if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
  }
  ::globfree(&g);
  return out;
}

std::optional<fs::path> search(const ConverterSettings& s) {
  for (const auto& pattern : s.fixed_locations)
    for (const auto& p : expand(pattern))
      if (runnable_file(p)) return p;
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // An empty PATH entry would mean the current directory, so it is skipped.
    if (!dir.empty()) {
      for (const char* name : {"soffice", "libreoffice"}) {
        fs::path candidate = fs::path(dir) / name;
        if (runnable_file(candidate)) return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace

Result<fs::path> locate_soffice(ConverterSettings& s) {
  {
    std::lock_guard lk(s.mu);
    if (s.cached && runnable_file(*s.cached)) return *s.cached;
  }
  // The lock is not held during the search, so a slow disk does not block other callers; two of
  // them may search at once, and the later one's result stays cached.
  auto found = search(s);
  if (!found) return fail(kMissingMarker);
  std::lock_guard lk(s.mu);
  s.cached = *found;
  return *found;
}

Result<SofficeOutput> run_soffice(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                                  const fs::path& temp_dir, std::chrono::milliseconds designed_limit) {
  platform::ChildRun request;
  request.program = program;
  request.args = args;
  // The installer ends converters by this name before it replaces the program.
  request.name = "soffice";
  request.cwd = cwd;
  // The converter's own scratch folders go inside the job, so that they go with it
  // even when the converter is killed before it can remove them.
  request.env = {{"TMPDIR", temp_dir.string()}};
  request.limit = Clock::scaled(designed_limit);
  auto run = platform::ChildProcesses::instance().run(request);
  if (!run) {
    if (run.error().stage == platform::ChildFailure::Stage::start)
      return fail(fmt::format("Failed to spawn LibreOffice ({}): {}", program.string(), library::os_message(run.error().error)));
    return fail(fmt::format("Error waiting on LibreOffice: {}", library::os_message(run.error().error)));
  }
  if (run->ending == platform::ChildOutput::Ending::timed_out)
    return fail(fmt::format("LibreOffice conversion timed out after {} and was terminated.", platform::limit_text(request.limit)));
  SofficeOutput result;
  // Follows the shell's convention: a converter ended by signal 9 reports 137.
  result.code = run->ending == platform::ChildOutput::Ending::signalled ? 128 + run->code : run->code;
  result.out = library::lossy_utf8(run->out);
  result.err = library::lossy_utf8(run->err);
  return result;
}

std::string staged_extension(std::string_view filename) {
  auto slash = filename.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  auto dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".odp" gives "pptx", while "a.tar.gz"
  // gives "gz".
  if (dot == std::string_view::npos || dot == 0) return "pptx";
  std::string_view ext = name.substr(dot + 1);
  // The extension goes into a file name of ours: plain characters only.
  bool plain = !ext.empty() && ext.size() <= 32 &&
               std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return c >= 0x20 && c != 0x7f; });
  return plain ? std::string(ext) : "pptx";
}

Result<std::string> path_to_file_url(const fs::path& path) {
  if (!path.is_absolute()) return fail(fmt::format("Could not build a file URL from path: {}", path.string()));
  std::string url = "file://";
  for (const auto& part : path.relative_path()) {
    url += '/';
    url += percent_encode(part.string());
  }
  if (path.relative_path().empty()) url += '/';
  return url;
}

}  // namespace kivo::office
