#pragma once
// A private X server for a test process.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/own_home.hpp"

namespace kivo::test {

// Starts `Xvfb -displayfd` (it picks a free display) with one screen of the
// given size and points DISPLAY, and GDK, at it; `extra` are more server
// arguments. The server dies with the test process, even when that is killed.
// The process gets a home of its own first (own_home.hpp), as every desktop test does.
class Xvfb {
 public:
  explicit Xvfb(const std::string& screen = "1920x1080x24", std::initializer_list<const char*> extra = {}) {
    own_home();
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      std::vector<const char*> argv{"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                                    "-nolisten", "tcp", "+extension", "RANDR"};
      argv.insert(argv.end(), extra.begin(), extra.end());
      argv.push_back(nullptr);
      execvp("Xvfb", const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    close(fds[1]);
    std::string num;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') num += c;
    close(fds[0]);
    if (!num.empty()) {
      display_ = ":" + num;
      setenv("DISPLAY", display_.c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
      setenv("GDK_BACKEND", "x11", 1);
    }
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }
  bool ok() const { return !display_.empty(); }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

}  // namespace kivo::test
