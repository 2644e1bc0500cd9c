// The typing bench's reference row: the reference program (reference.cpp) started on the bench's
// X server and typed into with the bench's own keys, at the same pace; its CPU per key, net of its
// own idle use, by process and for its tree.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/desktop_bench.hpp"

namespace kivo::bench {

struct ReferenceRun {
  std::string failed;  // why it could not be measured, or empty
  // Per round, CPU ms per key net of idle: by process label, and the tree's.
  std::map<std::string, std::vector<double>> by_process;
  std::vector<double> tree;
  double idle_ms_per_s = 0;
};

class ReferenceProgram {
 public:
  ReferenceProgram(const fs::path& exe, bool no_compositing, const std::vector<std::string>& args = {}) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      if (no_compositing) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~ReferenceProgram() {
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    if (pid_ > 0) {
      // Its web engine's processes end with it; the program is measured only once they have.
      std::vector<pid_t> tree = program_tree(pid_);
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      auto running = [&] {
        for (pid_t p : tree)
          if (p != pid_ && kill(p, 0) == 0) return true;
        return false;
      };
      while (running() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  pid_t pid() const { return pid_; }
  void say(const std::string& line) {
    std::string l = line + "\n";
    if (write(to_, l.data(), l.size()) < 0) return;
  }
  // Reads its lines until one is `want`, for at most `limit`.
  bool wait_line(const std::string& want, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (auto nl = buf_.find('\n'); nl != std::string::npos; nl = buf_.find('\n')) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (line == want) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(from_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buf_;
};

// `type` presses and releases one character's key.
inline ReferenceRun run_reference(const fs::path& exe, bool no_compositing, const std::string& name, int rounds, int key_ms,
                                  const std::function<void(char)>& type) {
  ReferenceRun run;
  ReferenceProgram ref(exe, no_compositing);
  if (ref.pid() <= 0 || !ref.wait_line("ready", std::chrono::seconds(60))) {
    run.failed = "the reference program did not start (" + exe.string() + ")";
    return run;
  }
  std::this_thread::sleep_for(1500ms);
  std::vector<pid_t> tree = program_tree(ref.pid());
  auto label = [&](pid_t pid) -> std::string {
    if (pid == ref.pid()) return "reference window process";
    std::string c = comm_of(pid);
    if (c.starts_with("WebKitWebProces")) return "reference web process";
    if (c.starts_with("WebKitNetwork")) return "reference network process";
    return "reference " + c;
  };
  // Idle first: what the tree spends with the field in focus and nobody typing.
  auto i0 = tree_times(tree);
  auto idle_began = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(5000ms);
  auto i1 = tree_times(tree);
  double idle_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - idle_began).count();
  std::map<pid_t, double> idle_per_s;
  for (pid_t p : tree) {
    idle_per_s[p] = spent_ms(i0, i1, p) / idle_s;
    run.idle_ms_per_s += idle_per_s[p];
  }
  const double n = static_cast<double>(name.size());
  // The first round warms up and is not counted.
  for (int r = -1; r < rounds; ++r) {
    ref.say("clear");
    std::this_thread::sleep_for(1000ms);
    auto before = tree_times(tree);
    auto began = std::chrono::steady_clock::now();
    for (char ch : name) {
      type(ch);
      std::this_thread::sleep_for(std::chrono::milliseconds(key_ms));
    }
    bool whole = false;
    for (int tries = 0; tries < 200 && !whole; ++tries) {
      ref.say("value");
      whole = ref.wait_line("value:" + name, 100ms);
    }
    if (!whole) {
      run.failed = "the reference field never held the whole name";
      return run;
    }
    std::this_thread::sleep_for(500ms);
    auto after = tree_times(tree);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (r < 0) continue;
    double tree_ms = 0;
    std::map<std::string, double> round;
    for (pid_t p : tree) {
      double ms = spent_ms(before, after, p) / n - idle_per_s[p] * wall / n;
      round[label(p)] += ms;
      tree_ms += ms;
    }
    for (auto& [l, ms] : round) run.by_process[l].push_back(ms);
    run.tree.push_back(tree_ms);
  }
  return run;
}

}  // namespace kivo::bench
