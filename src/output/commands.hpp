#pragma once
// The output windows' commands: opening, re-seating, controlling and closing
// the audience, stage and lower-third windows, the monitor list, zoom, the
// console's focus, the calling window's full screen and pin, and the relays
// that carry the console's live state to the outputs.
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

std::vector<CommandDef> output_commands();

}  // namespace kivo
