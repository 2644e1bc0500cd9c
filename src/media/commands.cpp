#include "media/commands.hpp"

#include "media/handlers.hpp"

namespace kivo {

std::vector<CommandDef> media_commands() {
  using namespace media;
  return {
      {"media_save_file", Kind::async_task, media_save_file},
      {"media_remove_file", Kind::window_thread, media_remove_file},
      {"media_save_backup", Kind::window_thread, media_save_backup},
      {"media_load_backup", Kind::window_thread, media_load_backup},
      {"media_player_list_files", Kind::async_task, media_player_list_files},
      {"media_player_import_file", Kind::async_task, media_player_import_file},
      {"media_player_delete_file", Kind::async_task, media_player_delete_file},
      {"media_player_cover_art", Kind::async_task, media_player_cover_art},
  };
}

}  // namespace kivo
