#include "remote/pairing.hpp"

#include <initializer_list>
#include <optional>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "remote/files.hpp"
#include "remote/log_gate.hpp"
#include "remote/log_name.hpp"
#include "remote/phone_rows.hpp"
#include "remote/relays.hpp"
#include "remote/sio.hpp"
#include "remote/status_feed.hpp"

namespace kivo::remote {

namespace {

constexpr const char* kMainWindow = "main";
constexpr const char* kLockedOut = "Too many attempts. Wait a minute and try again.";
constexpr const char* kTooManyCommands = "Too many commands at once: some were not carried out";
constexpr const char* kTooManyRequests = "Too many requests at once: some were not answered";

// The log lines a phone can cause at will, each kind kept to a few per window.
enum class Noisy { pin_rejected, locked_out, unpaired_ask, unpaired_gone, over_allowance, refused, unknown_command, kinds };

LogGate& gate(Noisy kind) {
  static LogGate gates[static_cast<std::size_t>(Noisy::kinds)];
  return gates[static_cast<std::size_t>(kind)];
}

// Text from a phone, fit for one log line.
std::string loggable(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 200)) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  return out;
}

// A phone payload record, given as an object (keys as named) or as an array
// of all the record's fields in their declared order. A field that is absent
// or null gives nullopt; a value of another type makes the whole record
// unreadable.
struct Reader {
  json v;
  bool ok = true;
  Reader(json value, std::initializer_list<const char*> fields) : v(std::move(value)) {
    if (v.is_array()) {
      if (v.size() != fields.size()) {
        ok = false;
        return;
      }
      json record = json::object();
      std::size_t i = 0;
      for (const char* field : fields) record[field] = std::move(v[i++]);
      v = std::move(record);
    }
    ok = v.is_object();
  }
  // Any JSON value; null when absent.
  json any(const char* key) const {
    if (!ok) return nullptr;
    auto it = v.find(key);
    return it == v.end() ? json(nullptr) : *it;
  }
  std::optional<std::string> opt_text(const char* key) {
    if (!ok) return std::nullopt;
    auto it = v.find(key);
    if (it == v.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
      ok = false;
      return std::nullopt;
    }
    return it->get<std::string>();
  }
  std::string text(const char* key) {
    auto t = opt_text(key);
    if (!t) ok = false;
    return t.value_or("");
  }
};

json first_arg(const json& args) { return args.is_array() && !args.empty() ? args[0] : json(nullptr); }

// What the handlers of one socket share.
struct Phone {
  App& app;
  RemoteServerState& state;
  std::shared_ptr<StatusFeed> status;
  std::uint64_t run;
  std::weak_ptr<Socket> socket;
  std::string id;
  std::string address;
  std::string device;  // the device id once paired
  std::optional<std::int64_t> last_notice_ms;  // when the phone was last told it asked too much

  bool current() const { return state.run() == run; }

  // A paired socket's command or request is taken while the allowances of
  // its device and of its address have room (every pairing makes a new
  // device, so one address cannot ask for more by pairing many times); past
  // them the ask is dropped and the phone is told, at most once per notice period.
  bool allowed(const std::shared_ptr<Socket>& s, Ask kind) {
    const std::int64_t now = state.now_ms();
    if (state.take_allowance(device.empty() ? id : device, address, kind, now)) return true;
    gated_log(gate(Noisy::over_allowance), log::Level::warn, kModule,
              "[RemoteServer] {} from {} past its allowance; dropped", kind == Ask::command ? "Command" : "Request",
              id);
    if (!last_notice_ms || now - *last_notice_ms >= Clock::scaled(AskLimits::kNoticeEvery).count()) {
      last_notice_ms = now;
      s->emit("error", json{{"message", kind == Ask::command ? kTooManyCommands : kTooManyRequests}});
    }
    return false;
  }

  void pair(const std::shared_ptr<Socket>& s, const std::string& name) {
    s->trust();
    s->join(kPairedRoom);
    state.set_device(id, name);
  }

