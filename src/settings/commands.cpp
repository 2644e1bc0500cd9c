/*
 * Lists the settings and font commands for the dispatcher, each row tying a name to the kind of
 * thread or task it runs as, its handler, its arguments and the shape of its reply.
 */
#include "settings/commands.hpp"

namespace kivo {

// Only the web-font download is an async_task; the other handlers are window_thread commands. A
// changed handler reply needs its TypeSpec here changed with it.
std::vector<CommandDef> settings_commands() {
  using namespace settings;
  using A = ArgType;
  // One shape serves both the single record of font_upload and the list items of font_get_custom,
  // so the two replies stay alike.
  const ArgList font = {{"name", A::text}, {"path", A::text}};
  return {
      {"settings_get", Kind::window_thread, settings_get, ArgList{{"key", A::text}}, TypeSpec{A::text, true}},
      {"settings_set", Kind::window_thread, settings_set, ArgList{{"key", A::text}, {"value", A::text}},
       TypeSpec{A::null}},
      {"font_upload", Kind::window_thread, font_upload,
       ArgList{{"filename", A::text}, {"sourcePath", A::text, false}, {"buffer", A::bytes, false}},
       TypeSpec{A::record, false, font}},
      {"font_get_custom", Kind::window_thread, font_get_custom, ArgList{}, TypeSpec{A::list, false, font}},
      {"font_delete", Kind::window_thread, font_delete, ArgList{{"path", A::text}}, TypeSpec{A::null}},
      {"font_download_google_font", Kind::async_task, font_download_google_font, ArgList{{"payload", A::text}},
       TypeSpec{A::record,
                false,
                {{"success", A::boolean},
                 {"fontName", A::text},
                 {"count", A::i32},
                 {"skipped", A::i32},
                 {"error", A::text, false}}}},
      {"font_get_popular_google_fonts", Kind::window_thread, font_get_popular_google_fonts, ArgList{},
       TypeSpec{A::list, false, {{"name", A::text}}}},
  };
}

}  // namespace kivo
