#include "platform/child_processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace kivo::platform {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// How long ending a group or a run's strays may take before it is given up.
constexpr auto kEndWait = std::chrono::seconds(5);

// What the child's output streams are read into.
struct Stream {
  int fd = -1;
  std::string* sink = nullptr;
  std::size_t keep = 0;
  std::uint64_t* total = nullptr;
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
      *s.total += static_cast<std::uint64_t>(n);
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

constexpr std::string_view kRunVariable = "KIVO_CHILD_RUN";

std::optional<std::string> read_small(const std::string& path, std::size_t cap) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  std::array<char, 16384> buf{};
  while (out.size() < cap) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// A running process as the owner of runs: its id and its start time in clock
// ticks after boot, which together name no other process while the machine
// runs. A process that has ended (a zombie included) has none.
std::optional<std::string> identity_of(pid_t pid) {
  auto stat = read_small("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!stat) return std::nullopt;
  // The name in parentheses may hold blanks; the fields after it do not.
  auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  // Field 22 (start time) is the 20th after the name.
  for (int field = 3; field <= 22; ++field) {
    auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    auto end = rest.find(' ');
    if (field == 3 && (rest.front() == 'Z' || rest.front() == 'X')) return std::nullopt;
    if (field == 22) return std::to_string(pid) + "." + std::string(rest.substr(0, end));
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

const std::string& own_identity() {
  static const std::string id = identity_of(::getpid()).value_or(std::to_string(::getpid()) + ".0");
  return id;
}

// The run a process belongs to, from its environment as it was started.
std::optional<std::string> run_of(pid_t pid) {
  auto env = read_small("/proc/" + std::to_string(pid) + "/environ", std::size_t{1} << 20);
  if (!env) return std::nullopt;
  const std::string key = std::string(kRunVariable) + "=";
  for (std::size_t at = 0; at < env->size();) {
    std::size_t end = env->find('\0', at);
    if (end == std::string::npos) end = env->size();
    std::string_view entry(env->data() + at, end - at);
    if (entry.starts_with(key)) return std::string(entry.substr(key.size()));
    at = end + 1;
  }
  return std::nullopt;
}

// The owner part of a run's name ("<pid>.<start time>").
std::string_view owner_of(std::string_view run) {
  auto dot = run.find('.');
  if (dot == std::string_view::npos) return run;
  auto second = run.find('.', dot + 1);
  return run.substr(0, second);
}

// The processes there are now, each by its number and the inode of its
// /proc entry (a number taken again by a later process comes with another
// inode), in order.
using ProcessSet = std::vector<std::pair<pid_t, ino_t>>;

template <class Visit>
void each_process(Visit&& visit) {
  DIR* dir = ::opendir("/proc");
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    pid_t pid = 0;
    const std::string_view name(e->d_name);
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr != name.data() + name.size() || pid <= 0)
      continue;
    visit(::dirfd(dir), e, pid);
  }
  ::closedir(dir);
}

ProcessSet processes_now() {
  ProcessSet out;
  each_process([&](int, dirent* e, pid_t pid) { out.emplace_back(pid, e->d_ino); });
  std::sort(out.begin(), out.end());
  return out;
}

// Whether a process has ended: gone from the table, or a zombie waiting for its reaper.
bool has_ended(pid_t pid) {
  auto stat = read_small("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!stat) return true;
  auto close = stat->rfind(')');
  return close == std::string::npos || close + 2 >= stat->size() || (*stat)[close + 2] == 'Z' ||
         (*stat)[close + 2] == 'X';
}

// A process pinned by its descriptor (-1: none; then it is known by its number alone).
struct Pinned {
  pid_t pid;
  int fd;
};

// Waits, up to `until`, for every pinned process to end; a process descriptor
// becomes readable when its process has exited. Closes the descriptors.
// SIGKILL is delivered asynchronously: a killed process runs on until the
// kernel next schedules it, so "sent" is not "ended".
void wait_ended(std::vector<Pinned>& pins, Clock::time_point until) {
  for (auto& p : pins) {
    while (Clock::now() < until) {
      if (p.fd >= 0) {
        pollfd fd{p.fd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        int r = ::poll(&fd, 1, static_cast<int>(std::clamp<long long>(left, 1, 1000)));
        if (r > 0 || (r < 0 && errno != EINTR)) break;
      } else {
        if (has_ended(p.pid)) break;
        std::this_thread::sleep_for(1ms);
      }
    }
    if (p.fd >= 0) ::close(p.fd);
  }
  pins.clear();
}

long pin_process(pid_t pid) {
#ifdef SYS_pidfd_open
  return ::syscall(SYS_pidfd_open, pid, 0);
#else
  (void)pid;
  return -1;
#endif
}

bool kill_pinned(pid_t pid, long pin) {
#ifdef SYS_pidfd_send_signal
  if (pin >= 0) return ::syscall(SYS_pidfd_send_signal, static_cast<int>(pin), SIGKILL, nullptr, 0) == 0;
#endif
  (void)pin;
  return ::kill(pid, SIGKILL) == 0;
}

// The process group a process belongs to (field 5 of its stat file), or
// nothing once it has ended (a zombie included).
std::optional<pid_t> running_group_of(std::string_view name) {
  auto stat = read_small("/proc/" + std::string(name) + "/stat", 4096);
  if (!stat) return std::nullopt;
  auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  for (int field = 3; field <= 5; ++field) {
    auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    auto end = rest.find(' ');
    std::string_view value = rest.substr(0, end);
    if (field == 3 && (value == "Z" || value == "X")) return std::nullopt;
    if (field == 5) {
      pid_t pgrp = 0;
      if (std::from_chars(value.data(), value.data() + value.size(), pgrp).ec != std::errc{}) return std::nullopt;
      return pgrp;
    }
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

// Ends every process of this user whose run `wanted` picks, leaving out those
// that were there already in `before` (when given), each pinned by a process
// descriptor so that a number given to another process in between is never
// hit. Passes repeat while they find some (a process may be starting another
// as it is ended).
std::size_t end_runs(const std::function<bool(std::string_view)>& wanted, const ProcessSet* before = nullptr) {
  std::size_t ended = 0;
  const uid_t me = ::geteuid();
  const pid_t self = ::getpid();
  std::vector<Pinned> killed;
  for (int pass = 0; pass < 8; ++pass) {
    std::size_t this_pass = 0;
    each_process([&](int dirfd, dirent* e, pid_t pid) {
      if (pid == self) return;
      if (before && std::binary_search(before->begin(), before->end(), std::pair{pid, e->d_ino})) return;
      struct stat st{};
      if (::fstatat(dirfd, e->d_name, &st, 0) != 0 || st.st_uid != me) return;
      long pin = pin_process(pid);
      auto run = run_of(pid);
      bool hit = run && wanted(*run) && kill_pinned(pid, pin);
      if (hit) {
        ++this_pass;
        killed.push_back({pid, static_cast<int>(pin)});
      } else if (pin >= 0) {
        ::close(static_cast<int>(pin));
      }
    });
    ended += this_pass;
    if (this_pass == 0) break;
  }
  // Returns once they have ended, not only once they were told to.
  wait_ended(killed, Clock::now() + kEndWait);
  return ended;
}

// Kills every running member of a process group and returns once none runs
// (or the wait has passed): a member keeps running until the kernel next
// schedules it, and one may be starting another as it is killed.
void end_group(pid_t pgid) {
  const auto until = Clock::now() + kEndWait;
  ::killpg(pgid, SIGKILL);
  for (int pass = 0; pass < 64 && Clock::now() < until; ++pass) {
    std::vector<Pinned> members;
    each_process([&](int, dirent* e, pid_t pid) {
      if (running_group_of(e->d_name) != pgid) return;
      long pin = pin_process(pid);
      // Pinned first, then checked again: the number may have gone to another process meanwhile.
      if (running_group_of(e->d_name) == pgid && kill_pinned(pid, pin)) members.push_back({pid, static_cast<int>(pin)});
      else if (pin >= 0) ::close(static_cast<int>(pin));
    });
    if (members.empty()) return;
    wait_ended(members, until);
  }
}

// What the child needs, prepared before it exists.
struct SpawnPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* cwd;
  int out_w, err_w;
  pid_t parent;
  int error;  // written by the child when it cannot exec
};

// The child's side, on a stack of its own in this process's memory until it
// execs: only system calls, no allocation, no lock.
int start_in_child(void* p) {
  auto* plan = static_cast<SpawnPlan*>(p);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before the signal was armed.
  if (::getppid() != plan->parent) {
    plan->error = ESRCH;
    ::_exit(127);
  }
  ::setpgid(0, 0);
  // This process's handlers would run on the borrowed stack: caught signals go back to their default.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction sa {};
    if (::sigaction(sig, nullptr, &sa) != 0) continue;
    const bool reset = sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN;
    const bool ours = sig == SIGPIPE || sig == SIGTERM || sig == SIGINT || sig == SIGHUP || sig == SIGCHLD;
    if (!reset && !ours) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0 && ::dup2(null, STDIN_FILENO) >= 0 && ::dup2(plan->out_w, STDOUT_FILENO) >= 0 &&
      ::dup2(plan->err_w, STDERR_FILENO) >= 0 && (!plan->cwd || ::chdir(plan->cwd) == 0))
    ::execve(plan->program, plan->argv, plan->envp);
  plan->error = errno;
  ::_exit(127);
}

// Started without a shell: the child leads a group of its own, dies with the
// thread that started it (the runs block that thread until the child is
// reaped), reads /dev/null and writes into the pipes. As with posix_spawn, the
// child shares this process's memory until it execs, and this thread waits
// for that, so a large process costs no more to start a program from than a
// small one. -1 with `error` set when it could not be started.
pid_t start_child(const char* program, char* const* argv, char* const* envp, const char* cwd, int out_w, int err_w,
                  int& error) {
  SpawnPlan plan{program, argv, envp, cwd, out_w, err_w, ::getpid(), 0};
  std::vector<char> stack(std::size_t{64} << 10);
  // No signal is handled in between: a handler would run on the child's stack.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
  const pid_t pid = ::clone(start_in_child, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  const int clone_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    error = clone_error;
    return -1;
  }
  if (plan.error != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    error = plan.error;
    return -1;
  }
  return pid;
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

  std::vector<std::string> argv_text{request.program.string()};
  argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string run_id;
  {
    std::lock_guard lk(mu_);
    run_id = own_identity() + "." + std::to_string(++runs_);
  }
  auto env_set = request.env;
  env_set.emplace_back(std::string(kRunVariable), run_id);
  std::vector<std::string> env_text = child_environment(env_set);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string cwd = request.cwd.string();
  // What runs already: a process the run started is none of these.
  const ProcessSet before = processes_now();

  pid_t pid = -1;
  int rc = 0;
  {
    // Recorded before anyone can look: end() never misses a child that has started.
    std::lock_guard lk(mu_);
    pid = start_child(request.program.c_str(), argv.data(), envp.data(), cwd.empty() ? nullptr : cwd.c_str(),
                      out_pipe[1], err_pipe[1], rc);
    if (pid > 0) children_.push_back({pid, request.name});
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // What left the group on its way is ended with the run.
  auto end_escaped = [&] { end_runs([&](std::string_view run) { return run == run_id; }, &before); };

  ChildOutput result;
  std::array<Stream, 2> streams{Stream{out_pipe[0], &result.out, request.keep_bytes, &result.out_bytes},
                                Stream{err_pipe[0], &result.err, request.keep_bytes, &result.err_bytes}};
  auto close_streams = [&] {
    for (auto& s : streams) s.close();
  };
  if (pid <= 0) {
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
      end_escaped();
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
  end_escaped();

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
  // Not yet reaped, so the id (the group's too) still belongs to our child, a zombie at worst.
  if (kill_group) {
    ::kill(pid, SIGKILL);
    end_group(pid);
  }
  int status = 0;
  {
    std::lock_guard lk(mu_);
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

std::size_t ChildProcesses::end_orphans() {
  const std::string& self = own_identity();
  return end_runs([&](std::string_view run) {
    const std::string_view owner = owner_of(run);
    if (owner == self) return false;
    pid_t pid = 0;
    if (std::from_chars(owner.data(), owner.data() + owner.size(), pid).ec != std::errc{}) return false;
    // An owner still running (the same process, not a later one under its number) keeps its runs.
    auto now = identity_of(pid);
    return !now || *now != owner;
  });
}

}  // namespace kivo::platform
