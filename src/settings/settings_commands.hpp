#pragma once
// Commands of the settings store, custom font files and web-font download.
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

// settings_get/set, font_upload/get_custom/delete, font_get_popular_google_fonts,
// font_download_google_font.
std::vector<CommandDef> settings_commands();

namespace settings {
std::vector<CommandDef> store_commands();
std::vector<CommandDef> font_commands();
std::vector<CommandDef> web_font_commands();
}  // namespace settings

}  // namespace kivo
