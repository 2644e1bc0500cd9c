/*
 * Builds the dispatcher's full command list and holds the handlers of the core commands. Short
 * handlers return their result directly, while those that wait for the operator or the desktop
 * take a Responder and answer through it later. Paths chosen in a file dialog are recorded by
 * remember_picked_path before the page hears of them, and file_read_text relies on that record to
 * decide what it may read.
 */
#include "app/commands.hpp"
#include "app/start_notices.hpp"

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "bible/commands.hpp"
#include "bible_cloud/install.hpp"
#include "bible_seed/assets_status.hpp"
#include "context/scope.hpp"
#include "core/app.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "core/window_calls.hpp"
#include "platform/confine.hpp"
#include "platform/picked_paths.hpp"
#include "core/url_policy.hpp"
#include "core/version.hpp"
#include "core/window_host.hpp"
#include "remote/commands.hpp"
#include "bible_cloud/commands.hpp"
#include "bible_seed/commands.hpp"
#include "settings/commands.hpp"
#include "output/commands.hpp"
#include "browser/commands.hpp"
#include "session/commands.hpp"
#include "library/commands.hpp"
#include "library/file_rules.hpp"
#include "media/commands.hpp"
#include "office/commands.hpp"
#include "update/commands.hpp"
#include "ndi/commands.hpp"
#include "whisper/commands.hpp"
#include "keys/commands.hpp"
#include "ai/commands.hpp"

