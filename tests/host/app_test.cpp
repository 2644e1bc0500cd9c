// The program itself: its start windows under Xvfb, the fatal start-up paths
// and the command-line tool's answers for the desktop commands.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <regex>

#include "host/run_app.hpp"
#include "desktop.hpp"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

std::string binary(const char* name) { return std::string(KIVO_BINARY_DIR) + "/" + name; }

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The process's window with exactly this title (xdotool's own match ignores case).
std::string window_by_name(pid_t pid, const std::string& name) {
  std::istringstream ids(test::run_capture("xdotool search --pid " + std::to_string(pid) + " 2>/dev/null"));
  for (std::string id; std::getline(ids, id);)
    if (test::run_capture("xdotool getwindowname " + id + " 2>/dev/null") == name + "\n") return id;
  return "";
}

int field(const std::string& text, const std::string& label) {
  std::smatch m;
  if (std::regex_search(text, m, std::regex(label + ":\\s+(-?\\d+)"))) return std::stoi(m[1]);
  return -1;
}

// Runs this test binary again with one child test and the given mode; answers
// the exit status and the child's standard error.
std::pair<int, std::string> run_child(const std::string& mode, const fs::path& dir) {
  fs::path err = dir / "stderr.txt";
  std::string cmd = "KIVO_RUN_APP_CHILD=" + mode + " KIVO_CHILD_DATA=" + quote(dir.string()) + " " +
                    quote(fs::read_symlink("/proc/self/exe").string()) +
                    " --gtest_filter=RunAppChild.Run >/dev/null 2>" + quote(err.string());
  int st = std::system(cmd.c_str());
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, test::read_file(err)};
}

}  // namespace