  void welcome(const std::shared_ptr<Socket>& s) {
    s->emit("state-update", *phones_record(state));
    s->emit("available-bibles", state.cached_bibles());
  }

  void alert(const PinCheck& check) {
    if (!check.rotated) return;
    log::warn(kModule, "[RemoteServer] Many wrong pairing PINs were tried: a new PIN was drawn");
    try {
      app.events().emit_to(kMainWindow, "remote_pairing_alert",
                           json{{"message", "Many wrong pairing PINs were tried, so a new PIN was drawn. "
                                            "Phones that are already paired stay connected."}});
    } catch (const std::exception&) {
      log::dropped(kModule, "[RemoteServer] Emitting remote_pairing_alert");
    }
    status->changed();
  }

  // The PIN check of verify-pin and register; answers a refusal itself.
  bool check(const std::shared_ptr<Socket>& s, std::string_view pin) {
    const PinCheck c = state.check_pin(address, pin);
    alert(c);
    if (c.verdict == PinVerdict::locked_out) {
      gated_log(gate(Noisy::locked_out), log::Level::warn, kModule,
                "[RemoteServer] PIN attempts locked out for {} ({})", address, id);
      s->emit("pin-rejected", json{{"message", kLockedOut}});
      return false;
    }
    if (c.verdict == PinVerdict::wrong) {
      gated_log(gate(Noisy::pin_rejected), log::Level::warn, kModule, "[RemoteServer] PIN REJECTED for {}", id);
      s->emit("pin-rejected", json{{"message", "Invalid pairing PIN"}});
      return false;
    }
    return true;
  }

  void verify_pin(const json& payload) {
    auto s = socket.lock();
    if (!s || !current()) return;
    Reader r(payload, {"pin", "deviceName"});
    const std::string pin = r.text("pin");
    const auto name = r.opt_text("deviceName");
    if (!r.ok) return;
    if (!check(s, pin)) return;
    state.clear_pin_attempts(address);
    device = RemoteServerState::new_device_id();
    const std::string token = state.issue_token(device);
    const std::string device_name = device_name_text(name.value_or("Mobile Web Remote"));
    pair(s, device_name);
    log::info(kModule, "[RemoteServer] PIN APPROVED for {} ({})", loggable(device_name), id);
    s->emit("pin-approved", json{{"token", token}, {"serverId", state.server_id()}});
    status->changed();
    welcome(s);
  }

  void register_device(const json& payload) {
    auto s = socket.lock();
    if (!s || !current()) return;
    Reader r(payload, {"deviceName", "pin", "token"});
    const auto name = r.opt_text("deviceName");
    const auto pin = r.opt_text("pin");
    const auto token = r.opt_text("token");
    if (!r.ok) return;
    std::optional<std::string> token_device;
    if (token) token_device = state.token_device(*token);
    const bool accepted = is_authenticated_socket(state, id) || token_device;
    if (!accepted && !check(s, pin.value_or(""))) return;
    if (token_device) device = *token_device;
    if (device.empty()) device = RemoteServerState::new_device_id();
    const std::string device_name = device_name_text(name.value_or("Mobile Device"));
    state.clear_pin_attempts(address);
    pair(s, device_name);
    log::info(kModule, "[RemoteServer] DEVICE REGISTERED: {} ({})", loggable(device_name), id);
    const std::string fresh = state.issue_token(device);
    s->emit("pin-approved", json{{"token", fresh}});
    s->emit("registration-confirm", json{{"serverId", state.server_id()}, {"token", fresh}});
    status->changed();
    welcome(s);
  }

  // Answers an unpaired socket; true when the request may go on.
  bool paired(const std::shared_ptr<Socket>& s) {
    if (current() && is_authenticated_socket(state, id)) return true;
    s->emit("error", json{{"message", "Unauthenticated"}});
    return false;
  }