namespace kivo {

void register_all_commands(Dispatcher& d) {
  d.add(core_commands());
  d.add(settings_commands());
  d.add(bible_commands());
  d.add(bible_cloud_commands());
  d.add(bible_seed_commands());
  d.add(remote_commands());
  d.add(output_commands());
  d.add(browser_commands());
  d.add(session_commands());
  d.add(library_commands());
  d.add(media_commands());
  d.add(office_commands());
  d.add(update_commands());
  d.add(ndi_commands());
  d.add(model_folder_commands());
  d.add(start_notice_commands());
  d.add(whisper_commands());
  d.add(keys_commands());
  d.add(ai_commands());
}

void remember_picked_path(App& app, const std::filesystem::path& path, bool save_dialog) {
  if (save_dialog) picked_paths(app).add_save_target(path);
  else picked_paths(app).add(path);
  // The asset scope is optional state: where none is managed, the path is still recorded in the
  // picked-paths registry above.
  if (auto scope = app.try_state<context::AssetScope>()) {
    std::error_code ec;
    // A save target that does not exist yet is not a directory, so it is allowed as a file; the
    // error code keeps a failed lookup from throwing.
    if (std::filesystem::is_directory(path, ec)) scope->allow_picked_folder(path);
    else scope->allow_picked_file(path);
  }
}

namespace {

using A = ArgType;

Result<json> logger_log(Call& c) {
  auto level = log::parse_level(c.text("level"));
  std::string message = c.text("message");
  auto data = c.opt_value("data");
  (void)c.opt_value("timestamp");  // accepted; the log stamps its own time
  if (data) {
    // Page messages are depth-checked when parsed; a value built natively is checked here.
    message += " | Data: ";
    // A value nested too deeply is replaced by a note, so the message itself still reaches the
    // log.
    message += json_deeper_than(*data) ? std::string("(nested too deeply to log)") : json_text(*data);
  }
  log::write(level, "commands", message);
  return json(nullptr);
}

Result<json> get_app_version(Call&) { return json(std::string(kAppVersion)); }


Result<json> clipboard_read_text(Call& c) {
  auto text = windows_of(c).clipboard_read_text();
  if (!text) return fail(text.error());
  return json(std::move(*text));
}

Result<json> clipboard_write_text(Call& c) {
  std::string text = c.text("text");
  if (auto r = windows_of(c).clipboard_write_text(text); !r) return fail(r.error());
  return json(nullptr);
}

// Turns a JSON Responder into a callback for a typed result: a value is moved into JSON, and an
// error is passed on as a failure. The callback keeps its own copy of the responder, since it may
// run after the command's handler has returned.
template <class T>
std::function<void(Result<T>)> answer_with(Responder r) {
  return [r](Result<T> v) {
    if (v) r(json(std::move(*v)));
    else r(fail(v.error()));
  };
}

void dialog_confirm(Call& c, Responder r) {
  ConfirmRequest req;
  // A field the page left out keeps the default that ConfirmRequest gives it.
  if (auto v = c.opt_text("title")) req.title = *v;
  if (auto v = c.opt_text("message")) req.message = *v;
  if (auto v = c.opt_text("confirmText")) req.confirm_text = *v;
  if (auto v = c.opt_text("cancelText")) req.cancel_text = *v;
  (void)c.opt_bool("destructive");  // read for its type; the dialog looks the same
  windows_of(c).confirm(req, answer_with<bool>(std::move(r)));
}

void shell_open_url(Call& c, Responder r) {
  std::string url = c.text("url");
  // The address is checked before the host is asked for anything, and a refusal goes out through
  // the same responder as a normal answer.
  if (auto ok = check_openable_url(url); !ok) return r(fail(ok.error()));
  windows_of(c).open_url(url, [r](Result<void> done) {
    if (done) r(json(nullptr));
    else r(fail(done.error()));
  });
}

FileDialogRequest file_dialog_request(Call& c, bool save) {
  FileDialogRequest req;
  req.window = c.window();
  req.save = save;
  req.title = c.opt_text("title").value_or(save ? "Save" : "Open");
  req.directory = c.opt_bool("directory").value_or(false);
  // A save dialog has one target, so "multiple" is ignored there: save with multiple true still
  // gives false, and the page gets a single path or null, not a list.
  req.multiple = !save && c.opt_bool("multiple").value_or(false);
  req.default_path = c.opt_text("defaultPath");
  if (auto filters = c.opt_records("filters")) {
    for (auto& f : *filters) {
      FileFilter filter;
      // A filter without a name is shown as "Files"; its extensions are required by the argument
      // list.
      filter.name = f.opt_text("name").value_or("Files");
      filter.extensions = f.text_list("extensions");
      req.filters.push_back(std::move(filter));
    }
  }
  return req;
}

// The picks of an open or save dialog: a list when several may be chosen,
// else the one path, or null when the operator cancelled.
void file_dialog(Call& c, Responder r, bool save) {
  auto req = file_dialog_request(c, save);
  // The callback can run after this call is over, so it captures the app's address and the few
  // values it needs, not the Call itself.
  App* app = &c.app();
  bool multiple = req.multiple;
  windows_of(c).file_dialog(req, [app, multiple, save, r](Result<std::vector<std::string>> picks) {
    if (!picks) return r(fail(picks.error()));
    json list = json::array();
    for (auto& p : *picks) {
      // Recorded before the answer is sent, so a page that uses the path at once in another
      // command finds it already accepted.
      remember_picked_path(*app, p, save);
      list.push_back(p);
    }
    // The shape depends on what was asked, not on the number of picks: with multiple, one pick
    // gives a list of one and no pick an empty list; without it, no pick gives null.
    if (multiple) r(std::move(list));
    else r(list.empty() ? json(nullptr) : list[0]);
  });
}

const ArgList kFileDialogArgs = {{"title", A::text, false},
                                 {"directory", A::boolean, false},
                                 {"multiple", A::boolean, false},
                                 {"defaultPath", A::text, false},
                                 {"filters", A::list, false, "", {{"name", A::text, false}, {"extensions", A::text_list}}}};
// The text of a file the operator dropped on a window or chose in a dialog
// (the editors' readTextFile); any other path is refused. Bytes that are not
// UTF-8 come back replaced.
constexpr std::uintmax_t kMaxTextFile = 8u << 20;

Result<json> file_read_text(Call& c) {
  std::filesystem::path path = c.text("filePath");
  // This test comes before any look at the disk, so a refused path gets the same answer whether or
  // not the file exists.
  if (path.empty() || !picked_paths(c.app()).allows(path))
    return fail("Refusing to read " + library::lossy_utf8(path.string()) + ": it was not dropped or chosen in a file dialog");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return fail("File not found");
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail(ec.message());
  // The limit is 8 << 20 = 8388608 bytes, and a file of exactly that size passes; shifting back by
  // 20 gives the 8 shown in the message.
  if (size > kMaxTextFile) return fail(fmt::format("The file is too large to read as text ({} MB at most)", kMaxTextFile >> 20));
  // The limit is passed again because the file may have grown since its size was taken.
  auto text = platform::read_regular_file(path, kMaxTextFile);
  if (!text) return fail(text.error());
  return library::lossy_utf8(*text);
}

}  // namespace

// Rows made with deferred_command answer through a Responder; the others return their result from
// the handler. Both dialog rows share one argument list, so a save call may also send "directory"
// and "multiple" and has their types checked.
std::vector<CommandDef> core_commands() {
  const TypeSpec none{A::null}, text{A::text};
  return {
      // A log line: its words and a little data.
      {"logger_log", Kind::window_thread, logger_log,
       ArgList{{"level", A::text, true, "", {}, 64},
               {"message", A::text, true, "", {}, 64u << 10},
               {"data", A::value, false, "", {}, 256u << 10},
               {"timestamp", A::value, false, "", {}, 1024}},
       none},
      {"kivo_get_app_version", Kind::window_thread, get_app_version, ArgList{}, text},
      {"clipboard_read_text", Kind::window_thread, clipboard_read_text, ArgList{}, text},
      {"clipboard_write_text", Kind::window_thread, clipboard_write_text, ArgList{{"text", A::text}}, none},
      deferred_command("dialog_confirm", dialog_confirm,
                       ArgList{{"title", A::text, false},
                               {"message", A::text, false},
                               {"confirmText", A::text, false},
                               {"cancelText", A::text, false},
                               {"destructive", A::boolean, false}},
                       TypeSpec{A::boolean}),
      deferred_command("shell_open_url", shell_open_url, ArgList{{"url", A::text}}, none),
      {"file_read_text", Kind::window_thread, file_read_text, ArgList{{"filePath", A::text}}, text},
      // The host's file dialogs, called through the page script's dialog.open and dialog.save.
      deferred_command("plugin:dialog|open", [](Call& c, Responder r) { file_dialog(c, std::move(r), false); },
                       kFileDialogArgs),
      deferred_command("plugin:dialog|save", [](Call& c, Responder r) { file_dialog(c, std::move(r), true); },
                       kFileDialogArgs),
  };
}

}  // namespace kivo
