#include "platform/child_processes.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

extern char** environ;

namespace kivo::platform {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the child's output streams are read into.
struct Stream {
  int fd = -1;
  std::string* sink = nullptr;
  std::size_t keep = 0;
  bool open() const { return fd >= 0; }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Reads what is there now; closes the stream at its end.
void drain(Stream& s) {
  std::array<char, 65536> buf{};
  while (s.open()) {
    ssize_t n = ::read(s.fd, buf.data(), buf.size());
    if (n > 0) {
      std::size_t room = s.keep - std::min(s.keep, s.sink->size());
      s.sink->append(buf.data(), std::min(room, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    s.close();
  }
}

// Waits up to `wait` for output (or, through `exit_fd`, the child's exit) and reads it.
void pump(std::array<Stream, 2>& streams, int exit_fd, std::chrono::milliseconds wait) {
  std::array<pollfd, 3> fds{};
  nfds_t n = 0;
  for (auto& s : streams)
    if (s.open()) fds[n++] = {s.fd, POLLIN, 0};
  if (exit_fd >= 0) fds[n++] = {exit_fd, POLLIN, 0};
  int ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, 60'000));
  if (::poll(fds.data(), n, ms) <= 0) return;
  for (auto& s : streams) drain(s);
}

// Our environment with `set` laid over it, as "NAME=value" texts.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    if (std::ranges::none_of(set, [&](const auto& kv) { return kv.first == name; })) out.emplace_back(entry);
  }
  for (const auto& [k, v] : set) out.push_back(k + "=" + v);
  return out;
}

// A descriptor that becomes readable when the child exits; -1 where the kernel has none.
int exit_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

}  // namespace

std::string limit_text(std::chrono::milliseconds limit) {
  auto ms = limit.count();
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  std::string text = fmt::format("{}.{:03}", ms / 1000, ms % 1000);
  while (text.back() == '0') text.pop_back();
  return text + "s";
}

ChildProcesses& ChildProcesses::instance() {
  static ChildProcesses registry;
  return registry;
}

std::expected<ChildOutput, ChildFailure> ChildProcesses::run(const ChildRun& request) {
  auto failed = [](ChildFailure::Stage stage, int err) { return std::unexpected(ChildFailure{stage, err}); };
  int out_pipe[2], err_pipe[2];
  // Close-on-exec, so that a program started at the same moment by another
  // thread holds none of our pipe ends.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return failed(ChildFailure::Stage::start, errno);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return failed(ChildFailure::Stage::start, e);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  if (!request.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A process group of its own, so that the program and everything it starts end together.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_text{request.program.string()};
  argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment(request.env);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = 0;
  {
    // Recorded before anyone can look: end() never misses a child that has started.
    std::lock_guard lk(mu_);
    rc = ::posix_spawn(&pid, request.program.c_str(), &actions, &attr, argv.data(), envp.data());
    if (rc == 0) children_.push_back({pid, request.name});
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  ChildOutput result;
  std::array<Stream, 2> streams{Stream{out_pipe[0], &result.out, request.keep_bytes},
                                Stream{err_pipe[0], &result.err, request.keep_bytes}};
  auto close_streams = [&] {
    for (auto& s : streams) s.close();
  };
  if (rc != 0) {
    close_streams();
    return failed(ChildFailure::Stage::start, rc);
  }
  for (auto& s : streams) ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);
  const int exit_fd = exit_descriptor(pid);
  // Without an exit descriptor the exit is looked for at this interval.
  const auto tick = exit_fd >= 0 ? std::chrono::milliseconds(60'000) : 5ms;

  const auto deadline = Clock::now() + request.limit;
  int status = 0;
  while (true) {
    // WNOWAIT leaves the exited child unreaped, so its id (the group's id)
    // stays ours until reap() has ended the group.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      int e = errno;
      reap(pid, true);
      if (exit_fd >= 0) ::close(exit_fd);
      close_streams();
      return failed(ChildFailure::Stage::wait, e);
    }
    if (info.si_pid == pid) {
      // Helpers it left behind in its group end with it.
      status = reap(pid, true);
      break;
    }
    auto now = Clock::now();
    if (now >= deadline) {
      reap(pid, true);
      result.ending = ChildOutput::Ending::timed_out;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + 1ms;
    pump(streams, exit_fd, std::min(tick, left));
  }
  if (exit_fd >= 0) ::close(exit_fd);

  if (result.ending != ChildOutput::Ending::timed_out) {
    // The writers are gone now; read to the end, with a bound for a helper that left the group.
    const auto drain_until = Clock::now() + 2s;
    while ((streams[0].open() || streams[1].open()) && Clock::now() < drain_until) pump(streams, -1, 100ms);
    if (WIFEXITED(status)) {
      result.code = WEXITSTATUS(status);
    } else {
      result.ending = ChildOutput::Ending::signalled;
      result.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
  }
  close_streams();
  return result;
}

int ChildProcesses::reap(pid_t pid, bool kill_group) {
  int status = 0;
  {
    std::lock_guard lk(mu_);
    if (kill_group) {
      // Not yet reaped, so the id still belongs to our child (a zombie at worst).
      ::killpg(pid, SIGKILL);
      ::kill(pid, SIGKILL);
    }
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::erase_if(children_, [&](const Child& c) { return c.pid == pid; });
  }
  reaped_.notify_all();
  return status;
}

void ChildProcesses::end(const std::vector<std::string>& names) {
  std::unique_lock lk(mu_);
  std::vector<pid_t> ending;
  for (const auto& c : children_) {
    if (std::ranges::find(names, c.name) == names.end()) continue;
    ::killpg(c.pid, SIGKILL);
    ::kill(c.pid, SIGKILL);
    ending.push_back(c.pid);
  }
  // Their runs see the exit at once and reap them.
  reaped_.wait_for(lk, 5s, [&] {
    return std::ranges::none_of(children_, [&](const Child& c) { return std::ranges::find(ending, c.pid) != ending.end(); });
  });
}

std::size_t ChildProcesses::running() const {
  std::lock_guard lk(mu_);
  return children_.size();
}

}  // namespace kivo::platform