  // Tells the phone why its command or request was not carried out.
  void refuse(const std::shared_ptr<Socket>& s, std::string_view what, const std::string& why) {
    gated_log(gate(Noisy::refused), log::Level::warn, kModule, "[RemoteServer] {} from {} refused: {}", loggable(what), id,
              loggable(why));
    s->emit("error", json{{"message", why}});
  }

  void command(const json& payload) {
    auto s = socket.lock();
    if (!s) return;
    Reader r(payload, {"type", "payload"});
    const std::string type = r.text("type");
    const json value = r.any("payload");
    if (!paired(s)) {
      gated_log(gate(Noisy::unpaired_ask), log::Level::warn, kModule,
                "[RemoteServer] Command {} blocked from unauthenticated client {}", loggable(type), id);
      return;
    }
    if (!allowed(s, Ask::command)) return;
    if (!r.ok) return refuse(s, "A command", "A command is {type, payload} with the type as text");
    const std::string event = remote_command_event(type);
    const PhoneCommandRow* row = EventBus::valid_name(event) ? phone_command(event) : nullptr;
    // A type that no page knows is taken and has no effect, as before; nothing of it goes on.
    if (!row) {
      gated_log(gate(Noisy::unknown_command), log::Level::info, kModule,
                "[RemoteServer] Command {} from {} is one no page knows; it has no effect", loggable(type), id);
      return;
    }
    // The console hears the payload as its row declares it, and nothing else of it.
    json checked;
    try {
      checked = checked_value(row->payload, value, type);
    } catch (const ArgError& e) {
      return refuse(s, "Command " + type, e.what());
    }
    if (event == "remote_command_project_media" && !media_file_allowed(checked)) {
      log::warn(kModule, "[RemoteServer] project_media from {} names a file outside the upload folder; refused", id);
      s->emit("error", json{{"message", "Only files sent from a phone can be shown by their path"}});
      return;
    }
    app.events().emit(event, checked);
    app.events().emit("remote-command", json{{"type", type}, {"payload", checked}});
  }

  // A phone's `localPath` may name only a file of the upload folder; it is
  // replaced by its resolved form.
  bool media_file_allowed(json& value) {
    if (!value.is_object()) return true;
    auto it = value.find("localPath");
    if (it == value.end() || it->is_null() || *it == "") return true;
    if (!it->is_string()) return false;
    auto path = media_path_allowed({remote_upload_cache_dir(app)}, it->get<std::string>());
    if (!path) return false;
    *it = path->string();
    return true;
  }

  // A request for the console's data, checked against its row, goes to the
  // console with the asking socket's id.
  void request(const PhoneRequestRow& row, const json& data) {
    auto s = socket.lock();
    if (!s) return;
    if (!paired(s)) {
      if (row.phone_event == "get-verses")
        gated_log(gate(Noisy::unpaired_ask), log::Level::warn, kModule,
                  "[RemoteServer] get-verses BLOCKED (unauthenticated) from {}", id);
      return;
    }
    if (!allowed(s, Ask::request)) return;
    // get-songs, get-notes and get-slides carry nothing; what they are sent with is not read.
    json fields = json::object();
    if (!row.fields.empty()) {
      try {
        fields = read_phone_record(row.fields, data, row.phone_event);
      } catch (const ArgError& e) {
        return refuse(s, "Request " + row.phone_event, e.what());
      }
    }
    fields["socketId"] = id;
    app.events().emit(row.app_event, fields);
  }

  void disconnected() {
    if (!current()) return;  // a socket of an earlier run: that run's records are gone already
    const bool was_paired = !device.empty();
    state.remove_device(id);
    std::uint64_t count = state.connection_count.load();
    while (count > 0 && !state.connection_count.compare_exchange_weak(count, count - 1)) {
    }
    const std::uint64_t left = count > 0 ? count - 1 : 0;
    status->changed();
    // Sockets that never paired come and go by the thousand under a flood.
    if (was_paired)
      log::info(kModule, "[RemoteServer] Mobile disconnected: {}, total clients: {}", id, left);
    else
      gated_log(gate(Noisy::unpaired_gone), log::Level::info, kModule,
                "[RemoteServer] Mobile disconnected: {}, total clients: {}", id, left);
  }
};

}  // namespace

