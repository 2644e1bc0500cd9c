#include "app/commands.hpp"
#include "bible/commands.hpp"
#include "bible_cloud/commands.hpp"
#include "bible_seed/commands.hpp"
#include "settings/commands.hpp"

namespace kivo {

void register_all_commands(Dispatcher& d) {
  d.add(core_commands());
  d.add(settings_commands());
  d.add(bible_commands());
  d.add(bible_cloud_commands());
  d.add(bible_seed_commands());
}

}  // namespace kivo
