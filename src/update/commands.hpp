/*
 * Declares the function that returns the update command definitions.
 */
#pragma once
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {
std::vector<CommandDef> update_commands();
}
