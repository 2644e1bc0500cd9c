/*
 * Speaks the Socket.IO packet format on top of Engine.IO sessions. Each session's callbacks share
 * one client record: text is parsed into packets, a binary event waits in the record until its
 * attachments have come, and a complete packet goes to the handler registered for its event. A
 * CONNECT packet has to arrive before a timer ends the session; it creates the socket and enters
 * it in the server's table, where rooms and broadcasts find it. One mutex guards table and rooms
 * and is released before anything is sent.
 */
#include "remote/sio.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "remote/log_name.hpp"
#include "remote/random.hpp"
#include "remote/text.hpp"

namespace kivo::remote {

namespace {

// Compact, with non-ASCII text left as it is. Invalid UTF-8 becomes the replacement character; the
// library's default would throw.
std::string dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// One decoded Socket.IO packet.
struct SioPacket {
  int type = -1;
  std::size_t attachments = 0;
  std::string nsp = "/";
  std::optional<std::uint64_t> id;
  // A view into the text given to parse_packet, so it must not be read after that text is gone.
  std::string_view data;  // the JSON text, unparsed
};

// Reads type, attachment count, namespace, acknowledgement id and data, in that order.
// `51-/a,12["x",{}]` gives type 5, one attachment, namespace "/a", id 12 and data `["x",{}]`. The
// data is not checked here.
std::optional<SioPacket> parse_packet(std::string_view s, std::size_t max_attachments) {
  if (s.empty() || s[0] < '0' || s[0] > '6') return std::nullopt;
  SioPacket p;
  p.type = s[0] - '0';
  std::size_t i = 1;
  if (p.type == 5 || p.type == 6) {
    const auto dash = s.find('-', i);
    // One to three digits must stand before the dash, so the count is at most 999 and cannot
    // overflow.
    if (dash == std::string_view::npos || dash == i || dash - i > 3) return std::nullopt;
    for (std::size_t k = i; k < dash; ++k) {
      if (s[k] < '0' || s[k] > '9') return std::nullopt;
      p.attachments = p.attachments * 10 + static_cast<std::size_t>(s[k] - '0');
    }
    if (p.attachments > max_attachments) return std::nullopt;
    i = dash + 1;
  }
  if (i < s.size() && s[i] == '/') {
    const auto comma = s.find(',', i);
    // Without a comma the rest of the packet is the namespace, and no id or data follows.
    p.nsp = std::string(s.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
    i = comma == std::string_view::npos ? s.size() : comma + 1;
  }
  std::size_t digits = 0;
  std::uint64_t id = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // Fifteen digits fit in 64 bits and in the exact integers of a JavaScript number; a longer id
    // is refused, not wrapped.
    if (++digits > 15) return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(s[i] - '0');
    ++i;
  }
  // Id 0 is a real id, different from no id at all, which means that no acknowledgement is wanted.
  if (digits) p.id = id;
  p.data = s.substr(i);
  return p;
}

// Puts the attachments in place of their placeholders.
void fill_placeholders(json& v, std::vector<std::string>& attachments) {
  if (v.is_object()) {
    auto ph = v.find("_placeholder");
    auto num = v.find("num");
    // `{"_placeholder":true,"num":0}` becomes the first attachment. An object whose number is not
    // a held attachment stays as it is, and its children are searched like those of any other
    // object.
    if (ph != v.end() && *ph == true && num != v.end() && num->is_number_unsigned()) {
      const auto n = num->get<std::size_t>();
      if (n < attachments.size()) {
        // The bytes are copied, not moved, so two placeholders may name the same attachment.
        v = json::binary(std::vector<std::uint8_t>(attachments[n].begin(), attachments[n].end()));
        return;
      }
    }
    for (auto& [k, child] : v.items()) fill_placeholders(child, attachments);
  } else if (v.is_array()) {
    for (auto& child : v) fill_placeholders(child, attachments);
  }
}

// What the server knows of one Engine.IO session's Socket.IO side. Touched on
// the session's strand only.
struct Client {
  // Both pointers are weak because the session's own callbacks hold this record; a strong one to
  // the session would keep the two alive for good.
  std::weak_ptr<SocketServer> server;
  std::weak_ptr<EngineSession> engine;
  // Null before CONNECT and again once the socket has ended; events that arrive then are dropped.
  std::shared_ptr<Socket> socket;
  SocketOptions options;
  std::unique_ptr<net::steady_timer> connect_timer;
  // A binary packet waiting for its attachments.
  std::optional<SioPacket> pending;
  // Owns the JSON text that `pending->data` points into.
  std::string pending_data;
  std::vector<std::string> attachments;
  // Attachment bytes this client holds, counted in the server's total.
  std::shared_ptr<std::atomic<std::size_t>> total_held;
  std::size_t held = 0;

