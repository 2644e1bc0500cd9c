#include "app/commands.hpp"
#include "bible/commands.hpp"
#include "bible_cloud/install.hpp"
#include "bible_seed/assets_status.hpp"
#include "remote/commands.hpp"
#include "bible_cloud/commands.hpp"
#include "bible_seed/commands.hpp"
#include "settings/commands.hpp"
#include "output/commands.hpp"
#include "session/commands.hpp"
#include "library/commands.hpp"
#include "media/commands.hpp"

namespace kivo {

void register_all_commands(Dispatcher& d) {
  d.add(core_commands());
  d.add(settings_commands());
  d.add(bible_commands());
  d.add(bible_cloud_commands());
  d.add(bible_seed_commands());
  d.add(remote_commands());
  d.add(output_commands());
  d.add(session_commands());
  d.add(library_commands());
  d.add(media_commands());
}

}  // namespace kivo
