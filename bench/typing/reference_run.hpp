// The typing bench's reference row: the reference program (reference.cpp) started once on the
// bench's X server and typed into with the bench's own keys, at the same pace, one field kind after
// another; its CPU per key, net of its own idle use beside each round, by process and for its tree.
// And the settling the bench waits for between rounds on both sides: the tree's CPU gone quiet.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
  double idle_ms_per_s = 0;  // the tree's idle use beside the rounds, their mean
};

// Waits until a tree has gone quiet, in place of a fixed settle time: three windows of `window` in a
// row in which the tree spent at most 8 % of a core (the scenes' own idle use is under it;
// what a field's reset or a page's opening set going is over it). `pause` lets the time pass (a
// sleep, or the main loop turned). At most `limit`: a tree that does not go quiet is measured as it
// is then, and said so under BENCH_TYPING_SETTLE_TRACE=1. Answers whether it went quiet.
inline bool settle(const std::vector<pid_t>& tree, const std::function<void(std::chrono::milliseconds)>& pause,
                   std::chrono::milliseconds limit, std::chrono::milliseconds window = 200ms) {
  const double bound = 0.08 * static_cast<double>(window.count());
  static const bool trace = std::getenv("BENCH_TYPING_SETTLE_TRACE") != nullptr;
  auto end = std::chrono::steady_clock::now() + limit;
  TreeTimes last = tree_times(tree);
  std::string seen;
  for (int quiet = 0; quiet < 3;) {
    if (std::chrono::steady_clock::now() + window > end) {
      if (trace) std::printf("settle (bound %.1f ms): %s not quiet\n", bound, seen.c_str());
      return false;
    }
    pause(window);
    TreeTimes now = tree_times(tree);
    double ms = 0;
    for (pid_t pid : tree) ms += spent_ms(last, now, pid);
    quiet = ms <= bound ? quiet + 1 : 0;
    if (trace) seen += std::to_string(static_cast<int>(ms)) + " ";
    last = std::move(now);
  }
  if (trace) std::printf("settle (bound %.1f ms): %s quiet\n", bound, seen.c_str());
  return true;
}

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
  // Its processes as they stood once it was ready: each field and round counts only on them (a web
  // process that ended and came back would read low, from nothing).
  TreeWatch watch;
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

// The reference's field: its kind ("input", "textarea" or "editable") and the text it starts from
// each round (the console's field starts from the same), its line breaks written as \n.
struct ReferenceField {
  std::string kind = "input";
  std::string start;
};

inline std::string escaped_lines(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// Starts the reference program and waits for its field; empty when it stands, else why not.
inline std::string start_reference(ReferenceProgram& ref, const fs::path& exe) {
  if (ref.pid() <= 0 || !ref.wait_line("ready", std::chrono::seconds(60))) return "the reference program did not start (" + exe.string() + ")";
  ref.watch.add(program_tree(ref.pid()));
  return "";
}

// One field of the reference program `ref` (started, and used again for every field): the field of
// `field`'s kind put in place, then `name` typed `rounds` times (and once more to warm up) from its
// starting text. Each counted round is set against the tree's idle use over as long a span just
// before it, the field reset and in focus. `type` presses and releases one character's key.
inline ReferenceRun run_reference(ReferenceProgram& ref, const std::string& name, int rounds, int key_ms,
                                  const std::function<void(char)>& type, const ReferenceField& field = {}) {
  ReferenceRun run;
  auto sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  ref.say("field " + field.kind + " " + escaped_lines(field.start));
  if (!ref.wait_line("done", 30s)) {
    run.failed = "the reference program did not put its " + field.kind + " field in place";
    return run;
  }
  std::vector<pid_t> tree = program_tree(ref.pid());
  auto label = [&](pid_t pid) -> std::string {
    if (pid == ref.pid()) return "reference window process";
    std::string c = comm_of(pid);
    if (c.starts_with("WebKitWebProces")) return "reference web process";
    if (c.starts_with("WebKitNetwork")) return "reference network process";
    return "reference " + c;
  };
  settle(tree, sleep, 10s);
  const double n = static_cast<double>(name.size());
  double idle_sum = 0;
  std::chrono::duration<double> last_wall = std::chrono::milliseconds(key_ms) * static_cast<int>(name.size()) + 500ms;
  // The first round warms up and is not counted.
  for (int r = -1; r < rounds; ++r) {
    ref.say("clear");
    if (!ref.wait_line("done", 30s)) {
      run.failed = "the reference program stopped answering";
      return run;
    }
    settle(tree, sleep, 3s);
    // Idle beside the round: the field reset and in focus, nobody typing, for as long as a round.
    std::map<pid_t, double> idle_per_s;
    if (r >= 0) {
      auto i0 = tree_times(tree);
      auto idle_began = std::chrono::steady_clock::now();
      sleep(std::chrono::duration_cast<std::chrono::milliseconds>(last_wall));
      auto i1 = tree_times(tree);
      double idle_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - idle_began).count();
      double all = 0;
      for (pid_t p : tree) all += idle_per_s[p] = spent_ms(i0, i1, p) / idle_s;
      idle_sum += all;
    }
    auto before = tree_times(tree);
    auto began = std::chrono::steady_clock::now();
    for (char ch : name) {
      type(ch);
      sleep(std::chrono::milliseconds(key_ms));
    }
    bool whole = false;
    for (int tries = 0; tries < 200 && !whole; ++tries) {
      ref.say("holds " + escaped_lines(name));
      whole = ref.wait_line("holds:yes", 100ms);
    }
    if (!whole) {
      run.failed = "the reference field never held the whole name";
      return run;
    }
    // The work the keys caused is done: as long after the last key as on the program's side.
    sleep(500ms);
    auto after = tree_times(tree);
    last_wall = std::chrono::steady_clock::now() - began;
    if (auto gone = ref.watch.gone(); !gone.empty()) {
      run.failed = "the reference measured is not the one set up: " + gone + " ended; no figure";
      return run;
    }
    if (r < 0) continue;
    const double wall = last_wall.count();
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
  run.idle_ms_per_s = idle_sum / std::max(1, rounds);
  return run;
}

}  // namespace kivo::bench
