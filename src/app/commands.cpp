#include "app/commands.hpp"

namespace kivo {

void register_all_commands(Dispatcher& d) {
  d.add(core_commands());
}

}  // namespace kivo
