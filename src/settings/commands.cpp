#include "settings/commands.hpp"

namespace kivo {

std::vector<CommandDef> settings_commands() {
  using namespace settings;
  return {
      {"settings_get", Kind::window_thread, settings_get},
      {"settings_set", Kind::window_thread, settings_set},
      {"font_upload", Kind::window_thread, font_upload},
      {"font_get_custom", Kind::window_thread, font_get_custom},
      {"font_delete", Kind::window_thread, font_delete},
      {"font_download_google_font", Kind::async_task, font_download_google_font},
      {"font_get_popular_google_fonts", Kind::window_thread, font_get_popular_google_fonts},
  };
}

}  // namespace kivo
