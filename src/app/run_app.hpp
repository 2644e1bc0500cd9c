#pragma once

namespace kivo {

// Process entry: forwarding check, context, host, set-up hook, event loop.
// Returns the process exit status.
int run_app(int argc, char** argv);

}  // namespace kivo
