#pragma once
// The key store's commands: which keys are set, storing and clearing one, and
// handing the Deepgram key to the speech provider when it connects.
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

std::vector<CommandDef> keys_commands();

}  // namespace kivo