TEST(Program, StartsWithTheSplashShownAndTheConsoleHidden) {
  test::shared_display();
  test::TempDir data;
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::string dir = (data.path() / "appdata").string();
    execl(binary("kivodex").c_str(), "kivodex", "--data-dir", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The console page hands over as soon as it is ready, so both windows are
  // looked at in the same moment the splash is first seen on screen.
  std::string splash, main, info, main_info, props;
  ASSERT_TRUE(test::wait_until([&] {
    splash = window_by_name(pid, "Kivodex");
    main = window_by_name(pid, "KIVODEX");
    if (splash.empty() || main.empty()) return false;
    info = test::run_capture("xwininfo -id " + splash);
    if (info.find("IsViewable") == std::string::npos) return false;
    main_info = test::run_capture("xwininfo -id " + main);
    props = test::run_capture("xprop -id " + splash + " _MOTIF_WM_HINTS _NET_WM_STATE");
    return true;
  }, std::chrono::seconds(90))) << "the two start windows did not appear";

  EXPECT_EQ(field(info, "Width"), 300);
  EXPECT_EQ(field(info, "Height"), 300);
  EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
  EXPECT_EQ(field(info, "Absolute upper-left X"), (1280 - 300) / 2) << "centred";
  EXPECT_EQ(field(info, "Absolute upper-left Y"), (800 - 300) / 2) << "centred";
  EXPECT_NE(main_info.find("Map State: IsUnMapped"), std::string::npos) << "the console starts hidden: " << main_info;
  EXPECT_NE(props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos) << "frameless: " << props;
  EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;

  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
}

TEST(Program, EmbeddedPagesLoadOnTheAppOriginWithTheHostApi) {
  DesktopContext program;
  test::Desktop d([&](host::HostOptions& o, const AppPaths& paths) {
    program = build_context(paths);
    o.serve_app = program.host.serve_app;
    o.scope = program.host.scope;
  });
  ASSERT_EQ(program.windows.size(), 2u);
  for (auto w : program.windows) {
    w.visible = true;
    ASSERT_TRUE(d.host().create_window(w)) << w.label;
  }
  // Both windows load at once; on a busy machine the splash can still be on its way when the
  // console is done, so each is waited for before it is looked at.
  ASSERT_TRUE(d.run_until([&] {
    return d.eval("main", "location.href + ' ' + document.readyState") == "\"kivo://localhost/index.html complete\"" &&
           d.eval("splashscreen", "location.href + ' ' + document.readyState") == "\"kivo://localhost/splashscreen.html complete\"";
  }));
  EXPECT_EQ(d.eval("main", "location.href"), "\"kivo://localhost/index.html\"");
  EXPECT_EQ(d.eval("main", "typeof window.__kivoHost.invoke"), "\"function\"");
  EXPECT_EQ(d.eval("main", "window.__kivoHost.label"), "\"main\"");
  d.eval("main", "__kivoHost.invoke('kivo_get_app_version').then(v => __kivoHost.invoke('test_report', {key: 'v', value: v})); true");
  ASSERT_TRUE(d.wait_reports({"main/v"}));
  EXPECT_EQ(d.report("main/v"), "1.2.2");
  EXPECT_EQ(d.eval("splashscreen", "location.href"), "\"kivo://localhost/splashscreen.html\"");
  EXPECT_EQ(d.eval("splashscreen", "!!document.querySelector('.spinner') || document.body.children.length > 0"), "true");
}

// Child side of the fatal-path tests; runs only when started by run_child.
TEST(RunAppChild, Run) {
  const char* mode = std::getenv("KIVO_RUN_APP_CHILD");
  if (!mode) GTEST_SKIP() << "started only by the fatal-path tests";
  // The display is the parent's (DISPLAY is inherited): run_app ends this
  // process without unwinding, so it must own no Xvfb.
  std::string dir = std::getenv("KIVO_CHILD_DATA");
  std::string data_flag = "--data-dir";
  char* argv[] = {const_cast<char*>("kivodex"), data_flag.data(), dir.data(), nullptr};
  if (std::string(mode) == "context") {
    run_app(3, argv, [](const AppPaths&) -> DesktopContext { throw std::runtime_error("the window list could not be parsed"); },
            [](App&, WindowHost&) -> Result<void> { return {}; });
  } else {
    run_app(3, argv, &build_context,
            [](App&, WindowHost&) -> Result<void> { return fail("the database could not be opened"); });
  }
  _exit(3);  // run_app must not come back here
}

TEST(Program, FatalStartUpFailuresExitWith101) {
  test::shared_display();
  test::TempDir dir;
  auto [status, err] = run_child("context", dir.path());
  EXPECT_EQ(status, 101);
  EXPECT_NE(err.find("the window list could not be parsed\nerror: the application context failed during its creation\n"),
            std::string::npos)
      << err;

  auto [status2, err2] = run_child("setup", dir.path());
  EXPECT_EQ(status2, 101);
  EXPECT_NE(err2.find("Failed to setup app: the database could not be opened\n"), std::string::npos) << err2;

  int status3 = 0;
  auto err3 = test::run_capture("env -u DISPLAY -u WAYLAND_DISPLAY " + quote(binary("kivodex")) + " --data-dir " +
                                    quote((dir.path() / "nodisplay").string()) + " 2>&1 >/dev/null",
                                &status3);
  EXPECT_EQ(status3, 101);
  EXPECT_NE(err3.find("error while running the Kivodex application: cannot open the display\n"), std::string::npos)
      << err3;
}

// --help (and -h) print the option table and end, with or without a display: no window, no data
// folder, no desktop launcher.
TEST(Program, HelpPrintsTheOptionsAndExits) {
  test::TempDir dir;
  for (const char* flag : {"--help", "-h"}) {
    const fs::path data = dir.path() / (std::string("data") + flag);
    const fs::path home = dir.path() / (std::string("home") + flag);
    int status = -1;
    auto out = test::run_capture("env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME HOME=" + quote(home.string()) + " " +
                                     quote(binary("kivodex")) + " --data-dir " + quote(data.string()) + " " + flag + " 2>&1",
                                 &status);
    EXPECT_EQ(status, 0) << flag << "\n" << out;
    EXPECT_TRUE(out.starts_with("Usage: kivodex [options]\n")) << out;
    for (const char* option : {"--data-dir DIR", "--hardware-acceleration auto|always|never", "--mock-capture-devices", "-h, --help"})
      EXPECT_NE(out.find(option), std::string::npos) << option << "\n" << out;
    EXPECT_EQ(out.find("cannot open the display"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(data)) << "--help made the data folder";
    EXPECT_FALSE(fs::exists(home)) << "--help wrote into the home folder: "
                                   << (fs::exists(home / ".local/share/applications/com.kivo.kivodex.desktop") ? "a launcher" : "files");
  }
}

TEST(Program, CommandLineToolAnswersDesktopCommandsClearly) {
  test::TempDir dir;
  auto invoke = [&](const std::string& command, const std::string& args, int* status) {
    return test::run_capture(quote(binary("kivo-invoke")) + " --data-dir " + quote(dir.path().string()) + " " +
                                 command + " " + quote(args) + " 2>&1",
                             status);
  };
  int status = 0;
  EXPECT_EQ(invoke("shell_open_url", R"({"url":"file:///etc/passwd"})", &status),
            "error: Refused to open \"file:///etc/passwd\": only http, https, mailto and tel addresses are opened.\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(invoke("clipboard_read_text", "{}", &status),
            "error: Command clipboard_read_text needs the Kivodex desktop window host; run it inside the program, not "
            "from kivo-invoke.\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(invoke("kivo_get_app_version", "{}", &status), "1.2.2\n");
}
