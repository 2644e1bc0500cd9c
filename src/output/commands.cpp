#include "output/commands.hpp"

#include <map>

#include "core/app.hpp"
#include "core/clock.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "core/window_calls.hpp"
#include "core/window_host.hpp"
#include "output/displays.hpp"
#include "output/outputs.hpp"

namespace kivo {
namespace {

using namespace std::chrono_literals;
using output::kConsoleLabel;

constexpr const char* kModule = "window_cmds";
constexpr double kZoomMin = 0.25, kZoomMax = 5.0;

std::string expected_types(bool with_all) {
  std::string s;
  for (const auto& k : output::kOutputs) s += (s.empty() ? "`" : ", `") + std::string(k.type) + "`";
  return with_all ? s + " or `all`" : s;
}

// The output type under `outputType` (the audience projection's when absent
// or null); only the table's output types are taken (and "all" where with_all).
std::string output_type_arg(Call& c, bool with_all = false) {
  auto type = c.opt_text("outputType");
  if (!type) return std::string(output::audience_output().type);
  if (output::find_output(*type) || (with_all && *type == "all")) return *type;
  throw ArgError("invalid args `outputType` for command `" + c.command() + "`: invalid value: " +
                 describe_json(json(*type)) + ", expected one of " + expected_types(with_all));
}

std::string not_open(const std::string& label) { return "The window " + label + " is not open."; }

// ---------------------------------------------------------------- output windows

void watch_output_window(App& app, WindowHost& host, const std::string& label, const std::string& type) {
  App* a = &app;
  host.on_destroyed(label, [a, type] {
    output::open_outputs(*a).remove(type);
    // After the work in hand (a close request broadcasts first).
    a->post([a] { output::broadcast_window_status(*a); });
  });
}

Result<json> window_open_projection(Call& c) {
  auto monitor_id = c.opt_text("monitorId");
  std::string type = output_type_arg(c);
  WindowHost& host = windows_of(c);
  App& app = c.app();
  const output::OutputKind& kind = *output::find_output(type);
  const std::string label = output::output_label(type);

  return on_window_thread(c, [&]() -> Result<json> {
    auto target = output::choose_monitor(output::read_monitors(host), monitor_id);
    if (host.exists(label)) {
      // Re-seat the open window.
      if (target) {
        host.set_fullscreen(label, false);
        host.set_bounds(label, target->geometry);
        host.set_fullscreen(label, true);
      }
      host.set_always_on_top(label, true);
      host.show(label);
    } else {
      WindowConfig w;
      w.label = label;
      w.url = output::output_page_address(type);
      w.title = std::string(kind.title);
      w.visible = false;
      w.focus = false;
      w.transparent = kind.transparent;
      // The outputs share one web process, kept apart from the console's.
      w.process_group = std::string(output::kOutputProcessGroup);
      if (target) {
        Rect l = output::to_logical(target->geometry, target->scale);
        w.x = l.x;
        w.y = l.y;
        w.width = l.width;
        w.height = l.height;
        w.monitor = target->index;
      }
      if (!host.create_window(w)) return fail("Failed to create the output window " + label + ".");
      if (target) {
        host.set_position(label, target->geometry.x, target->geometry.y);
        if (kind.transparent) host.set_bounds(label, target->geometry);
      }
      host.set_fullscreen(label, true);
      host.set_always_on_top(label, true);
      host.show(label);
      watch_output_window(app, host, label, type);
    }
    if (host.exists(kConsoleLabel)) host.focus(kConsoleLabel);
    output::open_outputs(app).add(type);
    output::broadcast_window_status(app);
    return json(nullptr);
  });
}

Result<json> window_close_projection(Call& c) {
  std::string type = output_type_arg(c, true);
  WindowHost& host = windows_of(c);
  App& app = c.app();
  std::vector<std::string> types;
  if (type == "all")
    for (const auto& k : output::kOutputs) types.emplace_back(k.type);
  else types.push_back(type);
  on_window_thread(c, [&] {
    for (const auto& t : types) {
      std::string label = output::output_label(t);
      if (host.exists(label)) host.close(label);
      output::open_outputs(app).remove(t);
    }
    output::broadcast_window_status(app);
  });
  return json(nullptr);
}

using Control = std::function<Result<void>(App&, WindowHost&, const std::string& label)>;

Result<void> emit_everywhere(App& app, const char* event) {
  try {
    app.events().emit(event, nullptr);
  } catch (const std::exception&) {
    log::dropped("output", std::string("[Output] Emitting ") + event, log::Level::debug);
  }
  return {};
}

const std::map<std::string, Control, std::less<>>& controls() {
  static const std::map<std::string, Control, std::less<>> table = {
      {"minimize", [](App&, WindowHost& h, const std::string& l) -> Result<void> { h.minimize(l); return {}; }},
      {"enter-fullscreen", [](App&, WindowHost& h, const std::string& l) -> Result<void> { h.set_fullscreen(l, true); return {}; }},
      {"exit-fullscreen", [](App&, WindowHost& h, const std::string& l) -> Result<void> { h.set_fullscreen(l, false); return {}; }},
      {"toggle-fullscreen",
       [](App&, WindowHost& h, const std::string& l) -> Result<void> {
         auto on = h.is_fullscreen(l);
         if (!on) return fail("Cannot read whether " + l + " is full screen.");
         h.set_fullscreen(l, !*on);
         return {};
       }},
      // Heard once by every page, the console included: the console acts on
      // them as on the phone's clear and blackout and the outputs follow.
      {"toggle-clear", [](App& a, WindowHost&, const std::string&) { return emit_everywhere(a, "remote_command_toggle_clear"); }},
      {"toggle-blackout", [](App& a, WindowHost&, const std::string&) { return emit_everywhere(a, "remote_command_toggle_blackout"); }},
  };
  return table;
}

Result<json> window_control_projection(Call& c) {
  std::string command = c.text("command");
  std::string type = output_type_arg(c);
  WindowHost& host = windows_of(c);
  App& app = c.app();
  std::string label = output::output_label(type);
  return on_window_thread(c, [&]() -> Result<json> {
    if (!host.exists(label)) return json(nullptr);
    auto it = controls().find(command);
    if (it == controls().end()) {
      log::warn(kModule, "[window] Unknown projection control: {}", command);
      return json(nullptr);
    }
    if (auto r = it->second(app, host, label); !r) return fail(r.error());
    return json(nullptr);
  });
}

// ---------------------------------------------------------------- the console and the calling window

Result<json> window_focus_dashboard(Call& c) {
  WindowHost& host = windows_of(c);
  App& app = c.app();
  on_window_thread(c, [&] {
    std::string target = kConsoleLabel;
    if (!host.exists(target)) {
      auto all = host.labels();
      if (all.empty()) return;
      target = all.front();
    }
    host.show(target);
    host.focus(target);
    host.set_always_on_top(target, true);
    // Pinned only long enough to come above the full-screen outputs.
    App* a = &app;
    WindowHost* h = &host;
    app.runtime().after(Clock::scaled(500ms), [a, h, target] {
      a->post([a, h, target] {
        if (a->windows() == h && h->exists(target)) h->set_always_on_top(target, false);
      });
    });
  });
  return json(nullptr);
}

Result<json> window_toggle_fullscreen(Call& c) {
  WindowHost& host = windows_of(c);
  std::string label = c.window();
  return on_window_thread(c, [&]() -> Result<json> {
    auto on = host.is_fullscreen(label);
    if (!on) return fail(not_open(label));
    host.set_fullscreen(label, !*on);
    return json(nullptr);
  });
}

Result<json> window_set_always_on_top(Call& c) {
  bool enabled = c.boolean("enabled");
  WindowHost& host = windows_of(c);
  std::string label = c.window();
  return on_window_thread(c, [&]() -> Result<json> {
    if (!host.exists(label)) return fail(not_open(label));
    host.set_always_on_top(label, enabled);
    // Pinning also makes the window full screen; releasing it leaves full screen.
    host.set_fullscreen(label, enabled);
    return json(nullptr);
  });
}

Result<json> set_zoom_of_caller(Call& c, double factor) {
  WindowHost& host = windows_of(c);
  if (!host.exists(c.window())) return fail(not_open(c.window()));
  host.set_zoom(c.window(), factor);
  return json(nullptr);
}

Result<json> window_set_zoom(Call& c) {
  double factor = c.f64("zoomFactor");
  if (!(factor >= kZoomMin && factor <= kZoomMax))
    throw ArgError("invalid args `zoomFactor` for command `" + c.command() + "`: invalid value: " +
                   describe_json(c.args()["zoomFactor"]) + ", expected a zoom factor from 0.25 to 5");
  return set_zoom_of_caller(c, factor);
}

Result<json> window_reset_zoom(Call& c) { return set_zoom_of_caller(c, 1.0); }

// ---------------------------------------------------------------- monitors and status

Result<json> display_get_all(Call& c) { return output::display_list(output::read_monitors(windows_of(c))); }

// The status goes to every page as the event and back to the caller as the reply: a page that has
// just (re)loaded takes the reply, since an event can overtake its own listen's confirmation.
Result<json> window_request_status(Call& c) { return output::broadcast_window_status(c.app()); }

// ---------------------------------------------------------------- relays

void emit_app_wide(App& app, std::string_view event, const json& value) {
  try {
    app.events().emit(event, value);
  } catch (const std::exception&) {
    log::dropped("output", fmt::format("[Output] Emitting {}", event), log::Level::debug);
  }
}

// A full state ({data: {type: "SYNC", payload}}) also goes to the phone server.
void hand_off_full_state(App& app, const json& value) {
  if (!value.is_object()) return;
  auto data = value.find("data");
  if (data == value.end() || !data->is_object()) return;
  auto type = data->find("type");
  auto payload = data->find("payload");
  if (type == data->end() || *type != "SYNC" || payload == data->end()) return;
  emit_app_wide(app, "broadcast-state", *payload);
}

// The same for a message kept as its JSON text: the inner payload is handed on as its own text,
// and nothing of the message is built here.
void hand_off_full_state(App& app, std::string_view text) {
  auto data = json_member_span(text, {"data"});
  if (!data || text[data->begin] != '{') return;
  const std::string_view inner = text.substr(data->begin, data->end - data->begin);
  auto type = json_member_span(inner, {"type"});
  auto payload = json_member_span(inner, {"payload"});
  if (!type || !payload) return;
  // The type compared as a value (a text written with escapes is the same text).
  const std::string_view type_text = inner.substr(type->begin, type->end - type->begin);
  if (type_text != "\"SYNC\"") {
    auto type_value = type_text.size() <= 64 ? parse_json_bounded(type_text) : Result<json>(fail("not the type"));
    if (!type_value || *type_value != "SYNC") return;
  }
  try {
    app.events().emit("broadcast-state", EventPayload::text(inner.substr(payload->begin, payload->end - payload->begin)));
  } catch (const std::exception&) {
    log::dropped("output", "[Output] Emitting broadcast-state", log::Level::debug);
  }
}

json relayed(Call& c) { return c.opt_take_value("data").value_or(json(nullptr)); }

// Every page hears the message once, the outputs included, and the core's listeners once: an
// output addressed on its own as well would only hear the same message twice. The page that sent
// it has it already and is not sent it back. The message goes on as the text it came as: the
// console sends its whole live state, megabytes with a long song, many times that once built.
Result<json> sync_projection_data(Call& c) {
  const auto text = c.opt_json_text("data");
  try {
    if (text) c.app().events().emit_except(c.window(), "sync_projection_data", EventPayload::text(*text));
    else c.app().events().emit_except(c.window(), "sync_projection_data", json(nullptr));
  } catch (const std::exception&) {
    log::dropped("output", "[Output] Emitting sync_projection_data", log::Level::debug);
  }
  if (text) hand_off_full_state(c.app(), *text);
  return json(nullptr);
}

Result<json> sync_bible_data(Call& c) {
  json v = relayed(c);
  output::emit_to_output_windows(c.app(), "sync_bible_data", v);
  hand_off_full_state(c.app(), v);
  return json(nullptr);
}

Result<json> sync_initial_data_response(Call& c) {
  json v = c.take_value("data");
  output::emit_to_output_windows(c.app(), "sync_projection_data", v);
  output::emit_to_output_windows(c.app(), "sync_initial_data_response", v);
  return json(nullptr);
}

Result<json> sync_request_initial_data(Call& c) {
  emit_app_wide(c.app(), "sync_request_initial_data", relayed(c));
  return json(nullptr);
}

Result<json> projection_media_status(Call& c) {
  emit_app_wide(c.app(), "projection_media_status", relayed(c));
  return json(nullptr);
}

Result<json> sync_game_state(Call& c) {
  output::emit_to_output_windows(c.app(), "sync_game_state", c.value("data"));
  return json(nullptr);
}

}  // namespace

namespace {
using A = ArgType;
// A relayed message, under `data` (or `payload`): a live state holds texts and
// references to pictures, never the pictures themselves.
constexpr std::size_t kStateCap = std::size_t(32) << 20;
const ArgList kRelayed = {{"data", A::value, false, "payload", {}, kStateCap}};
// The console's live state, relayed as its text (with the same door as a built value).
const ArgList kRelayedText = {
    {.key = "data", .type = A::value, .required = false, .alias = "payload", .max = kStateCap, .as_text = true, .bounded_as_built = true}};
const TypeSpec kNone{A::null};
}  // namespace

std::vector<CommandDef> output_commands() {
  return {
      {"window_open_projection", Kind::async_task, window_open_projection,
       ArgList{{"monitorId", A::text, false}, {"outputType", A::text, false}}, kNone},
      {"window_close_projection", Kind::async_task, window_close_projection, ArgList{{"outputType", A::text, false}},
       kNone},
      {"window_control_projection", Kind::async_task, window_control_projection,
       ArgList{{"command", A::text}, {"outputType", A::text, false}}, kNone},
      {"window_focus_dashboard", Kind::async_task, window_focus_dashboard, ArgList{}, kNone},
      {"window_toggle_fullscreen", Kind::async_task, window_toggle_fullscreen, ArgList{}, kNone},
      {"window_set_always_on_top", Kind::async_task, window_set_always_on_top, ArgList{{"enabled", A::boolean}},
       kNone},
      {"window_set_zoom", Kind::window_thread, window_set_zoom, ArgList{{"zoomFactor", A::f64}}, kNone},
      {"window_reset_zoom", Kind::window_thread, window_reset_zoom, ArgList{}, kNone},
      {"display_get_all", Kind::window_thread, display_get_all, ArgList{}, output::display_list_type()},
      {"window_get_monitors", Kind::window_thread, display_get_all, ArgList{}, output::display_list_type()},
      {"window_request_status", Kind::window_thread, window_request_status, ArgList{}, output::window_status_type()},
      {"sync_projection_data", Kind::window_thread, sync_projection_data, kRelayedText, kNone},
      {"sync_bible_data", Kind::window_thread, sync_bible_data, kRelayed, kNone},
      {"sync_initial_data_response", Kind::window_thread, sync_initial_data_response,
       ArgList{{"data", A::value, true, "", {}, kStateCap}}, kNone},
      {"sync_request_initial_data", Kind::window_thread, sync_request_initial_data, kRelayed, kNone},
      {"projection_media_status", Kind::window_thread, projection_media_status, kRelayed, kNone},
      {"sync_game_state", Kind::window_thread, sync_game_state, ArgList{{"data", A::value, true, "", {}, kStateCap}},
       kNone},
  };
}

}  // namespace kivo
