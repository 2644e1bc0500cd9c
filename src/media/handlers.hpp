#pragma once
// The command bodies of the media library and the media player, gathered
// into one table by commands.cpp.
#include "core/dispatcher.hpp"

namespace kivo::media {

// Media library files and the media backup file.
Result<json> media_save_file(Call& c);
Result<json> media_remove_file(Call& c);
Result<json> media_save_backup(Call& c);
Result<json> media_load_backup(Call& c);

// The media player's folder: listing, import, delete, cover art.
Result<json> media_player_list_files(Call& c);
Result<json> media_player_import_file(Call& c);
Result<json> media_player_delete_file(Call& c);
Result<json> media_player_cover_art(Call& c);

}  // namespace kivo::media