  // Gives back exactly what this client added to the shared total. `held` is then zero, so a
  // second call, such as the one at session close, subtracts nothing.
  void drop_pending() {
    pending.reset();
    pending_data.clear();
    attachments.clear();
    if (held) total_held->fetch_sub(held);
    held = 0;
  }
};

// Socket.IO uses these names for its own signals; an event packet bearing one fails payload_valid
// and ends the session.
bool is_reserved_event(const std::string& name) {
  static constexpr std::string_view reserved[] = {"connect",    "connect_error", "disconnect",
                                                  "disconnecting", "newListener", "removeListener"};
  return std::find(std::begin(reserved), std::end(reserved), name) != std::end(reserved);
}

// The payload rule of each packet type (absent data is `nullopt`): what does
// not fit ends the connection, as any undecodable packet does.
bool payload_valid(int type, const std::optional<json>& data) {
  switch (type) {
    case 0:  // CONNECT: an object, or nothing
      return !data || data->is_object();
    case 1:  // DISCONNECT: nothing
      return !data;
    case 2:  // EVENT
    case 5:  // BINARY_EVENT
      // Events are named by text here: a number names no event this server has.
      return data && data->is_array() && !data->empty() && (*data)[0].is_string() &&
             !is_reserved_event((*data)[0].get<std::string>());
    case 3:  // ACK
    case 6:  // BINARY_ACK
      return data && data->is_array();
    default:  // CONNECT_ERROR is the server's to send
      return false;
  }
}

}  // namespace

namespace {

// `prefix` then the event packet ["<event>",<data>], written straight into one text: the data is
// neither copied into an array nor dumped to a text of its own first (a live state is megabytes).
std::string event_packet_text(std::string_view prefix, std::string_view event, const json& data) {
  // With prefix "4", event "tick" and data {"a":1} the result is `42["tick",{"a":1}]`: 4 is the
  // Engine.IO message type, 2 the Socket.IO event type.
  std::string out(prefix);
  out += "2[";
  // The name goes through the JSON writer for its quotes and escapes.
  out += dump(json(std::string(event)));
  out += ',';
  nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            json::error_handler_t::replace);
  // Not pretty-printed, non-ASCII left alone and no indent, the same form as dump() gives.
  writer.dump(data, false, false, 0);
  out += ']';
  return out;
}

}  // namespace

std::string sio_event_packet(std::string_view event, const json& data) { return event_packet_text("", event, data); }

// ---- Socket ----

Socket::Socket(std::weak_ptr<SocketServer> server, std::shared_ptr<EngineSession> engine, std::string id, json auth)
    : server_(std::move(server)), engine_(engine), id_(std::move(id)), address_(engine->address()), auth_(std::move(auth)) {}

// A second handler for the same event replaces the first. One registered in the connect handler is
// in place before the session's next packet is handled.
void Socket::on(std::string event, Handler handler) { handlers_[std::move(event)] = std::move(handler); }

void Socket::on_disconnect(std::function<void(const std::string&)> handler) { on_disconnect_ = std::move(handler); }

// False when the socket has closed or its session is gone. True means that the session took the
// text, not that the phone received it.
bool Socket::emit(std::string_view event, const json& data) {
  if (!connected_) return false;
  auto e = engine_.lock();
  if (!e) return false;
  return e->send_text(sio_event_packet(event, data));
}

void Socket::join(const std::string& room) {
  if (auto s = server_.lock()) s->join(id_, room);
}

void Socket::leave(const std::string& room) {
  if (auto s = server_.lock()) s->leave(id_, room);
}

void Socket::trust() {
  if (auto e = engine_.lock()) e->trust();
}

bool Socket::trusted() const {
  auto e = engine_.lock();
  return e && e->trusted();
}

// Sends the DISCONNECT packet and lets it flush before the session closes. The socket still counts
// as connected until closed() runs.
void Socket::disconnect() {
  auto e = engine_.lock();
  if (!e || !connected_) return;
  e->send_text("1");
  e->close_after_flush();
}

