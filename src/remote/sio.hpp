#pragma once
// Socket.IO protocol version 5 over our Engine.IO sessions: the default
// namespace "/" with its handshake `auth` payload, events with
// acknowledgements, binary attachments, per-socket emits and rooms.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "remote/engineio.hpp"

namespace kivo::remote {

class SocketServer;

struct SocketOptions {
  EngineOptions engine;
  std::chrono::milliseconds connect_timeout{45000};  // to join the namespace after the handshake
  std::size_t max_attachments = 10;                  // binary attachments of one packet
  // Binary events only from trusted sockets (Socket::trust); others are ended.
  bool binary_needs_trust = false;
  // Bytes of attachments waiting for their packet, over every socket; a packet
  // that would go past it ends its socket. 0 leaves it open.
  std::size_t max_pending_attachment_bytes = 0;
};

class Socket : public std::enable_shared_from_this<Socket> {
 public:
  using Ack = std::function<void(json args)>;  // args: a JSON array
  // args: the event's arguments after its name (a JSON array); ack is empty
  // when the client asked for none.
  using Handler = std::function<void(const json& args, const Ack& ack)>;

  Socket(std::weak_ptr<SocketServer> server, std::shared_ptr<EngineSession> engine, std::string id, json auth);

  const std::string& id() const { return id_; }
  const std::string& address() const { return address_; }
  const json& auth() const { return auth_; }

  // Attach before the connect handler returns (handlers run on the session's strand).
  void on(std::string event, Handler handler);
  void on_disconnect(std::function<void(const std::string& reason)> handler);

  // One event with one argument to this socket; thread-safe. False when the
  // socket has gone (a full send buffer drops the message silently).
  bool emit(std::string_view event, const json& data);

  void join(const std::string& room);
  void leave(const std::string& room);

  // The socket has proven itself: its session leaves the caps of untrusted
  // sessions, and it may send binary events.
  void trust();
  bool trusted() const;

  // Tells the client the server ends its socket, then ends the session.
  void disconnect();

 private:
  friend class SocketServer;
  void dispatch(const json& packet_data, std::optional<std::uint64_t> ack_id);
  void closed(const std::string& reason);

  std::weak_ptr<SocketServer> server_;
  std::weak_ptr<EngineSession> engine_;
  std::string id_;
  std::string address_;
  json auth_;
  std::map<std::string, Handler> handlers_;
  std::function<void(const std::string&)> on_disconnect_;
  std::atomic<bool> connected_{true};
};

class SocketServer : public std::enable_shared_from_this<SocketServer> {
 public:
  using ConnectHandler = std::function<void(const std::shared_ptr<Socket>&)>;

  static std::shared_ptr<SocketServer> create(net::thread_pool& pool, SocketOptions options);
  explicit SocketServer(SocketOptions options) : options_(options) {}

  // The namespace "/" connect handler; set before serving.
  void on_connection(ConnectHandler handler);

  // A request for the socket endpoint.
  void handle_http(const std::shared_ptr<Connection>& conn);

  // To the connected socket of that id. False when there is none.
  bool emit_to(std::string_view socket_id, std::string_view event, const json& data);
  // To every socket in the room; the number reached.
  std::size_t broadcast(std::string_view room, std::string_view event, const json& data);

  void join(const std::string& socket_id, const std::string& room);
  void leave(const std::string& socket_id, const std::string& room);
  bool in_room(std::string_view socket_id, std::string_view room) const;
  bool connected(std::string_view socket_id) const;
  std::vector<std::string> socket_ids() const;

  // Ends the oldest session that has not paired; false when there is none.
  bool end_oldest_unpaired();

  // Disconnects every socket and ends every session; nothing new connects afterwards.
  void close_all();

 private:
  friend class Socket;
  void start_session(const std::shared_ptr<EngineSession>& session);
  void remove(const std::string& socket_id);

  SocketOptions options_;
  std::shared_ptr<EngineServer> engine_;
  ConnectHandler on_connect_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Socket>, std::less<>> sockets_;
  // A room's sockets in the order they joined, as a broadcast reaches them.
  struct Room {
    std::map<std::string, std::uint64_t, std::less<>> joined;  // socket id → its place
    std::map<std::uint64_t, std::shared_ptr<Socket>> in_order;
  };
  std::map<std::string, Room, std::less<>> rooms_;
  std::uint64_t joins_ = 0;
  // Attachment bytes held for incomplete packets, over every session.
  std::shared_ptr<std::atomic<std::size_t>> pending_attachment_bytes_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// Encodes one Socket.IO packet of the default namespace as Engine.IO message text.
std::string sio_event_packet(std::string_view event, const json& data);

}  // namespace kivo::remote
