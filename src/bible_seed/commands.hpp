#pragma once
// The command table of the Bible seed module: the installed-assets status.
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

std::vector<CommandDef> bible_seed_commands();

}  // namespace kivo
