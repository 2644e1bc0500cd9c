#pragma once
// Start-up of the core without windows (kivo-invoke, the test host): folders,
// database and the command tables, in the order the GUI set-up uses.
#include "core/app.hpp"
#include "core/result.hpp"

namespace kivo {

// Registers every command and prepares what commands need. Errors are fatal to the caller.
Result<void> prepare_headless(App& app);

}  // namespace kivo
