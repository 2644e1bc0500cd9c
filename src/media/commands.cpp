#include "media/commands.hpp"

#include "media/handlers.hpp"

namespace kivo {

std::vector<CommandDef> media_commands() {
  using namespace media;
  using A = ArgType;
  // A file by its path, under `filePath` or as the single `payload`.
  const ArgList by_path = {{"filePath", A::text, false, "payload"}};
  return {
      {"media_save_file", Kind::async_task, media_save_file,
       ArgList{{"payload",
                A::record,
                true,
                "",
                {{"sourcePath", A::text, false, "source_path"},
                 {"buffer", A::bytes, false},
                 {"filename", A::text},
                 {"fileType", A::text, false, "file_type"}}}},
       TypeSpec{A::text}},
      {"media_remove_file", Kind::window_thread, media_remove_file, by_path, TypeSpec{A::boolean}},
      // The media list: a record of a few fields per item.
      {"media_save_backup", Kind::window_thread, media_save_backup,
       ArgList{{"mediaItems", A::value, true, "", {}, std::size_t(64) << 20}}},
      {"media_load_backup", Kind::window_thread, media_load_backup, ArgList{}},
      {"media_player_list_files", Kind::async_task, media_player_list_files, ArgList{}},
      {"media_player_import_file", Kind::async_task, media_player_import_file,
       ArgList{{"payload",
                A::record,
                true,
                "",
                {{"sourcePath", A::text, false, "source_path"},
                 {"buffer", A::bytes, false},
                 {"filename", A::text, false}}}}},
      {"media_player_delete_file", Kind::async_task, media_player_delete_file, by_path},
      {"media_player_cover_art", Kind::async_task, media_player_cover_art, ArgList{{"payload", A::text, false}},
       TypeSpec{A::text, true}},
  };
}

}  // namespace kivo
