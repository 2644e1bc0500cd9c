#pragma once
// The AI commands: chat and image requests, the page AI client's requests
// sent on with the stored key, cancelling one in flight, and the AssemblyAI
// streaming token.
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

std::vector<CommandDef> ai_commands();

}  // namespace kivo
