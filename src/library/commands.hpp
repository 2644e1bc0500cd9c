#pragma once
// The library's commands: the presentation, slide and bookmark store, the
// song, note and bookmark files, file reading and slide file save.
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

std::vector<CommandDef> library_commands();

}  // namespace kivo
