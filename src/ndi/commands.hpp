#pragma once
// The NDI commands: runtime check, start and stop of the NDI outputs, and the
// discovery of NDI sources on the network.
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

std::vector<CommandDef> ndi_commands();

}  // namespace kivo
