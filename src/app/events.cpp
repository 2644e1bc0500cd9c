#include "app/events.hpp"

#include "bible/records.hpp"
#include "ndi/discovery.hpp"
#include "output/displays.hpp"
#include "output/outputs.hpp"
#include "remote/pairing.hpp"
#include "remote/phone_rows.hpp"

namespace kivo {

namespace {

using A = ArgType;
constexpr Emitter kCore = Emitter::core, kPage = Emitter::page, kBoth = Emitter::both;
const TypeSpec kNothing{A::null, true};
const TypeSpec kAny{A::value};
const TypeSpec kText{A::text};
const TypeSpec kDownloadProgress{A::record, false, {{"downloaded", A::i64}, {"total", A::i64, false}, {"percent", A::f64, false}}};

TypeSpec record(std::vector<ArgSpec> fields) { return TypeSpec{A::record, false, std::move(fields)}; }

// A phone's answer relayed back to it: the list under `key`, and the phone's socket.
TypeSpec answer(const char* key) { return record({{key, A::value}, {"socketId", A::text}}); }

std::vector<EventDef> build() {
  std::vector<EventDef> t = {
      // The console page is up; the set-up hook waits for it.
      {"ready", kPage, kNothing},

      // Output windows and projection.
      {"window_status_update", kCore, output::window_status_type()},
      {"window_display_changed", kCore, output::display_list_type()},
      {"sync_projection_data", kCore, kAny},
      {"sync_bible_data", kCore, kAny},
      {"sync_initial_data_response", kCore, kAny},
      {"sync_request_initial_data", kCore, kAny},
      {"sync_game_state", kCore, kAny},
      {"projection_media_status", kCore, kAny},
      // Heard by the remote server only: the state a full projection message carries.
      {"broadcast-state", kCore, kAny},
      // An output page's step request (and the console's own relay of it).
      {"remote_command", kPage, kAny},
      {"projection_toggle_diagnostics", kPage, record({{"target", A::text}, {"requestId", A::text}})},
      {"drag_drop", kCore, record({{"paths", A::text_list}, {"position", A::record, true, "", {{"x", A::f64}, {"y", A::f64}}}})},

      // Browser tabs.
      {"browser_navigated", kCore,
       record({{"id", A::text}, {"url", A::text}, {"canGoBack", A::boolean}, {"canGoForward", A::boolean}})},
      {"browser_loading", kCore, record({{"id", A::text}, {"isLoading", A::boolean}})},
      {"browser_title", kCore, record({{"id", A::text}, {"title", A::text}})},
      // Heard by the browser panel; no window host reports a tab's icon or a page's new window yet.
      {"browser_favicon", kCore, record({{"id", A::text}, {"favicon", A::text}})},
      {"browser_new_window", kCore, record({{"url", A::text}})},

      // Bibles.
      {"bible_import_progress", kCore, bible::import_progress_type()},
      // The seeding's summary; null after a cloud install.
      {"bible_import_complete", kCore, bible::import_summary_type(true)},
      // The version installed, or "all".
      {"bible_cloud_update", kCore, kText},
      {"bible_download_all_progress", kCore,
       record({{"current", A::i64}, {"total", A::i64}, {"version", A::text}, {"name", A::text}, {"percent", A::f64, false}})},
      // How many versions were installed.
      {"bible_download_all_complete", kCore, TypeSpec{A::i64}},
      {"bibles_download_complete", kCore, record({{"updated", A::boolean}, {"offline", A::boolean, false}})},
      // The offline recognizer's model download.
      // A file download's progress: bytes so far, the size and share when the server says it.
      {"whisper_download_progress", kCore, kDownloadProgress},
      {"bibles_download_progress", kCore, kDownloadProgress},
      {"whisper_download_complete", kCore, record({{"updated", A::boolean}, {"offline", A::boolean, false}})},
      {"kivo_new_bibles_available", kCore, record({{"count", A::i64}, {"total", A::i64}})},

      // A library file that could not be read was renamed beside itself ("bookmarks.json" kept as
      // "….damaged-<time>"), so that nothing writes over it; the console tells the operator.
      {"library_file_set_aside", kCore, record({{"file", A::text}, {"keptAs", A::text}, {"reason", A::text}})},

      // Presentations and sessions.
      {"slide_convert_progress", kCore, record({{"stage", A::text}, {"pct", A::f64}, {"jobId", A::text}})},
      {"session_export_progress", kCore, record({{"done", A::i64}, {"total", A::i64}})},

      // Updates.
      {"kivo_update_available", kCore, kText},
      {"kivo_update_none", kCore, kNothing},
      {"kivo_update_error", kCore, kText},
      {"kivo_update_progress", kCore, kDownloadProgress},
      {"kivo_update_downloaded", kCore, kNothing},

      // NDI.
      {"ndi_output_status", kCore,
       record({{"id", A::text}, {"name", A::text}, {"windowTitle", A::text}, {"live", A::boolean}})},
      {"ndi_sources_updated", kCore, ndi::ndi_source_list_type()},

      // The phone remote: the server's state, and what the phones ask and command.
      {"remote_status_changed", kCore, remote::remote_status_type()},
      {"remote_port_changed", kCore, TypeSpec{A::i64}},
      {"remote_pairing_alert", kCore, record({{"message", A::text}})},
      // Every phone command once more as {type, payload}; no page listens to it.
      {"remote-command", kCore, record({{"type", A::text}, {"payload", A::value}})},
      {"remote_upload_project_media", kCore,
       record({{"url", A::text}, {"type", A::text}, {"title", A::text}, {"localPath", A::text}})},
      {"remote_search_bible_results", kPage, answer("results")},
      {"remote_get_verses_results", kPage, answer("verses")},
      {"remote_get_songs_results", kPage, answer("songs")},
      {"remote_get_notes_results", kPage, answer("notes")},
      {"remote_get_slides_results", kPage, answer("presentations")},
      {"remote_get_presentation_slides_results", kPage,
       record({{"id", A::value}, {"slides", A::value}, {"socketId", A::text}})},
      {"remote_set_available_bibles", kPage, TypeSpec{A::list}},
      {"remote_message_reply", kPage, kAny},
  };
  // What phones ask and command, by the rows the server checks them against:
  // the requests with the asking phone's socket id, the commands as the
  // server emits them (the media transport and the clear and blackout toggles
  // come from the console's own controls too).
  for (const auto& row : remote::phone_requests())
    t.push_back({row.app_event, kCore, remote::phone_request_payload(row), true});
  for (const auto& row : remote::phone_commands())
    t.push_back({"remote_command_" + row.name, row.from_pages ? kBoth : kCore, row.payload, true});
  // The native menu's items (see app/menu.cpp).
  for (const char* name : {"menu_open_tab", "menu_trigger_game"}) t.push_back({name, kCore, kText});
  for (const auto& k : output::kOutputs) t.push_back({output::output_menu_event(k.type), kCore, kNothing});
  for (const char* name : {"menu_file_new", "menu_file_open", "menu_file_save", "menu_file_export",
                           "menu_import_powerpoint", "menu_toggle_voice_mode", "menu_open_voice_settings",
                           "menu_view_active_terminals", "menu_open_settings", "menu_zoom_in", "menu_zoom_out", "menu_reset_zoom",
                           "menu_toggle_fullscreen", "menu_check_updates", "menu_open_about", "menu_quit"})
    t.push_back({name, kCore, kNothing});
  return t;
}

}  // namespace

const std::vector<EventDef>& event_table() {
  static const std::vector<EventDef> table = build();
  return table;
}

}  // namespace kivo
