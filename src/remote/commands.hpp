#pragma once
// The phone remote's commands for the console pages.
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

std::vector<CommandDef> remote_commands();

}  // namespace kivo
