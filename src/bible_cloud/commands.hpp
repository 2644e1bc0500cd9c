#pragma once
// The command table of the cloud Bible module: the catalogue, installs from it,
// uninstall and the first-run Bible pack.
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

std::vector<CommandDef> bible_cloud_commands();

}  // namespace kivo
