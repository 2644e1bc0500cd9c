// Starting on damaged files, in the real desktop windows: the program's own pages in the GTK/WebKit
// host under Xvfb, its real set-up and core.
//
// A damaged kivo.db (random bytes, a ZIP archive, a copy cut to 30 %) or a file where the library
// folder must be: the program starts, the console says in words what happened and where the old
// file now is, the old file is kept byte for byte, the KJV is searchable and what could be read of
// the old database is back (the settings: the console wears the operator's theme).
//
// A data folder that is read-only, or on a full disk: the program cannot start; it says why in a
// native dialog, which stays until it is closed, and then ends with status 101. These run as a
// child process of this test in a user and mount namespace of its own, with a small tmpfs as its
// data folder (no root needed; skipped with the reason where the system allows no such namespace).
// The dialog's words are read from the dialog itself in the child; the test sees it on the X
// server and closes it with a key, as the operator would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <thread>

#include "support/damaged_files.hpp"
#include "support/desktop_program.hpp"
#include "support/run_capture.hpp"
#include "support/xvfb.hpp"

using namespace kivo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using test::Program;
using test::run_capture;

const fs::path kResources = fs::path(KIVO_BINARY_DIR) / "resources";
constexpr const char* kTheme = "kivo-emerald";

std::string js(const std::string& s) { return json(s).dump(); }

// The texts of the console's notices on screen.
json notices(Program& p) {
  return p.call("return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.innerText.replace(/\\s+/g, ' '));");
}

// One X server for the process: the program's windows here, the children's dialogs too.
bool display_up() {
  static test::Xvfb* display = new test::Xvfb("1920x1080x24");
  return display->ok();
}

class StartOnDamagedFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(display_up());
    setenv("KIVO_KEY_STORE", "file", 1);
    setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:9", 1);
    setenv("VITE_UPDATE_FEED_URL", "https://127.0.0.1:9/latest.json", 1);
  }
};

struct Case {
  std::string name;
  // Puts the damage in place below the program's folders; answers the damaged file's path.
  std::function<fs::path(const AppPaths&)> damage;
  const char* title;       // the console's notice
  bool settings_back;      // the operator's settings were read back
};

