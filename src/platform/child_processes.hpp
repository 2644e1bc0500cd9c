#pragma once
// The external programs this process runs (the speech recognizer, the office
// converter), through one runner, so that they, and only they, can be ended.
// A program started here leads a process group of its own: at its time limit,
// when it exits, and when the installer ends it, the whole group ends, its
// own children with it, and a run returns only once none of them runs. Both
// output streams are read while it runs, so a chatty program never blocks on
// a full pipe.
//
// A child dies with this process: it is started with a parent-death signal.
// Every child and whatever it starts carry the variable KIVO_CHILD_RUN
// ("<our pid>.<our start time>.<run number>"), so that a descendant that left
// the group is still known as ours: it is ended when its run ends, and a start
// ends those whose run belonged to a process that is gone.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kivo::platform {

// One run of a program: not through a shell, standard input from /dev/null.
struct ChildRun {
  std::filesystem::path program;
  std::vector<std::string> args;
  // Recorded under this name; end() takes names.
  std::string name;
  // The child's working folder; empty: this process's.
  std::filesystem::path cwd;
  // Variables set (or replaced) in the child's environment, on top of ours.
  std::vector<std::pair<std::string, std::string>> env;
  // How long it may run before its group is killed (already scaled by the caller).
  std::chrono::milliseconds limit{std::chrono::seconds(30)};
  // Kept of each output stream; the rest is read and dropped.
  std::size_t keep_bytes = std::size_t{1} << 20;
};

struct ChildOutput {
  enum class Ending { exited, signalled, timed_out };
  Ending ending = Ending::exited;
  int code = 0;  // the exit status, or the signal's number
  std::string out, err;  // raw bytes, each up to keep_bytes
  // What the program wrote to each stream, kept or not.
  std::uint64_t out_bytes = 0, err_bytes = 0;
};

// Why a run produced no output: the program could not be started, or waiting
// for it failed (the group is killed then). `error` is an errno value.
struct ChildFailure {
  enum class Stage { start, wait };
  Stage stage = Stage::start;
  int error = 0;
};

// The time limit as an operator reads it: "45s", "1.5s", "0.02s".
std::string limit_text(std::chrono::milliseconds limit);

class ChildProcesses {
 public:
  static ChildProcesses& instance();

  // Starts the program, records it, reads its output until it exits or its
  // limit passes, then ends whatever is left of its group and reaps it.
  // Blocking: call from a worker.
  std::expected<ChildOutput, ChildFailure> run(const ChildRun& request);

  // Ends every running child recorded under one of the names, with its
  // group, and returns once their runs have reaped them. Other processes,
  // whatever their name, are untouched.
  void end(const std::vector<std::string>& names);

  // How many children are running now (for tests and diagnostics).
  std::size_t running() const;

  // Ends the processes of this user that a run of an earlier, ended process
  // left behind (found by KIVO_CHILD_RUN). Returns how many were ended.
  static std::size_t end_orphans();

 private:
  struct Child {
    pid_t pid;
    std::string name;
  };
  // Kills the group of a recorded child, reaps it and forgets it.
  int reap(pid_t pid, bool kill_group);

  mutable std::mutex mu_;
  std::condition_variable reaped_;
  std::vector<Child> children_;
  std::uint64_t runs_ = 0;
};

}  // namespace kivo::platform
