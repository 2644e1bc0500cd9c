#pragma once
// The offline recognizer's commands: its status, one transcription, and the
// model download.
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

std::vector<CommandDef> whisper_commands();

}  // namespace kivo
