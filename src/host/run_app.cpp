#include "host/run_app.hpp"

#include "platform/install_migration.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/commands.hpp"
#include "app/page_policy.hpp"
#include "app/setup.hpp"
#include "context/context.hpp"
#include "context/serve.hpp"
#include "core/dispatcher.hpp"
#include "core/log.hpp"
#include "host/menu_gtk.hpp"
#include "host/start_options.hpp"
#include "platform/paths.hpp"
#include "update/updater.hpp"

namespace fs = std::filesystem;

namespace kivo {

namespace {

constexpr std::size_t kContextStack = 8u << 20;  // 8 MiB

[[noreturn]] void fatal(const std::string& message, const std::string& error) {
  std::fprintf(stderr, "%s: %s\n", message.c_str(), error.c_str());
  std::fflush(nullptr);
  std::_Exit(101);
}

// Hands over to the per-user installation when launched from a legacy one.
// Nothing to hand over on this platform yet.
void forward_legacy_install(int argc, char** argv) { platform::run_install_migration(argc, argv); }

struct ContextJob {
  const ContextBuilder* build;
  const AppPaths* paths;
  std::optional<DesktopContext> result;
  std::string error;
};

void* context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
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
  if (rc != 0) fatal("unable to create thread with 8MiB stack", std::strerror(rc));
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

}  // namespace

DesktopContext build_context(const AppPaths& paths) {
  auto built = context::build_context(context::embedded_assets(), page_origins_at_start(paths));
  if (!built) throw std::runtime_error(built.error());
  DesktopContext ctx;
  ctx.windows = built->windows;
  auto& h = ctx.host;
  h.website_data_dir = paths.app_data / "webview";
  h.web_extensions_dir = platform::executable_dir() / "webkit-extensions";
  h.default_icon = built->default_icon.rgba;
  h.default_icon_size = static_cast<int>(built->default_icon.width);
  const context::AssetTable* assets = built->assets;
  std::string policy = built->security.csp;
  h.serve_app = [assets, policy](std::string_view path) {
    auto a = context::serve_asset(*assets, path, policy);
    host::HttpResponse r;
    r.status = a.status;
    r.mime = a.status == 200 ? a.mime : "text/plain";
    r.body = std::move(a.body);
    r.csp = std::move(a.csp);
    return r;
  };
  h.scope = std::make_shared<context::AssetScope>(context::scope_roots(paths));
  h.bundled = assets;
  return ctx;
}

int run_app(int argc, char** argv) {
  return run_app(argc, argv, &build_context,
                 [](App& app, WindowHost& host) { return run_setup_hook(app, host, host::install_app_menu); });
}

int run_app(int argc, char** argv, const ContextBuilder& build, const SetupHook& setup) {
  // The command line: --help prints the options and ends here, before anything is written (the
  // launcher upkeep of the forwarding step included), any window or any thread.
  const host::StartOptions options = host::parse_start_options(argc, argv, std::getenv("KIVO_HARDWARE_ACCELERATION"));
  if (options.help) {
    std::fputs(host::start_usage(argc > 0 && argv[0] ? fs::path(argv[0]).filename().string() : "kivodex").c_str(), stdout);
    std::fflush(nullptr);
    return 0;
  }

  // 1. Forwarding check.
  forward_legacy_install(argc, argv);
  const auto& data_dir = options.data_dir;
  const bool mock_capture = options.mock_capture;
  const std::string& acceleration = options.acceleration;

  // 2-4. Host assembly: the window thread, the application handle, the command tables.
  host::GtkMainThread main_thread;
  AppPaths paths = platform::resolve_paths(data_dir);
  // Every line from here on also goes to the log file in the app data folder.
  log::set_file(log::file_in(paths.app_data));
  for (const auto& a : options.unknown) log::warn("host", "[Host] ignoring the command-line argument \"{}\" (see --help)", a);
  App app(paths, main_thread);
  register_all_commands(app.dispatcher());

  // 5. The application context, on its own thread.
  DesktopContext ctx = build_on_big_stack(build, paths);
  if (mock_capture) {
#ifdef KIVO_DEVELOPMENT_SWITCHES
    log::warn("host", "[Host] stand-in capture devices in place of the microphone (--mock-capture-devices)");
    ctx.host.mock_capture_devices = true;
#else
    log::warn("host", "[Host] --mock-capture-devices is a development switch; this build ignores it");
#endif
  }

  if (auto a = host::parse_acceleration(acceleration)) ctx.host.acceleration = *a;
  else log::warn("host", "[Host] hardware acceleration \"{}\" is not auto, always or never; using auto", acceleration);

  // 6. Run the host.
  if (!host::GtkHost::init_toolkit())
    fatal("error while running the Kivodex application", "cannot open the display");
  int status = 0;
  {
    host::GtkHost host(app, std::move(ctx.host));
    app.set_windows(&host);
    for (auto& w : ctx.windows)
      if (!host.create_window(w)) fatal("error while running the Kivodex application", "cannot create window " + w.label);
    main_thread.post([&] {
      if (auto r = setup(app, host); !r) fatal("Failed to setup app", r.error());
    });
    host.run();
    app.set_windows(nullptr);
  }
  // "Upgrade on exit": a verified package left staged goes in now, for the next start.
  update::install_staged_at_exit(app);
  // Background tasks and threads end with the process.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace kivo
