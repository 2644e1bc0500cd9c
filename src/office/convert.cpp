#include "office/convert.hpp"

#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/clock.hpp"
#include "core/percent.hpp"
#include "library/file_rules.hpp"

extern char** environ;

namespace kivo::office {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ConverterSettings& converter_settings(App& app) { return *app.ensure_state<ConverterSettings>(); }

namespace {

bool runnable_file(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::vector<fs::path> expand(const std::string& pattern) {
  if (pattern.find_first_of("*?[") == std::string::npos) return {pattern};
  std::vector<fs::path> out;
  glob_t g{};
  if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
  }
  ::globfree(&g);
  return out;
}

std::optional<fs::path> search(const ConverterSettings& s) {
  for (const auto& pattern : s.fixed_locations)
    for (const auto& p : expand(pattern))
      if (runnable_file(p)) return p;
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      for (const char* name : {"soffice", "libreoffice"}) {
        fs::path candidate = fs::path(dir) / name;
        if (runnable_file(candidate)) return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// Output kept per stream; the rest is read and dropped so the child never blocks.
constexpr std::size_t kStreamCap = 1 << 20;

struct Pipe {
  int fd = -1;
  std::string* sink = nullptr;
  bool open() const { return fd >= 0; }
};

// Reads what is there now; closes the pipe at its end.
void drain(Pipe& p) {
  std::array<char, 16384> buf{};
  while (p.open()) {
    ssize_t n = ::read(p.fd, buf.data(), buf.size());
    if (n > 0) {
      std::size_t room = kStreamCap - std::min(kStreamCap, p.sink->size());
      p.sink->append(buf.data(), std::min<std::size_t>(room, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    ::close(p.fd);
    p.fd = -1;
  }
}

// Waits up to `wait` for data on the open pipes and reads it.
void pump(std::array<Pipe, 2>& pipes, std::chrono::milliseconds wait) {
  std::array<pollfd, 2> fds{};
  nfds_t n = 0;
  for (auto& p : pipes)
    if (p.open()) fds[n++] = {p.fd, POLLIN, 0};
  if (n == 0) {
    std::this_thread::sleep_for(wait);
    return;
  }
  if (::poll(fds.data(), n, static_cast<int>(wait.count())) <= 0) return;
  for (auto& p : pipes) drain(p);
}

void close_all(std::array<Pipe, 2>& pipes) {
  for (auto& p : pipes)
    if (p.open()) {
      ::close(p.fd);
      p.fd = -1;
    }
}

}  // namespace

Result<fs::path> locate_soffice(ConverterSettings& s) {
  {
    std::lock_guard lk(s.mu);
    if (s.cached && runnable_file(*s.cached)) return *s.cached;
  }
  auto found = search(s);
  if (!found) return fail(kMissingMarker);
  std::lock_guard lk(s.mu);
  s.cached = *found;
  return *found;
}

Result<SofficeOutput> run_soffice(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                                  std::chrono::milliseconds designed_limit) {
  auto spawn_error = [&](int err) {
    return fail(fmt::format("Failed to spawn LibreOffice ({}): {}", program.string(), library::os_message(err)));
  };
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return spawn_error(errno);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return spawn_error(e);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Its own process group, so that the converter and every helper it starts end together.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program.string());
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  SofficeOutput result;
  std::array<Pipe, 2> pipes{Pipe{out_pipe[0], &result.out}, Pipe{err_pipe[0], &result.err}};
  if (rc != 0) {
    close_all(pipes);
    return spawn_error(rc);
  }
  for (auto& p : pipes) ::fcntl(p.fd, F_SETFL, ::fcntl(p.fd, F_GETFL) | O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() + Clock::scaled(designed_limit);
  while (true) {
    // WNOWAIT leaves the exited child unreaped, so its id (the group's id) stays ours
    // until the group has been ended below.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      int e = errno;
      ::killpg(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      close_all(pipes);
      return fail(fmt::format("Error waiting on LibreOffice: {}", library::os_message(e)));
    }
    if (info.si_pid == pid) break;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      ::killpg(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      close_all(pipes);
      return fail(fmt::format("LibreOffice conversion timed out after {}s and was terminated.",
                              std::chrono::duration_cast<std::chrono::seconds>(designed_limit).count()));
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + 1ms;
    pump(pipes, std::min<std::chrono::milliseconds>(100ms, left));
  }

  // Helpers the converter left behind in its group end with it.
  ::killpg(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The writers are gone now; read to the end, with a bound for a helper that left the group.
  const auto drain_until = std::chrono::steady_clock::now() + 2s;
  while ((pipes[0].open() || pipes[1].open()) && std::chrono::steady_clock::now() < drain_until) pump(pipes, 100ms);
  close_all(pipes);
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.code = 128 + WTERMSIG(status);
  result.out = library::lossy_utf8(result.out);
  result.err = library::lossy_utf8(result.err);
  return result;
}

std::string staged_extension(std::string_view filename) {
  auto slash = filename.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "pptx";
  std::string_view ext = name.substr(dot + 1);
  // The extension goes into a file name of ours: plain characters only.
  bool plain = !ext.empty() && ext.size() <= 32 &&
               std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return c >= 0x20 && c != 0x7f; });
  return plain ? std::string(ext) : "pptx";
}

Result<std::string> path_to_file_url(const fs::path& path) {
  if (!path.is_absolute()) return fail(fmt::format("Could not build a file URL from path: {}", path.string()));
  std::string url = "file://";
  for (const auto& part : path.relative_path()) {
    url += '/';
    url += percent_encode(part.string());
  }
  if (path.relative_path().empty()) url += '/';
  return url;
}

}  // namespace kivo::office
