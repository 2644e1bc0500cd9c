#pragma once
// Start-up step before anything else: a launch of a legacy all-users copy
// (installed under /usr or /opt) is handed over to the user's own copy when one
// exists; a launch of any other copy removes the legacy all-users launchers and
// makes sure the user has a desktop launcher for the running program.
//
// Per-user copies, in the order they are tried:
//   ~/.local/opt/kivodex/kivodex
//   ~/.local/bin/kivodex
// Launchers:
//   /usr/share/applications/com.kivo.kivodex.desktop        legacy, removed
//   /usr/local/share/applications/com.kivo.kivodex.desktop  legacy, removed
//   $XDG_DATA_HOME/applications/com.kivo.kivodex.desktop    the user's, created when absent
//                                                           (XDG_DATA_HOME defaults to ~/.local/share)
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::platform {

struct InstallLayout {
  std::vector<std::filesystem::path> system_prefixes{"/usr", "/opt"};
  std::vector<std::filesystem::path> legacy_launchers{"/usr/share/applications/com.kivo.kivodex.desktop",
                                                      "/usr/local/share/applications/com.kivo.kivodex.desktop"};
};

// What the step reads from the process.
struct InstallContext {
  std::optional<std::filesystem::path> exe;  // the running executable, when known
  std::optional<std::string> home;           // $HOME
  std::optional<std::string> xdg_data_home;  // $XDG_DATA_HOME
  std::vector<std::string> args;             // argv without the program path
};

// What the step does to the world; the default implementation acts for real.
class InstallOps {
 public:
  virtual ~InstallOps() = default;
  virtual bool exists(const std::filesystem::path& p);
  // Starts the program with the arguments, inheriting streams, environment and folder.
  virtual bool spawn(const std::filesystem::path& program, const std::vector<std::string>& args);
  virtual void remove(const std::filesystem::path& p);
  virtual void write_file(const std::filesystem::path& p, const std::string& text);
  virtual void log_line(const std::string& line);
  [[noreturn]] virtual void exit_forwarded();
};

// True when the executable lies under one of the system prefixes.
bool is_legacy_location(const std::filesystem::path& exe, const InstallLayout& layout = {});
std::vector<std::filesystem::path> forwarding_candidates(const std::filesystem::path& home);
// The same file name written differently ("a//b" and "a/b") counts as the same.
bool same_location(const std::filesystem::path& a, const std::filesystem::path& b);
std::optional<std::filesystem::path> user_launcher_path(const InstallContext& ctx);
// The .desktop entry that starts `exe` in its own folder.
std::string desktop_entry(const std::filesystem::path& exe);
// One argument of a desktop entry's Exec key, quoted and escaped.
std::string desktop_exec_quote(std::string_view arg);
// The path as the forwarding line shows it: in double quotes, with \ and " escaped.
std::string quoted_path(const std::filesystem::path& p);

// The decision and its effects. Returns unless a forward succeeded (then
// ops.exit_forwarded() has ended the process).
void run_install_migration(const InstallContext& ctx, InstallOps& ops, const InstallLayout& layout = {});

// The process's own context and real effects; call first thing in main.
void run_install_migration(int argc, char** argv);

}  // namespace kivo::platform
