#pragma once
// A private X server with several monitors for the output-window tests: the
// X.Org server on its dummy video driver, whose RandR outputs DUMMY0..15 the
// test switches on and off with xrandr (GDK reports each as a monitor), and
// openbox as the window manager that carries out full screen and keep-above.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/own_home.hpp"
#include "support/test_app.hpp"

namespace kivo::test {

inline bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

inline pid_t spawn_quiet(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

struct Head {
  std::string output;  // DUMMY0, DUMMY1, ...
  int width, height, x, y;
};

class Screens {
 public:
  // Why the server cannot run here, or empty.
  static std::string missing() {
    for (const char* p : {"Xorg", "xrandr", "openbox"})
      if (!on_path(p)) return std::string(p) + " is not installed (scripts/install-deps.sh installs it)";
    if (!std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"))
      return "the X.Org dummy video driver is not installed";
    return {};
  }

  // The process gets a home of its own first (own_home.hpp), as every desktop test does.
  Screens() {
    own_home();
    std::ofstream(dir_ / "xorg.conf") << R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 6000 1600
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
EndSection
)";
    int fds[2];
    if (pipe(fds) != 0) return;
    // The server writes its display number to the pipe's write end, which the child inherits.
    pid_t pid = spawn_quiet({"Xorg", "-displayfd", std::to_string(fds[1]), "-config", (dir_ / "xorg.conf").string(),
                             "-logfile", (dir_ / "xorg.log").string(), "-nolisten", "tcp", "-noreset", "-keeptty",
                             "-novtswitch", "-sharevts"});
    xorg_ = pid;
    close(fds[1]);
    std::string num;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') num += c;
    close(fds[0]);
    if (num.empty()) return;
    display_ = ":" + num;
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GDK_SCALE", "1", 1);
    wm_ = spawn_quiet({"openbox", "--sm-disable"});
    // The window manager is up once it owns the screen's manager selection; on a loaded machine
    // its start can take many seconds.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60); !wm_running() && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Screens() {
    for (pid_t p : {wm_, xorg_})
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
  }
  bool ok() const { return !display_.empty() && wm_running(); }
  const std::string& display() const { return display_; }

  // Switches on exactly these heads (DUMMY0 the primary), the others off.
  bool layout(const std::vector<Head>& heads) {
    std::string cmd = "xrandr";
    for (int i = 0; i < 4; ++i) {
      std::string out = "DUMMY" + std::to_string(i);
      const Head* h = nullptr;
      for (auto& x : heads)
        if (x.output == out) h = &x;
      if (!h) {
        cmd += " --output " + out + " --off";
        continue;
      }
      std::string mode = std::to_string(h->width) + "x" + std::to_string(h->height);
      std::system(("xrandr --addmode " + out + " " + mode + " >/dev/null 2>&1").c_str());
      cmd += " --output " + out + " --mode " + mode + " --pos " + std::to_string(h->x) + "x" + std::to_string(h->y);
      if (out == "DUMMY0") cmd += " --primary";
    }
    // The server may still be settling a previous change: try until it shows the heads (each try
    // runs two programs, which a loaded machine starts slowly).
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60); std::chrono::steady_clock::now() < end;) {
      std::system((cmd + " >/dev/null 2>&1").c_str());
      if (monitor_count() == static_cast<int>(heads.size())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  static int monitor_count() {
    FILE* p = popen("xrandr --listmonitors 2>/dev/null", "r");
    if (!p) return -1;
    int n = -1;
    if (std::fscanf(p, "Monitors: %d", &n) != 1) n = -1;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) {
    }
    pclose(p);
    return n;
  }
  bool wm_running() const {
    if (display_.empty()) return false;
    return std::system(("xprop -display " + display_ + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'").c_str()) == 0;
  }
  TempDir dir_;
  pid_t xorg_ = -1, wm_ = -1;
  std::string display_;
};

}  // namespace kivo::test
