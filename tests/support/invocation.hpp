#pragma once
// kivo-invoke run as a process of its own, as the operator's program would
// start: its own HOME, data folder, temporary folder and resource folder, the
// key file rather than the desktop's keyring, and optionally a program to run
// it under (strace, to kill it at a chosen system call).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/wire.hpp"

extern char** environ;

namespace kivo::test {

struct Invocation {
  std::filesystem::path home, data, tmp, resources;
  std::vector<std::string> env;     // more NAME=value entries
  std::vector<std::string> under;   // a program (with its arguments) that runs kivo-invoke
  std::filesystem::path out;        // where its standard output goes (/dev/null when empty)

  explicit Invocation(const std::filesystem::path& root)
      : home(root / "home"), data(root / "data"), tmp(root / "tmp"), resources(root / "resources") {
    for (auto* d : {&home, &data, &tmp, &resources}) std::filesystem::create_directories(*d);
  }
  std::filesystem::path library() const { return home / "Documents" / "Kivo" / "Library"; }

  // Starts it; standard output and error go to /dev/null.
  pid_t start(const std::string& command, const json& args = json::object()) const {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (v.starts_with("HOME=") || v.starts_with("TMPDIR=") || v.starts_with("XDG_") || v.starts_with("KIVO_"))
        continue;
      env_text.emplace_back(v);
    }
    env_text.push_back("HOME=" + home.string());
    env_text.push_back("TMPDIR=" + tmp.string());
    env_text.push_back("KIVO_RESOURCE_DIR=" + resources.string());
    env_text.push_back("KIVO_KEY_STORE=file");
    env_text.insert(env_text.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text = under;
    for (std::string a : {std::string(KIVO_BINARY_DIR "/kivo-invoke"), std::string("--data-dir"), data.string(), command,
                          wire_text(args)})
      argv_text.push_back(a);
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out_text = out.empty() ? "/dev/null" : out.string();
    posix_spawn_file_actions_addopen(&actions, 1, out_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Runs it to its end; the wait status.
  int run(const std::string& command, const json& args = json::object()) const {
    pid_t pid = start(command, args);
    int status = -1;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return status;
  }
};

}  // namespace kivo::test
