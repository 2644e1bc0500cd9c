#pragma once
// The phone side of the socket: pairing by PIN or device token, the paired
// room, the phone's requests and commands turned into application events,
// and the status the console sees.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "remote/state.hpp"

namespace kivo::remote {

class Socket;
class StatusFeed;

// Paired sockets are the members of this room: replies, state and every
// broadcast go to them only.
inline constexpr const char* kPairedRoom = "paired";

// The connect handler of namespace "/" for server run `run`. `status` tells
// the console when the paired phones change.
void on_remote_connect(App& app, RemoteServerState& state, const std::shared_ptr<StatusFeed>& status, std::uint64_t run,
                       const std::shared_ptr<Socket>& socket);

// RemoteStatus {clients, connected, deviceName, pin}. The PIN is given only to
// the console window; everywhere else "pin" is null.
json remote_status(const RemoteServerState& state, bool with_pin);
// The type of that record, for the rows that answer or announce it.
TypeSpec remote_status_type();

// The console's status feed: "remote_status_changed" (without the PIN) to every
// window, when the status has changed.
std::shared_ptr<StatusFeed> make_status_feed(App& app, const RemoteServerState& state);

// The event of a phone command type: "remote_command_" and the type with every
// ':' and '-' made '_'.
std::string remote_command_event(std::string_view type);

bool is_authenticated_socket(const RemoteServerState& state, std::string_view socket_id);

// To one paired socket by id; a socket that is gone or not paired gets nothing
// (a warning is logged).
void emit_to_remote_socket(const RemoteServerState& state, std::string_view socket_id, std::string_view event,
                           const json& value);
// To every paired socket.
void broadcast_to_remote(const RemoteServerState& state, std::string_view event, const json& value);

}  // namespace kivo::remote
