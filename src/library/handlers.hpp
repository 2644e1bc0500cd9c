#pragma once
// The command bodies of the library, gathered into one table by commands.cpp.
#include "core/dispatcher.hpp"

namespace kivo::library {

// Presentations, slides and bookmarks as (id, data) rows of the main database.
Result<json> presentation_save(Call& c);
Result<json> presentation_read(Call& c);
Result<json> presentation_list(Call& c);
Result<json> presentation_get_all(Call& c);
Result<json> presentation_delete(Call& c);
Result<json> slide_read(Call& c);
Result<json> slide_delete(Call& c);
Result<json> slide_get_all_for(Call& c);
Result<json> slide_save_batch(Call& c);
Result<json> bookmark_save(Call& c);
Result<json> bookmark_read(Call& c);
Result<json> bookmark_list(Call& c);
Result<json> bookmark_get_all(Call& c);
Result<json> bookmark_delete(Call& c);

// Song, note and bookmark files of the library folder, and file reading.
Result<json> song_save_file(Call& c);
Result<json> note_save_file(Call& c);
Result<json> song_read_file(Call& c);
Result<json> song_delete_file(Call& c);
Result<json> song_list_files(Call& c);
Result<json> song_list_stamps(Call& c);
Result<json> song_read_files(Call& c);
Result<json> note_get_file_path(Call& c);
Result<json> bookmarks_save_backup(Call& c);
Result<json> bookmarks_load_backup(Call& c);
Result<json> file_read_buffer(Call& c);
Result<json> slide_save_file(Call& c);

}  // namespace kivo::library
