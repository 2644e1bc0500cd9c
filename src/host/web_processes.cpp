/*
 * Finds this process's web-engine children through /proc and waits for a given set of processes to
 * end. Both judge a process by the state letter in its stat file, so a zombie that still waits to
 * be reaped already counts as ended.
 */
#include "host/web_processes.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace kivo::host {

namespace {

std::string first_line(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

// Running: /proc has it and it is neither a zombie nor dead.
bool running(pid_t pid) {
  std::string stat = first_line("/proc/" + std::to_string(pid) + "/stat");
  // The name stands in parentheses and may hold one itself, so the last one closes it: in "7 (a)
  // b) S 1" the state S is two characters further on.
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  char state = stat[close + 2];
  return state != 'Z' && state != 'X';
}

}  // namespace

std::vector<pid_t> child_web_processes() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    // The kernel lists children per thread, so each thread's list is read.
    std::ifstream children(task.path() / "children");
    for (pid_t child; children >> child;)
      // The kernel keeps 15 characters of the name: "WebKitWebProcess" reads "WebKitWebProces".
      if (first_line("/proc/" + std::to_string(child) + "/comm").starts_with("WebKitWebProces") && running(child) &&
          std::ranges::find(out, child) == out.end())
        out.push_back(child);
  }
  return out;
}

bool wait_until_ended(const std::vector<pid_t>& pids, std::chrono::milliseconds limit, const std::function<void()>& pump) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Looking before the clock is checked gives even a zero limit one look.
    if (std::ranges::none_of(pids, running)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    if (pump) pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace kivo::host
