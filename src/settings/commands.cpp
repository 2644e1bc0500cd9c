#include "settings/commands.hpp"

namespace kivo {

std::vector<CommandDef> settings_commands() {
  using namespace settings;
  using A = ArgType;
  return {
      {"settings_get", Kind::window_thread, settings_get, ArgList{{"key", A::text}}, TypeSpec{A::text, true}},
      {"settings_set", Kind::window_thread, settings_set, ArgList{{"key", A::text}, {"value", A::text}},
       TypeSpec{A::null}},
      {"font_upload", Kind::window_thread, font_upload,
       ArgList{{"filename", A::text}, {"sourcePath", A::text, false}, {"buffer", A::bytes, false}}},
      {"font_get_custom", Kind::window_thread, font_get_custom, ArgList{}},
      {"font_delete", Kind::window_thread, font_delete, ArgList{{"path", A::text}}},
      {"font_download_google_font", Kind::async_task, font_download_google_font, ArgList{{"payload", A::text}}},
      {"font_get_popular_google_fonts", Kind::window_thread, font_get_popular_google_fonts, ArgList{}},
  };
}

}  // namespace kivo
