#pragma once
// kivo-invoke run as a program of its own against an installation in a test
// folder: one command through the real dispatcher, as a start of the program
// would run it, so that a test can kill it or measure what it took.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/result.hpp"

extern char** environ;

namespace kivo::test {

struct Installation {
  std::filesystem::path root;
  std::filesystem::path home() const { return root / "home"; }
  std::filesystem::path data() const { return root / "data"; }
  std::filesystem::path tmp() const { return root / "tmp"; }
  std::filesystem::path library() const { return home() / "Documents/Kivo/Library"; }
};

// How the program is started. A process started by posix_spawn shares this
// one's memory until it runs the program, so the peak resident size its
// parent later reads of it is never below this process's own peak; a forked
// copy starts from what this process holds at the moment.
enum class Start { spawn, fork };

// Starts kivo-invoke for one command against the installation, under `under`
// (strace, say) when given; returns its pid. Its output goes to `output`
// when given, else nowhere.
inline pid_t start_invoke(const Installation& inst, const std::string& command, const json& args,
                          std::vector<std::string> under = {}, const std::filesystem::path& output = {},
                          Start how = Start::spawn) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("HOME=") || v.starts_with("TMPDIR=") || v.starts_with("XDG_")) continue;
    env_text.emplace_back(v);
  }
  env_text.push_back("HOME=" + inst.home().string());
  env_text.push_back("TMPDIR=" + inst.tmp().string());
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string exe = KIVO_BINARY_DIR "/kivo-invoke";
  std::string data = inst.data().string(), cmd = command, text = args.dump();
  // A package to open stands for the operator's choice in the open dialog.
  std::string picked = args.contains("payload") ? args["payload"].value("path", "") : "";
  std::vector<char*> argv;
  for (auto& u : under) argv.push_back(u.data());
  for (char* a : {exe.data(), const_cast<char*>("--data-dir"), data.data()}) argv.push_back(a);
  if (!picked.empty()) {
    argv.push_back(const_cast<char*>("--picked"));
    argv.push_back(picked.data());
  }
  for (char* a : {cmd.data(), text.data(), static_cast<char*>(nullptr)}) argv.push_back(a);
  const std::string out = output.empty() ? std::string("/dev/null") : output.string();
  if (how == Start::fork) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // Only calls that are safe between fork and exec.
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(127);
      ::execvpe(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    EXPECT_GT(pid, 0);
    return pid;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Its exit code, or minus the signal that ended it; `usage` gets what it took.
inline int wait_exit(pid_t pid, rusage* usage = nullptr) {
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  if (usage) *usage = ru;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace kivo::test
