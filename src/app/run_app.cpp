/*
 * Starts the desktop program: reads the command line, resolves the paths, registers the commands,
 * builds a DesktopContext on a thread with a larger stack, then runs the GTK host until its loop
 * ends. The context carries the windows to create and the rules for which local files pages may
 * load; its host part moves into GtkHost, and its window list is read afterwards. The set-up hook
 * is posted before the loop starts, so the loop runs it on the window thread. A failed start ends
 * the process with status 101.
 */
#include "app/run_app.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/commands.hpp"
#include "core/dispatcher.hpp"
#include "core/log.hpp"
#include "platform/paths.hpp"

namespace fs = std::filesystem;

namespace kivo {

namespace {

constexpr std::size_t kContextStack = 8u << 20;  // 8 MiB

// std::_Exit runs no static destructors and flushes no streams, so the flush has to come first.
[[noreturn]] void fatal(const std::string& message, const std::string& error) {
  std::fprintf(stderr, "%s: %s\n", message.c_str(), error.c_str());
  std::fflush(nullptr);
  std::_Exit(101);
}

// Hands over to the per-user installation when launched from a legacy one.
// Nothing to hand over on this platform yet.
void forward_legacy_install() {}

// Lives on the stack of build_on_big_stack, which joins the thread before it reads the fields, so
// no lock is needed. An empty result means the builder threw, and error then holds the reason.
struct ContextJob {
  const ContextBuilder* build;
  const AppPaths* paths;
  std::optional<DesktopContext> result;
  std::string error;
};

void* context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  // An exception that left a thread's start function would end the process through std::terminate,
  // so it is carried back as text instead.
  try {
    job->result = (*job->build)(*job->paths);
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown error";
  }
  return nullptr;
}

DesktopContext build_on_big_stack(const ContextBuilder& build, const AppPaths& paths) {
  ContextJob job{&build, &paths, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t tid;
  int rc = pthread_create(&tid, &attr, &context_thread, &job);
  pthread_attr_destroy(&attr);
  // The pthread calls return their error code instead of setting errno, so rc is what gets
  // translated.
  if (rc != 0) fatal("unable to create thread with 8MiB stack", std::strerror(rc));
  // Linux takes thread names of at most 15 characters; this one has 14.
  pthread_setname_np(tid, "create-context");
  pthread_join(tid, nullptr);
  if (!job.result) {
    std::fprintf(stderr, "%s\n", job.error.c_str());
    std::fprintf(stderr, "error: the application context failed during its creation\n");
    std::fflush(nullptr);
    std::_Exit(101);
  }
  return std::move(*job.result);
}

// Until the full start-up sequence is in: hand the screen from the splash to
// the console when the console page is ready.
Result<void> minimal_setup(App& app, WindowHost& host) {
  if (!host.exists("splashscreen") || !host.exists("main")) return fail("the splash or console window is missing");
  // The handler itself touches no window: it posts the work, so the windows change on the window
  // thread whichever thread emitted the event. App and host are captured by reference and must
  // outlive the subscription.
  app.events().once("ready", [&app, &host](const json&) {
    app.post([&host] {
      host.close("splashscreen");
      host.show("main");
      host.focus("main");
    });
  });
  return {};
}

// Compares whole path components, so /a/bc is not under /a/b although the text begins alike. The
// root itself gives false, as does an empty root. Only root is normalized here; p is compared as
// it stands.
bool under(const fs::path& p, const fs::path& root) {
  if (root.empty()) return false;
  auto r = root.lexically_normal();
  auto it = p.begin();
  for (auto& part : r) {
    // A root with a trailing slash ends in an empty component, which would match nothing in p.
    if (part.empty()) continue;
    if (it == p.end() || *it != part) return false;
    ++it;
  }
  return it != p.end();
}

// weakly_canonical resolves links in the part of the path that exists, so a folder not made yet
// still gets a usable root. On an error the path is kept unchanged.
fs::path canonical_or_self(const fs::path& p) {
  std::error_code ec;
  auto c = fs::weakly_canonical(p, ec);
  return ec ? p : c;
}

}  // namespace

DesktopContext build_context(const AppPaths& paths) {
  DesktopContext ctx;

  WindowConfig splash;
  splash.label = "splashscreen";
  splash.url = "splashscreen.html";
  splash.width = 300;
  splash.height = 300;
  splash.center = true;
  splash.transparent = true;
  splash.decorations = false;
  splash.always_on_top = true;
  splash.visible = true;
  ctx.windows.push_back(splash);

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "KIVODEX";
  main.width = 1024;
  main.height = 768;
  main.maximized = true;
  // Stays hidden behind the splash until the hand-over shows it.
  main.visible = false;
  main.background = Rgba{30, 30, 30, 255};
  ctx.windows.push_back(main);

  auto& h = ctx.host;
  h.website_data_dir = paths.app_data / "webview";
  h.serve_app = [](std::string_view) {
    host::HttpResponse r;
    r.status = 404;
    r.mime = "text/plain";
    return r;
  };
  // Pages load local files from the library, the app-data folders they use,
  // the resources, and what the operator picked or dropped.
  fs::path library = canonical_or_self(paths.documents / "Kivo" / "Library");
  fs::path app_data = canonical_or_self(paths.app_data);
  fs::path resources = canonical_or_self(paths.resources);
  fs::path home = canonical_or_self(paths.home);
  // The roots are captured by value because the rule is called after this function has returned.
  // The app-data folder is not a root itself; just three of its subfolders are.
  h.scope_allows = [=](const fs::path& p) {
    return under(p, library) || under(p, app_data / "fonts") || under(p, app_data / "MediaPlayer") ||
           under(p, app_data / "assets") || under(p, resources);
  };
  h.scope_denies = [=](const fs::path& p) {
    for (const char* d : {".ssh", ".aws", ".gnupg", ".config", ".kube", ".docker", "Library/Keychains", "Library/Cookies"})
      if (under(p, home / d)) return true;
    for (const char* f : {".npmrc", ".netrc", ".git-credentials"})
      if (p == home / f) return true;
    // A name such as .env has an empty extension, so it is matched by its whole file name.
    auto ext = p.extension();
    if (ext == ".key" || ext == ".pem" || p.filename() == ".env") return true;
    // Matches JSON files directly inside a folder named by the identifier, not those in its
    // subfolders.
    return p.parent_path().filename() == platform::kIdentifier && ext == ".json";
  };
  return ctx;
}

int run_app(int argc, char** argv) { return run_app(argc, argv, &build_context, &minimal_setup); }

int run_app(int argc, char** argv, const ContextBuilder& build, const SetupHook& setup) {
  // 1. Forwarding check.
  forward_legacy_install();

  std::optional<fs::path> data_dir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The value is consumed with its flag. The last pair wins: "--data-dir a --data-dir b" gives
    // b. A flag at the very end, with no value, is ignored.
    if (a == "--data-dir" && i + 1 < argc) data_dir = argv[++i];
  }

  // 2-4. Host assembly: the window thread, the application handle, the command tables.
  host::GtkMainThread main_thread;
  AppPaths paths = platform::resolve_paths(data_dir);
  App app(paths, main_thread);
  register_all_commands(app.dispatcher());

  // 5. The application context, on its own thread.
  DesktopContext ctx = build_on_big_stack(build, paths);

  // 6. Run the host.
  if (!host::GtkHost::init_toolkit())
    fatal("error while running the Kivodex application", "cannot open the display");
  int status = 0;
  {
    host::GtkHost host(app, std::move(ctx.host));
    app.set_windows(&host);
    for (auto& w : ctx.windows)
      if (!host.create_window(w)) fatal("error while running the Kivodex application", "cannot create window " + w.label);
    // The captured references stay valid because the hook runs inside host.run(), while setup, app
    // and host are all still in scope.
    main_thread.post([&] {
      if (auto r = setup(app, host); !r) fatal("Failed to setup app", r.error());
    });
    host.run();
    // The host is destroyed at the end of this block, so the app must let go of its pointer first.
    app.set_windows(nullptr);
  }
  // Background tasks and threads end with the process.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace kivo
