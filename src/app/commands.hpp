#pragma once
// The command tables of every subsystem, assembled into one dispatcher.
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

// Subsystem 1: log, clipboard, version, confirmation dialog, URL opening.
std::vector<CommandDef> core_commands();

// Adds every subsystem's table to the dispatcher.
void register_all_commands(Dispatcher& d);

}  // namespace kivo
