#include "platform/child_processes.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace kivo::platform {

ChildProcesses& ChildProcesses::instance() {
  static ChildProcesses registry;
  return registry;
}

Result<pid_t> ChildProcesses::spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                                    std::string name) {
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  std::lock_guard lk(mu_);
  const int rc = posix_spawn(&pid, argv_text[0].c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail("Could not start " + program.string() + ": " + std::strerror(rc));
  children_.push_back({pid, std::move(name)});
  return pid;
}

int ChildProcesses::wait(pid_t pid) {
  {
    std::lock_guard lk(mu_);
    if (std::ranges::none_of(children_, [&](const Child& c) { return c.pid == pid; })) return -1;
  }
  // Wait for the exit without reaping, so the id cannot be handed to another process while it is
  // still in the list (end() signals the ids it finds there); reap under the lock.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lk(mu_);
  std::erase_if(children_, [&](const Child& c) { return c.pid == pid; });
  int status = 0;
  const pid_t got = ::waitpid(pid, &status, WNOHANG);
  return got == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcesses::end(const std::vector<std::string>& names) {
  std::vector<pid_t> ending;
  {
    std::lock_guard lk(mu_);
    for (auto it = children_.begin(); it != children_.end();) {
      if (std::ranges::find(names, it->name) == names.end()) {
        ++it;
        continue;
      }
      // Not yet reaped, so the id still belongs to our child (a zombie at worst).
      ::kill(-it->pid, SIGKILL);
      ::kill(it->pid, SIGKILL);
      ending.push_back(it->pid);
      it = children_.erase(it);
    }
  }
  for (pid_t pid : ending) ::waitpid(pid, nullptr, 0);
}

}  // namespace kivo::platform
