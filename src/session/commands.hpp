#pragma once
// Session packages: staging folders for the pages' dumps, export, import and
// the automatic backup's path.
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

std::vector<CommandDef> session_commands();

}  // namespace kivo
