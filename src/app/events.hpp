#pragma once
// The one table of application events that cross between the pages and the
// core (see core/event_table.hpp). `kivo-invoke --commands` prints it beside
// the command table, and the pages' event constants are generated from it.
#include <vector>

#include "core/event_table.hpp"

namespace kivo {

const std::vector<EventDef>& event_table();

}  // namespace kivo
