#pragma once
// The external programs this process started (the speech recognizer, the
// office converter and the like), so that they, and only they, can be ended.
// A program started here leads a process group of its own; ending it ends the
// group, its own children with it.
#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace kivo::platform {

class ChildProcesses {
 public:
  static ChildProcesses& instance();

  // Starts the program (not through a shell) and records it under `name`.
  Result<pid_t> spawn(const std::filesystem::path& program, const std::vector<std::string>& args, std::string name);
  // Waits for a recorded child and forgets it; its exit status, or -1.
  int wait(pid_t pid);
  // Ends every recorded child started under one of the names, with its
  // group, and reaps it. Other processes, whatever their name, are untouched.
  void end(const std::vector<std::string>& names);

 private:
  struct Child {
    pid_t pid;
    std::string name;
  };
  std::mutex mu_;
  std::vector<Child> children_;
};

}  // namespace kivo::platform