std::string remote_command_event(std::string_view type) {
  std::string name = "remote_command_";
  for (char c : type) name += c == ':' || c == '-' ? '_' : c;
  return name;
}

json remote_status(const RemoteServerState& state, bool with_pin) {
  const std::size_t clients = state.device_count();
  const auto names = state.device_names();
  json device = nullptr;
  if (!names.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) joined += (i ? ", " : "") + names[i];
    device = joined;
  }
  return {{"clients", clients},
          {"connected", clients > 0},
          {"deviceName", device},
          {"pin", with_pin ? json(state.current_pin()) : json(nullptr)}};
}

TypeSpec remote_status_type() {
  using A = ArgType;
  return TypeSpec{A::record,
                  false,
                  {{"clients", A::i64}, {"connected", A::boolean}, {"deviceName", A::text, false}, {"pin", A::text, false}}};
}

std::shared_ptr<StatusFeed> make_status_feed(App& app, const RemoteServerState& state) {
  return std::make_shared<StatusFeed>(
      app.runtime().pool(), [&state] { return remote_status(state, false); },
      [&app](const json& status) {
        try {
          app.events().emit("remote_status_changed", status);
        } catch (const std::exception&) {
          log::dropped(kModule, "[RemoteServer] Emitting remote_status_changed", log::Level::debug);
        }
      });
}

bool is_authenticated_socket(const RemoteServerState& state, std::string_view socket_id) {
  auto sio = state.socket_server();
  return sio && sio->in_room(socket_id, kPairedRoom);
}

void emit_to_remote_socket(const RemoteServerState& state, std::string_view socket_id, std::string_view event,
                           const json& value) {
  auto sio = state.socket_server();
  if (!sio) return;
  if (!sio->in_room(socket_id, kPairedRoom)) {
    log::warn(kModule, "[RemoteServer] emit '{}': target socket {} not connected (dropping)", event, socket_id);
    return;
  }
  if (!sio->emit_to(socket_id, event, value))
    log::warn(kModule, "[RemoteServer] emit '{}' to {} failed: the socket has gone", event, socket_id);
}

void broadcast_to_remote(const RemoteServerState& state, std::string_view event, const json& value) {
  if (auto sio = state.socket_server()) sio->broadcast(kPairedRoom, event, value);
}

void on_remote_connect(App& app, RemoteServerState& state, const std::shared_ptr<StatusFeed>& status, std::uint64_t run,
                       const std::shared_ptr<Socket>& socket) {
  auto phone = std::make_shared<Phone>(Phone{app, state, status, run, socket, socket->id(), socket->address(), {}});
  if (!phone->current()) return socket->disconnect();

  const json& auth = socket->auth();
  if (auto it = auth.find("token"); it != auth.end() && it->is_string()) {
    if (auto device = state.token_device(it->get<std::string>())) {
      phone->device = *device;
      phone->pair(socket, "Mobile Device");
      const std::string fresh = state.issue_token(*device);
      socket->emit("registration-confirm", json{{"serverId", state.server_id()}, {"token", fresh}});
      phone->welcome(socket);
    }
  }
  ++state.connection_count;
  status->changed();

  using Args = const json&;
  using Ack = const Socket::Ack&;
  socket->on("verify-pin", [phone](Args a, Ack) { phone->verify_pin(first_arg(a)); });
  socket->on("register", [phone](Args a, Ack) { phone->register_device(first_arg(a)); });
  socket->on("command", [phone](Args a, Ack) { phone->command(first_arg(a)); });
  for (const PhoneRequestRow& row : phone_requests())
    socket->on(row.phone_event, [phone, &row](Args a, Ack) { phone->request(row, first_arg(a)); });
  socket->on_disconnect([phone](const std::string&) { phone->disconnected(); });
}

}  // namespace kivo::remote