TEST_F(StartOnDamagedFiles, TheProgramStartsOnAFreshOrRecoveredDatabaseAndTheConsoleSaysWhereTheOldFileIs) {
  ASSERT_TRUE(host::GtkHost::init_toolkit());
  const std::string settings = std::string(R"({"theme":")") + kTheme + R"("})";
  const std::string user = test::user_database(kResources, settings);
  ASSERT_FALSE(user.empty());
  auto in_db = [](const std::string& bytes) {
    return [bytes](const AppPaths& p) {
      test::put_bytes(p.app_data / "kivo.db", bytes);
      return p.app_data / "kivo.db";
    };
  };
  const std::vector<Case> cases = {
      {"random bytes", in_db(test::random_bytes(200 * 1024, 3)), "The database was damaged", false},
      {"a zip", in_db(test::zip_bytes()), "The database was damaged", false},
      {"truncated to 30 %", in_db(user.substr(0, user.size() * 3 / 10)), "The database was damaged", true},
      {"a file where Library should be",
       [](const AppPaths& p) {
         const fs::path library = p.documents / "Kivo" / "Library";
         test::put_bytes(library, "notes someone saved under the folder's name\n");
         return library;
       },
       "A file was in the place of a library folder", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    const AppPaths where = Program::paths_in(root.path());
    const fs::path damaged = c.damage(where);
    const std::string bytes = test::file_bytes(damaged);

    auto p = std::make_unique<Program>(root.path());
    ASSERT_TRUE(test::past_first_start(*p)) << "the console did not come up";

    // The console says it, in words, with where the old file is now.
    json shown;
    ASSERT_TRUE(p->run_until([&] { return (shown = notices(*p)).dump().find(c.title) != std::string::npos; }, 30s)) << shown.dump();
    std::string words;
    for (auto& t : shown)
      if (t.get<std::string>().find(c.title) != std::string::npos) words = t.get<std::string>();
    fs::path kept;
    for (auto& e : fs::directory_iterator(damaged.parent_path())) {
      const std::string name = e.path().filename().string();
      // The old file's -wal and -shm, when it had them, are moved along under the same name.
      if (name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal")) continue;
      if (name.starts_with(damaged.stem().string() + ".damaged-") || name.starts_with(damaged.filename().string() + ".not-a-folder-"))
        kept = e.path();
    }
    ASSERT_FALSE(kept.empty()) << "nothing was set aside beside " << damaged;
    EXPECT_NE(words.find(kept.string()), std::string::npos) << words;
    EXPECT_EQ(test::file_bytes(kept), bytes) << "the old file was not kept as it was";
    p->save_picture("startup_gui", c.name);

    // The KJV is searchable through the page's own bridge; the settings that could be read are
    // back (the console wears the operator's theme).
    json found = p->call("return (await window.__kivoHost.invoke('bible_search', { query: 'shepherd', version: 'KJV' })).length;");
    EXPECT_TRUE(found.is_number() && found.get<int>() > 0) << found.dump();
    if (c.settings_back) {
      EXPECT_TRUE(p->wait_for("return document.documentElement.getAttribute('data-theme') === " + js(kTheme) + ";", 20s));
      EXPECT_NE(words.find("Recovered from it: "), std::string::npos) << words;
      EXPECT_NE(words.find("Not recovered, because part of their text was unreadable: TST"), std::string::npos) << words;
    }
    // The notice stays until the operator closes it.
    p->call("document.querySelector('[data-sonner-toast] [data-close-button]')?.click(); return true;");
    EXPECT_TRUE(p->wait_for("return ![...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.innerText.includes(" + js(c.title) +
                                "));",
                            10s));
    p.reset();
  }
}

// The child: the program in a mount namespace where its data folder is a small tmpfs, full or
// read-only (start_child below makes it). It reports the dialog it shows on standard error and
// leaves it for the test to close.
TEST(StartStopsChild, Run) {
  if (!std::getenv("KIVO_STOP_CHILD")) GTEST_SKIP() << "started only by the stop tests";
  // Reads the dialog once it is on screen.
  g_timeout_add(
      100, +[](gpointer) -> gboolean {
        GList* all = gtk_window_list_toplevels();
        bool done = false;
        for (GList* w = all; w && !done; w = w->next) {
          if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_mapped(GTK_WIDGET(w->data))) continue;
          gchar *text = nullptr, *secondary = nullptr;
          g_object_get(w->data, "text", &text, "secondary-text", &secondary, nullptr);
          std::fprintf(stderr, "DIALOG %s | %s | %s\n", gtk_window_get_title(GTK_WINDOW(w->data)), text ? text : "",
                       secondary ? secondary : "");
          std::fflush(stderr);
          g_free(text);
          g_free(secondary);
          done = true;
        }
        g_list_free(all);
        return done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      nullptr);
  char* argv[] = {const_cast<char*>("kivodex"), nullptr};
  std::exit(run_app(1, argv));
}

class StartStops : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(display_up()); }
};

struct Child {
  pid_t pid = -1;
  fs::path err;
  bool reaped = false;
  ~Child() {
    if (pid > 0 && !reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  std::string stderr_text() const { return test::file_bytes(err); }
  std::optional<int> exit_status(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        reaped = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      }
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
      std::this_thread::sleep_for(50ms);
    }
  }
  std::string window(const std::string& title) const {
    std::istringstream ids(run_capture("xdotool search --pid " + std::to_string(pid) + " 2>/dev/null"));
    for (std::string id; std::getline(ids, id);)
      if (run_capture("xdotool getwindowname " + id + " 2>/dev/null") == title + "\n") return id;
    return "";
  }
  bool viewable(const std::string& id) const {
    return !id.empty() && run_capture("xwininfo -id " + id + " 2>/dev/null").find("IsViewable") != std::string::npos;
  }
};

// The program's own process links WebKit, whose allocator starts a thread as the library loads,
// and a process with threads cannot enter a user namespace: util-linux's unshare makes the
// namespace, the shell mounts the tmpfs (and makes it read-only), and then the test binary runs.
constexpr const char* kInNamespace =
    "mount -t tmpfs -o size=256k,mode=0755 kivo-data \"$1\" || { echo 'SKIP: no tmpfs can be mounted here' >&2; exit 77; }; "
    "if [ \"$2\" = read-only ]; then mkdir -p \"$1/com.kivo.kivodex\" && mount -o remount,ro \"$1\" || "
    "{ echo 'SKIP: the tmpfs cannot be made read-only' >&2; exit 77; }; fi; "
    "exec \"$3\" --gtest_filter=StartStopsChild.Run";

// Whether this system lets an unprivileged process make a user and mount namespace.
std::optional<std::string> no_namespaces() {
  int status = -1;
  std::string out = run_capture("unshare --user --map-root-user --mount true 2>&1", &status);
  if (status == 0) return std::nullopt;
  return "this system allows no user and mount namespace (" + out + ")";
}

Child start_child(const std::string& mode, const fs::path& dir) {
  Child c;
  c.err = dir / "stderr.txt";
  fs::create_directories(dir / "share");
  fs::create_directories(dir / "home");
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string share = (dir / "share").string();
  c.pid = fork();
  if (c.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int out = open(c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(out, 2);
    setenv("KIVO_STOP_CHILD", mode.c_str(), 1);
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", share.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "home" / ".config").c_str(), 1);
    setenv("KIVO_RESOURCE_DIR", kResources.c_str(), 1);
    setenv("KIVO_KEY_STORE", "file", 1);
    setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:9", 1);
    setenv("VITE_UPDATE_FEED_URL", "https://127.0.0.1:9/latest.json", 1);
    execlp("unshare", "unshare", "--user", "--map-root-user", "--mount", "sh", "-c", kInNamespace, "sh", share.c_str(), mode.c_str(),
           self.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return c;
}

struct StopCase {
  std::string mode;
  std::string headline;
  std::string cause;
};

TEST_F(StartStops, AFullDiskOrAReadOnlyDataFolderIsExplainedInANativeDialogBeforeTheProgramEnds) {
  const std::vector<StopCase> cases = {
      {"full", "Kivodex cannot start: the disk is full.", "No space left on device"},
      {"read-only", "Kivodex cannot start: its folder is read-only.", "Read-only file system"},
  };
  if (auto why = no_namespaces()) GTEST_SKIP() << *why;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    test::TempDir dir;
    Child child = start_child(c.mode, dir.path());
    const fs::path folder = dir.path() / "share" / "com.kivo.kivodex";
    std::string dialog;
    auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      std::string err = child.stderr_text();
      if (auto at = err.find("DIALOG "); at != std::string::npos && err.find('\n', at) != std::string::npos) {
        dialog = err.substr(at, err.find('\n', at) - at);
        break;
      }
      if (auto status = child.exit_status(0ms)) {
        if (*status == 77) GTEST_SKIP() << child.stderr_text();
        FAIL() << "the program ended with " << *status << " before it showed a dialog\n" << err;
      }
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(dialog.empty()) << "no dialog\n" << child.stderr_text();
    EXPECT_EQ(dialog.substr(0, dialog.find(" | ")), "DIALOG Kivodex cannot start");
    EXPECT_NE(dialog.find(" | " + c.headline + " | "), std::string::npos) << dialog;
    EXPECT_NE(dialog.find(folder.string()), std::string::npos) << dialog;
    EXPECT_NE(dialog.find(c.cause), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("then start Kivodex again"), std::string::npos) << dialog;

    // The dialog is on screen, alone: the splash and the console are out of sight.
    std::string id;
    ASSERT_TRUE(test::run_until([&] { return child.viewable(id = child.window("Kivodex cannot start")); }, 10s)) << child.stderr_text();
    EXPECT_FALSE(child.viewable(child.window("Kivodex")));
    EXPECT_FALSE(child.viewable(child.window("KIVODEX")));
    // The program waits for the operator: still there a moment later, gone once the dialog is closed.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(child.exit_status(0ms).has_value());
    run_capture("xdotool windowfocus --sync " + id + " key Escape 2>/dev/null");
    auto status = child.exit_status(20s);
    ASSERT_TRUE(status) << "closing the dialog did not end the program\n" << child.stderr_text();
    EXPECT_EQ(*status, 101);
    EXPECT_NE(child.stderr_text().find("Failed to initialize database: could not copy the shipped database"), std::string::npos)
        << child.stderr_text();
  }
}

}  // namespace
