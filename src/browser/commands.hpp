#pragma once
// The browser tabs' commands: native web-view windows laid over the console's
// browser panel (create, show, resize, hide, destroy) and their navigation
// (load, reload, back, forward, address). Each tab reports its navigations,
// loads and titles as app-wide events.
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

std::vector<CommandDef> browser_commands();

}  // namespace kivo
