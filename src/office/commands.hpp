#pragma once
// Office presentation conversion: the converter check, the conversion to PDF
// and the removal of a converted PDF.
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

std::vector<CommandDef> office_commands();

}  // namespace kivo
