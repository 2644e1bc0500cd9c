#pragma once
// Process entry: forwarding check, host assembly, the application context
// built on its own thread, then the window host until the last window closes.
#include <functional>
#include <vector>

#include "core/app.hpp"
#include "core/result.hpp"
#include "core/window_host.hpp"
#include "host/gtk_host.hpp"

namespace kivo {

// What the desktop host is built from: the start windows in creation order
// and the host's origin, scope and data settings.
struct DesktopContext {
  std::vector<WindowConfig> windows;
  host::HostOptions host;
};

using ContextBuilder = std::function<DesktopContext(const AppPaths&)>;
using SetupHook = std::function<Result<void>(App&, WindowHost&)>;

// The program's own context: the splash and console windows, the embedded
// pages, the asset scope.
DesktopContext build_context(const AppPaths& paths);

// Returns the process exit status (fatal paths exit with 101 themselves).
int run_app(int argc, char** argv);
int run_app(int argc, char** argv, const ContextBuilder& build, const SetupHook& setup);

}  // namespace kivo
