#include "library/commands.hpp"

#include "library/handlers.hpp"

namespace kivo {

std::vector<CommandDef> library_commands() {
  using namespace library;
  using A = ArgType;
  const TypeSpec none{A::null}, text{A::text}, maybe_text{A::text, true}, names{A::text_list};
  const ArgList id = {{"filename", A::text}};
  const ArgList record = {{"filename", A::text}, {"content", A::text}};
  // A library text file: its name and its text.
  const ArgList text_file = {{"payload", A::record, true, "", {{"filename", A::text}, {"content", A::text}}}};
  // A song file's name, under `filename` or as the single `payload`.
  const ArgList song_file = {{"filename", A::text, false, "payload"}};
  const TypeSpec done{A::record, false, {{"success", A::boolean}}};
  return {
      {"presentation_save", Kind::window_thread, presentation_save, record, none},
      {"presentation_read", Kind::window_thread, presentation_read, id, maybe_text},
      {"presentation_list", Kind::window_thread, presentation_list, ArgList{}, names},
      {"presentation_get_all", Kind::window_thread, presentation_get_all, ArgList{}, names},
      {"presentation_delete", Kind::window_thread, presentation_delete, id, none},
      {"slide_read", Kind::window_thread, slide_read, id, maybe_text},
      {"slide_delete", Kind::window_thread, slide_delete, id, none},
      {"slide_get_all_for", Kind::window_thread, slide_get_all_for, ArgList{{"presentationId", A::text}}, names},
      // A long batch runs on a worker with a connection of its own.
      {"slide_save_batch", Kind::async_task, slide_save_batch, ArgList{{"items", A::value}}, none},
      {"bookmark_save", Kind::window_thread, bookmark_save, record, none},
      {"bookmark_read", Kind::window_thread, bookmark_read, id, maybe_text},
      {"bookmark_list", Kind::window_thread, bookmark_list, ArgList{}, names},
      {"bookmark_get_all", Kind::window_thread, bookmark_get_all, ArgList{}, names},
      {"bookmark_delete", Kind::window_thread, bookmark_delete, id, none},
      {"song_save_file", Kind::window_thread, song_save_file, text_file, done},
      {"note_save_file", Kind::window_thread, note_save_file, text_file, text},
      {"song_read_file", Kind::window_thread, song_read_file, song_file, maybe_text},
      {"song_delete_file", Kind::window_thread, song_delete_file, song_file, done},
      {"song_list_files", Kind::window_thread, song_list_files, ArgList{}, names},
      // The library sync: stamps first, then the texts of the files that changed, off the window thread.
      {"song_list_stamps", Kind::async_task, song_list_stamps, ArgList{},
       TypeSpec{A::list, false, {{"name", A::text}, {"stamp", A::text}}}},
      // Each file's text (null once it is gone), or why it could not be read.
      {"song_read_files", Kind::async_task, song_read_files, ArgList{{"names", A::text_list}},
       TypeSpec{A::list, false, {{"name", A::text}, {"text", A::text, false}, {"error", A::text, false}}}},
      {"note_get_file_path", Kind::window_thread, note_get_file_path,
       ArgList{{"payload", A::record, true, "", {{"filename", A::text}}}}, text},
      {"bookmarks_save_backup", Kind::window_thread, bookmarks_save_backup,
       ArgList{{.key = "bookmarks", .type = A::value, .as_text = true, .bounded_as_built = true}}, TypeSpec{A::boolean}},
      {"bookmarks_load_backup", Kind::window_thread, bookmarks_load_backup, ArgList{}},
      {"file_read_buffer", Kind::window_thread, file_read_buffer, ArgList{{"filePath", A::text}}, TypeSpec{A::bytes}},
      {"slide_save_file", Kind::async_task, slide_save_file,
       ArgList{{"payload",
                A::record,
                true,
                "",
                {{"filename", A::text},
                 {"source_path", A::text, false, "sourcePath"},
                 // Decoded straight from the message's text into the file's bytes.
                 {.key = "buffer", .type = A::bytes, .required = false, .as_text = true}}}},
       text},
  };
}

}  // namespace kivo