// `["move",1,2]` calls the "move" handler with [1,2]. An event without a handler is ignored, even
// when it asks for an acknowledgement.
void Socket::dispatch(const json& data, std::optional<std::uint64_t> ack_id) {
  if (!data.is_array() || data.empty() || !data[0].is_string()) return;
  const std::string event = data[0].get<std::string>();
  auto it = handlers_.find(event);
  if (it == handlers_.end()) return;
  json args = json::array();
  for (std::size_t i = 1; i < data.size(); ++i) args.push_back(data[i]);
  Ack ack;
  if (ack_id) {
    // Only the first call sends, and a session that has gone by then is no error. For id 7, the
    // reply `true` is wrapped and sent as `37[true]`. Without an id `ack` stays empty, so a
    // handler must test it before calling.
    ack = [engine = engine_, id = *ack_id, done = std::make_shared<std::atomic<bool>>(false)](json reply) {
      if (done->exchange(true)) return;
      if (!reply.is_array()) reply = json::array({std::move(reply)});
      if (auto e = engine.lock()) e->send_text("3" + std::to_string(id) + dump(reply));
    };
  }
  try {
    it->second(args, ack);
  } catch (const std::exception& ex) {
    log::error(kModule, "[RemoteServer] handler for '{}' failed: {}", event, ex.what());
  }
}

void Socket::closed(const std::string& reason) {
  // Only the first call gets past this, so the disconnect handler runs at most once.
  if (!connected_.exchange(false)) return;
  // The socket leaves the table and its rooms before the disconnect handler runs, so a broadcast
  // made there no longer counts it.
  if (auto s = server_.lock()) s->remove(id_);
  // Moving this handler out and clearing the others releases what they captured, which may be this
  // very socket.
  auto handler = std::move(on_disconnect_);
  handlers_.clear();
  if (handler) {
    try {
      handler(reason);
    } catch (const std::exception& ex) {
      log::error(kModule, "[RemoteServer] disconnect handler failed: {}", ex.what());
    }
  }
}

// ---- SocketServer ----

std::shared_ptr<SocketServer> SocketServer::create(net::thread_pool& pool, SocketOptions options) {
  // The engine is made second because its callback needs a weak pointer to the finished server. A
  // strong one would form a cycle, since the server owns the engine.
  auto server = std::make_shared<SocketServer>(options);
  server->engine_ = std::make_shared<EngineServer>(
      pool, options.engine, [weak = std::weak_ptr<SocketServer>(server)](const std::shared_ptr<EngineSession>& s) {
        if (auto self = weak.lock()) self->start_session(s);
      });
  return server;
}

// Read later without the mutex, so it has to be set before requests come in.
void SocketServer::on_connection(ConnectHandler handler) { on_connect_ = std::move(handler); }

void SocketServer::handle_http(const std::shared_ptr<Connection>& conn) { engine_->handle(conn); }

