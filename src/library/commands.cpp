#include "library/commands.hpp"

#include "library/handlers.hpp"

namespace kivo {

std::vector<CommandDef> library_commands() {
  using namespace library;
  return {
      {"presentation_save", Kind::window_thread, presentation_save},
      {"presentation_read", Kind::window_thread, presentation_read},
      {"presentation_list", Kind::window_thread, presentation_list},
      {"presentation_get_all", Kind::window_thread, presentation_get_all},
      {"presentation_delete", Kind::window_thread, presentation_delete},
      {"slide_read", Kind::window_thread, slide_read},
      {"slide_delete", Kind::window_thread, slide_delete},
      {"slide_get_all_for", Kind::window_thread, slide_get_all_for},
      // A long batch runs on a worker with a connection of its own.
      {"slide_save_batch", Kind::async_task, slide_save_batch},
      {"bookmark_save", Kind::window_thread, bookmark_save},
      {"bookmark_read", Kind::window_thread, bookmark_read},
      {"bookmark_list", Kind::window_thread, bookmark_list},
      {"bookmark_get_all", Kind::window_thread, bookmark_get_all},
      {"bookmark_delete", Kind::window_thread, bookmark_delete},
      {"song_save_file", Kind::window_thread, song_save_file},
      {"note_save_file", Kind::window_thread, note_save_file},
      {"song_read_file", Kind::window_thread, song_read_file},
      {"song_delete_file", Kind::window_thread, song_delete_file},
      {"song_list_files", Kind::window_thread, song_list_files},
      // The library sync: stamps first, then the texts of the files that changed, off the window thread.
      {"song_list_stamps", Kind::async_task, song_list_stamps, ArgList{}},
      {"song_read_files", Kind::async_task, song_read_files, ArgList{{"names", ArgType::text_list}}},
      {"note_get_file_path", Kind::window_thread, note_get_file_path},
      {"bookmarks_save_backup", Kind::window_thread, bookmarks_save_backup},
      {"bookmarks_load_backup", Kind::window_thread, bookmarks_load_backup},
      {"file_read_buffer", Kind::window_thread, file_read_buffer},
      {"slide_save_file", Kind::async_task, slide_save_file},
  };
}

}  // namespace kivo
