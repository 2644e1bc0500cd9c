#pragma once
// The media library's and media player's commands.
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

std::vector<CommandDef> media_commands();

}  // namespace kivo