void SocketServer::start_session(const std::shared_ptr<EngineSession>& session) {
  auto client = std::make_shared<Client>();
  client->server = weak_from_this();
  client->engine = session;
  client->options = options_;
  client->total_held = pending_attachment_bytes_;
  client->connect_timer = std::make_unique<net::steady_timer>(session->strand(), Clock::scaled(options_.connect_timeout));
  // The wait holds the client until it fires or is cancelled. The socket test covers a timer that
  // had already expired when CONNECT cancelled it.
  client->connect_timer->async_wait([client](beast::error_code ec) {
    if (ec || client->socket) return;
    if (auto e = client->engine.lock()) e->close("connect timeout");
  });

  auto handle_packet = [client](const SioPacket& p, const std::optional<json>& data) {
    auto engine = client->engine.lock();
    auto server = client->server.lock();
    if (!engine || !server) return;
    switch (p.type) {
      case 0: {  // CONNECT
        // Only "/" exists. Another namespace gets an error packet, but the session stays open and
        // its connect timer goes on.
        if (p.nsp != "/") {
          engine->send_text("4" + p.nsp + "," + dump(json{{"message", "Invalid namespace"}}));
          return;
        }
        // A repeated CONNECT is ignored and the first socket keeps its id.
        if (client->socket) return;
        client->connect_timer->cancel();
        json auth = data && data->is_object() ? *data : json::object();
        auto socket = std::make_shared<Socket>(client->server, engine, random_id(20), std::move(auth));
        {
          // Entered before the connect handler runs, because join() does nothing for an id that is
          // not in the table.
          std::lock_guard lk(server->mu_);
          server->sockets_[socket->id()] = socket;
        }
        client->socket = socket;
        // Sent before the handler runs, so the phone learns its id ahead of anything the handler
        // emits.
        engine->send_text("0" + dump(json{{"sid", socket->id()}}));
        if (server->on_connect_) {
          try {
            server->on_connect_(socket);
          } catch (const std::exception& ex) {
            log::error(kModule, "[RemoteServer] connect handler failed: {}", ex.what());
          }
        }
        return;
      }
      case 1:  // DISCONNECT
        if (client->socket && p.nsp == "/") {
          client->socket->closed("client namespace disconnect");
          client->socket.reset();
          engine->close_after_flush();
        }
        return;
      case 2:  // EVENT
      case 5:  // BINARY_EVENT, complete
        if (client->socket && p.nsp == "/" && data) client->socket->dispatch(*data, p.id);
        return;
      default:  // acknowledgements: the server asks for none
        return;
    }
  };

  session->on_text = [client, handle_packet](std::string_view text) {
    auto engine = client->engine.lock();
    if (!engine) return;
    if (client->pending) return engine->close("parse error");  // attachments were due
    auto p = parse_packet(text, client->options.max_attachments);
    if (!p) return engine->close("parse error");
    // A binary event that announces no attachments, such as `50-["x"]`, does not wait and is
    // handled below like a text event.
    if ((p->type == 5 || p->type == 6) && p->attachments > 0) {
      if (client->options.binary_needs_trust && !engine->trusted()) {
        log::debug(kModule, "[RemoteServer] binary event from an unpaired session; closing it");
        return engine->close("binary from an unpaired client");
      }
      client->pending = *p;
      client->pending_data = std::string(p->data);
      // The view still points into the incoming text, which ends with this callback; it is turned
      // to the client's own copy.
      client->pending->data = client->pending_data;
      client->attachments.clear();
      return;
    }
    // Absent data is kept apart from JSON null: "1" is a valid DISCONNECT, "1null" is not.
    std::optional<json> data;
    if (!p->data.empty()) {
      data = parse_json_capped(p->data);
      if (!data) return engine->close("parse error");
    }
    if (!payload_valid(p->type, data)) return engine->close("parse error");
    handle_packet(*p, data);
  };

  session->on_binary = [client, handle_packet](std::string_view bytes) {
    auto engine = client->engine.lock();
    if (!engine) return;
    if (!client->pending) return engine->close("parse error");
    const std::size_t cap = client->options.max_pending_attachment_bytes;
    // Adding first and testing the earlier total lets sessions on different threads see each
    // other's bytes. With a cap of 16 MiB and 15 held, a 2 MiB frame is refused. `held` grows
    // before the test, so drop_pending takes this frame back as well; a cap of 0 means no limit.
    const std::size_t before = client->total_held->fetch_add(bytes.size());
    client->held += bytes.size();
    if (cap && before + bytes.size() > cap) {
      client->drop_pending();
      log::warn(kModule, "[RemoteServer] attachments waiting from all clients passed {} bytes; closing a session", cap);
      return engine->close("attachments over the limit");
    }
    client->attachments.emplace_back(bytes);
    if (client->attachments.size() < client->pending->attachments) return;
    // Order matters here: the packet is copied, its text parsed and the attachments moved out
    // before drop_pending clears all three. After that `p.data` must not be read.
    SioPacket p = *client->pending;
    auto data = parse_json_capped(client->pending_data);
    std::vector<std::string> attachments = std::move(client->attachments);
    client->drop_pending();
    if (!data || !payload_valid(p.type, data)) return engine->close("parse error");
    fill_placeholders(*data, attachments);
    handle_packet(p, data);
  };

  session->on_close = [client](const std::string& reason) {
    client->connect_timer->cancel();
    client->drop_pending();
    // The socket is taken out of the record first, then told; after a DISCONNECT packet there is
    // none left to tell.
    if (auto socket = std::exchange(client->socket, nullptr)) socket->closed(reason);
  };
}

