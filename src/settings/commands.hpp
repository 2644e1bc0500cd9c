#pragma once
// The command table of the settings module: the settings store, custom font
// files and the web-font download. The handlers live beside what they serve
// (settings_store.cpp, font_commands.cpp, web_fonts.cpp).
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

std::vector<CommandDef> settings_commands();

namespace settings {
Result<json> settings_get(Call& c);
Result<json> settings_set(Call& c);
Result<json> font_upload(Call& c);
Result<json> font_get_custom(Call& c);
Result<json> font_delete(Call& c);
Result<json> font_download_google_font(Call& c);
Result<json> font_get_popular_google_fonts(Call& c);
}  // namespace settings

}  // namespace kivo
