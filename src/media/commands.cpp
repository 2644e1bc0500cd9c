/*
 * Builds the table that ties each media command name to its handler, the kind it runs as, the
 * arguments it takes and, for all but media_load_backup, the shape of its result.
 */
#include "media/commands.hpp"

#include "media/handlers.hpp"

namespace kivo {

// by_path and outcome are each copied into two rows, so editing one changes both commands: by_path
// serves media_remove_file and media_player_delete_file, outcome serves media_player_import_file
// and media_player_delete_file.
std::vector<CommandDef> media_commands() {
  using namespace media;
  using A = ArgType;
  // A file by its path, under `filePath` or as the single `payload`.
  const ArgList by_path = {{"filePath", A::text, false, "payload"}};
  // A media player file's outcome: its path once placed, or why not.
  const TypeSpec outcome{A::record, false, {{"success", A::boolean}, {"path", A::text, false}, {"error", A::text, false}}};
  // Rows are positional: name, kind, handler, arguments, result. Library removal and the two
  // backup commands are window_thread, the others async_task. The two payload records look alike
  // but differ: filename is marked false for the import and left at its default for
  // media_save_file. The 64 << 20 on mediaItems comes to 67108864.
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
       ArgList{{"mediaItems", A::value, true, "", {}, std::size_t(64) << 20}}, TypeSpec{A::boolean}},
      {"media_load_backup", Kind::window_thread, media_load_backup, ArgList{}},
      {"media_player_list_files", Kind::async_task, media_player_list_files, ArgList{},
       TypeSpec{A::list,
                false,
                {{"name", A::text}, {"path", A::text}, {"type", A::text}, {"size", A::i64}, {"mtime", A::f64}}}},
      {"media_player_import_file", Kind::async_task, media_player_import_file,
       ArgList{{"payload",
                A::record,
                true,
                "",
                {{"sourcePath", A::text, false, "source_path"},
                 {"buffer", A::bytes, false},
                 {"filename", A::text, false}}}},
       outcome},
      {"media_player_delete_file", Kind::async_task, media_player_delete_file, by_path, outcome},
      {"media_player_cover_art", Kind::async_task, media_player_cover_art, ArgList{{"payload", A::text, false}},
       TypeSpec{A::text, true}},
  };
}

}  // namespace kivo