bool SocketServer::emit_to(std::string_view socket_id, std::string_view event, const json& data) {
  std::shared_ptr<Socket> s;
  {
    std::lock_guard lk(mu_);
    auto it = sockets_.find(socket_id);
    if (it == sockets_.end()) return false;
    // The shared pointer keeps the socket alive once the lock is released; if it closes in
    // between, emit returns false.
    s = it->second;
  }
  return s->emit(event, data);
}

// Goes through the room in the order of joining and returns how many sessions took the packet,
// which is 0 for an unknown room.
std::size_t SocketServer::broadcast(std::string_view room, std::string_view event, const json& data) {
  std::vector<std::shared_ptr<Socket>> targets;
  {
    std::lock_guard lk(mu_);
    auto r = rooms_.find(room);
    if (r == rooms_.end()) return 0;
    targets.reserve(r->second.in_order.size());
    for (const auto& [place, socket] : r->second.in_order) targets.push_back(socket);
  }
  // One encoding for every socket, written to each from this thread: a phone on
  // WebSocket gets its frame at once, a polling one has it queued for its poll.
  auto packet = std::make_shared<const std::string>(event_packet_text("4", event, data));
  std::size_t reached = 0;
  for (auto& s : targets) {
    // A socket may have closed since the list was copied.
    if (!s->connected_) continue;
    if (auto e = s->engine_.lock(); e && e->send_packet(packet)) ++reached;
  }
  return reached;
}

void SocketServer::join(const std::string& socket_id, const std::string& room) {
  std::lock_guard lk(mu_);
  auto s = sockets_.find(socket_id);
  if (s == sockets_.end()) return;
  // Made only after the socket is known to exist, so a failed join leaves no empty room behind.
  Room& r = rooms_[room];
  if (r.joined.contains(socket_id)) return;
  // `joined` gives a socket's place and `in_order` the socket at a place, so the two must change
  // together. The counter runs across all rooms and only grows; joining again keeps the old place.
  r.joined.emplace(socket_id, ++joins_);
  r.in_order.emplace(joins_, s->second);
}

void SocketServer::leave(const std::string& socket_id, const std::string& room) {
  std::lock_guard lk(mu_);
  auto it = rooms_.find(room);
  if (it == rooms_.end()) return;
  if (auto j = it->second.joined.find(socket_id); j != it->second.joined.end()) {
    it->second.in_order.erase(j->second);
    it->second.joined.erase(j);
  }
  // The last one out removes the room, so no empty room stays in the table.
  if (it->second.joined.empty()) rooms_.erase(it);
}

bool SocketServer::in_room(std::string_view socket_id, std::string_view room) const {
  std::lock_guard lk(mu_);
  auto it = rooms_.find(room);
  return it != rooms_.end() && it->second.joined.contains(socket_id);
}

bool SocketServer::connected(std::string_view socket_id) const {
  std::lock_guard lk(mu_);
  return sockets_.find(socket_id) != sockets_.end();
}

std::vector<std::string> SocketServer::socket_ids() const {
  std::lock_guard lk(mu_);
  std::vector<std::string> out;
  for (auto& [id, s] : sockets_) out.push_back(id);
  return out;
}

void SocketServer::remove(const std::string& socket_id) {
  std::lock_guard lk(mu_);
  sockets_.erase(socket_id);
  // A socket keeps no list of its rooms, so each room is searched. erase returns the next room,
  // which keeps the loop valid while rooms disappear.
  for (auto it = rooms_.begin(); it != rooms_.end();) {
    if (auto j = it->second.joined.find(socket_id); j != it->second.joined.end()) {
      it->second.in_order.erase(j->second);
      it->second.joined.erase(j);
    }
    it = it->second.joined.empty() ? rooms_.erase(it) : std::next(it);
  }
}

bool SocketServer::end_oldest_unpaired() { return engine_->end_oldest_untrusted(); }

void SocketServer::close_all() {
  std::vector<std::shared_ptr<Socket>> all;
  {
    std::lock_guard lk(mu_);
    for (auto& [id, s] : sockets_) all.push_back(s);
  }
  // Connected sockets get their DISCONNECT packet first. Sessions that have not sent CONNECT are
  // not in `sockets_` and are left to the engine's own close_all.
  for (auto& s : all) s->disconnect();
  engine_->close_all();
}

}  // namespace kivo::remote
