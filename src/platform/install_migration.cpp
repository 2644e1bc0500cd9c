/*
 * Decides from the executable's path whether this process hands over to another copy or tidies the
 * desktop launchers. The argc/argv overload gathers the context and calls the overload that
 * decides, which reaches the disk, the log and the process only through InstallOps, so a subclass
 * can replace the effects. The remaining functions work on paths and text alone. Failures are
 * absorbed along the way: a refused spawn leads to the next candidate, and when none starts, the
 * current copy carries on.
 */
#include "platform/install_migration.hpp"

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/atomic_file.hpp"

// POSIX leaves this declaration to the program; spawn hands it on as the child's environment.
extern char** environ;

namespace kivo::platform {
namespace fs = std::filesystem;

namespace {
// A variable set to nothing comes back as an empty string, not nullopt, so the code that uses home
// and xdg_data_home tests for empty as well.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}
}  // namespace

bool InstallOps::exists(const fs::path& p) {
  std::error_code ec;
  // status follows links, so a link whose target is gone counts as absent.
  return fs::exists(fs::status(p, ec));
}

bool InstallOps::spawn(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> owned;
  owned.push_back(program.string());
  owned.insert(owned.end(), args.begin(), args.end());
  // The pointers are taken only once owned is complete; growing it later could move the strings
  // and leave argv dangling. The closing null marks the end of the list for posix_spawn.
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // glibc reports a failed exec as posix_spawn's own error.
  return ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

void InstallOps::remove(const fs::path& p) {
  // The error is dropped: the legacy launchers lie in system folders that an ordinary user usually
  // cannot change, and a refusal does not hold up start-up.
  std::error_code ec;
  fs::remove(p, ec);
}

void InstallOps::write_file(const fs::path& p, const std::string& text) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  (void)write_file_atomic(p, text);
}

void InstallOps::log_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void InstallOps::exit_forwarded() {
  // _Exit runs no atexit handlers or static destructors and need not flush stdio, so buffered
  // output is written out first.
  std::fflush(nullptr);
  std::_Exit(0);
}

bool is_legacy_location(const fs::path& exe, const InstallLayout& layout) {
  auto e = exe.lexically_normal();
  for (const auto& prefix : layout.system_prefixes) {
    // Compared by whole path components: /usr/bin/kivodex against /usr gives "bin/kivodex" and
    // matches, while /usrlocal/kivodex gives "../usrlocal/kivodex" and does not. The prefix itself
    // gives ".", which is no match either.
    auto rel = e.lexically_relative(prefix.lexically_normal());
    if (!rel.empty() && *rel.begin() != ".." && rel != ".") return true;
  }
  return false;
}

std::vector<fs::path> forwarding_candidates(const fs::path& home) {
  return {home / ".local" / "opt" / "kivodex" / "kivodex", home / ".local" / "bin" / "kivodex"};
}

bool same_location(const fs::path& a, const fs::path& b) {
  auto na = a.lexically_normal(), nb = b.lexically_normal();
  // "dir/" and "dir" name the same place.
  if (!na.has_filename()) na = na.parent_path();
  if (!nb.has_filename()) nb = nb.parent_path();
  return na == nb;
}

std::optional<fs::path> user_launcher_path(const InstallContext& ctx) {
  fs::path base;
  // A relative or empty XDG_DATA_HOME is treated as unset. With HOME=/home/a the base then becomes
  // /home/a/.local/share.
  if (ctx.xdg_data_home && !ctx.xdg_data_home->empty() && fs::path(*ctx.xdg_data_home).is_absolute())
    base = *ctx.xdg_data_home;
  else if (ctx.home && !ctx.home->empty())
    base = fs::path(*ctx.home) / ".local" / "share";
  else
    return std::nullopt;
  return base / "applications" / "com.kivo.kivodex.desktop";
}

std::string desktop_exec_quote(std::string_view arg) {
  // Inside double quotes, ", `, $ and \ take a backslash; the value's own
  // string escaping then doubles every backslash; % is written %%.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The second pass must run over the finished quoted text. A $ has become \$ and leaves as \\$, a
  // single backslash ends up as four, and 50% becomes 50%%.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out;
}

namespace {
// A desktop-entry string value: \ \n \t \r escaped.
std::string entry_string(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}
}  // namespace

std::string desktop_entry(const fs::path& exe) {
  std::string s;
  s += "[Desktop Entry]\n";
  s += "Type=Application\n";
  s += "Version=1.0\n";
  s += "Name=Kivodex\n";
  s += "Comment=Presentation for churches and live events\n";
  s += "Exec=" + desktop_exec_quote(exe.string()) + "\n";
  // Path is a plain string and not a command line, so it takes neither quotes nor doubled %; an
  // unescaped newline in the folder name would cut the entry's line short.
  s += "Path=" + entry_string(exe.parent_path().string()) + "\n";
  s += "Icon=com.kivo.kivodex\n";
  s += "Terminal=false\n";
  s += "Categories=AudioVideo;Presentation;\n";
  s += "StartupWMClass=kivodex\n";
  return s;
}

std::string quoted_path(const fs::path& p) {
  std::string out = "\"";
  for (char c : p.string()) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

void run_install_migration(const InstallContext& ctx, InstallOps& ops, const InstallLayout& layout) {
  if (!ctx.exe || ctx.exe->empty()) return;
  const fs::path& exe = *ctx.exe;

  if (is_legacy_location(exe, layout)) {
    // Both candidates lie below the home folder, so without one there is nothing to forward to.
    if (!ctx.home || ctx.home->empty()) return;
    for (const auto& candidate : forwarding_candidates(*ctx.home)) {
      if (!ops.exists(candidate)) continue;
      if (same_location(candidate, exe)) continue;  // never relaunch ourselves
      ops.log_line(
          "[InstallMigration] Legacy all-users installation detected. Forwarding to active user installation: " +
          quoted_path(candidate));
      // exit_forwarded does not return, so the loop goes on only after a failed spawn.
      if (ops.spawn(candidate, ctx.args)) ops.exit_forwarded();
    }
    return;  // start-up continues from this copy; no launcher upkeep
  }

  // The entry's Path key needs the program's folder, which a bare file name cannot give.
  if (!exe.has_parent_path()) return;
  for (const auto& legacy : layout.legacy_launchers)
    if (ops.exists(legacy)) ops.remove(legacy);
  auto launcher = user_launcher_path(ctx);
  if (!launcher) return;
  if (ops.exists(*launcher)) return;  // an existing launcher is never replaced
  ops.write_file(*launcher, desktop_entry(exe));
}

void run_install_migration(int argc, char** argv) {
  InstallContext ctx;
  std::error_code ec;
  // This link names the running binary whatever argv[0] says. If it cannot be read, exe stays
  // unset and the whole step does nothing.
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) ctx.exe = exe;
  ctx.home = env_value("HOME");
  ctx.xdg_data_home = env_value("XDG_DATA_HOME");
  // Starts at 1 because spawn puts the new program's own path in argv[0].
  for (int i = 1; i < argc; ++i) ctx.args.emplace_back(argv[i]);
  InstallOps ops;
  run_install_migration(ctx, ops);
}

}  // namespace kivo::platform
