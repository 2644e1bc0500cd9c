#include "remote/engineio.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "remote/log_name.hpp"
#include "remote/random.hpp"
#include "remote/routes.hpp"
#include "remote/text.hpp"
#include "remote/websocket.hpp"

namespace kivo::remote {

namespace websocket = beast::websocket;

namespace {

constexpr char kSeparator = '\x1e';

void engine_error(const std::shared_ptr<Connection>& conn, int code, std::string_view message,
                  bhttp::status status = bhttp::status::bad_request, bool close = false) {
  TextResponse res{status, conn->request().version()};
  res.set(bhttp::field::content_type, "application/json");
  res.body() = json{{"code", code}, {"message", message}}.dump();
  conn->reply(std::move(res), close);
}

void polling_reply(const std::shared_ptr<Connection>& conn, std::string body, const char* type) {
  TextResponse res{bhttp::status::ok, conn->request().version()};
  res.set(bhttp::field::content_type, type);
  res.set(bhttp::field::cache_control, "no-store");
  res.body() = std::move(body);
  conn->reply(std::move(res));
}

}  // namespace

// ---- EngineSession ----

EngineSession::EngineSession(std::shared_ptr<EngineServer> server, std::string id, std::string address, Strand strand)
    : server_(server),
      options_(server->options()),
      id_(std::move(id)),
      address_(std::move(address)),
      strand_(std::move(strand)),
      ping_timer_(strand_),
      pong_timer_(strand_),
      upgrade_timer_(strand_),
      trust_timer_(strand_) {}

EngineSession::~EngineSession() = default;

std::string EngineSession::open_packet(bool upgrades) const {
  json open = {{"sid", id_},
               {"upgrades", upgrades ? json::array({"websocket"}) : json::array()},
               {"pingInterval", Clock::scaled(options_.ping_interval).count()},
               {"pingTimeout", Clock::scaled(options_.ping_timeout).count()},
               {"maxPayload", options_.max_payload}};
  return "0" + open.dump();
}

EngineSession::Packet EngineSession::text_packet(char type, std::string_view data) {
  std::string text;
  text.reserve(data.size() + 1);
  text += type;
  text += data;
  return {std::make_shared<const std::string>(std::move(text)), {}, false};
}

bool EngineSession::send_text(std::string text) { return send(text_packet('4', text), false); }

bool EngineSession::send_packet(std::shared_ptr<const std::string> packet) {
  return send({std::move(packet), {}, false}, false);
}

bool EngineSession::send_binary(std::string bytes) { return send({nullptr, std::move(bytes), true}, false); }

bool EngineSession::send(Packet p, bool control) {
  bool queued = false;
  {
    std::lock_guard lk(out_mu_);
    if (out_closed_) return false;
    // On WebSocket the message goes out now, from this thread.
    if (out_ws_) return p.binary ? out_ws_->send(std::move(p.bytes), true) : out_ws_->send(std::move(p.text), false, control);
    if (!control) {
      if (queued_messages_ >= options_.max_buffered) return false;  // dropped, as an undeliverable reply is
      ++queued_messages_;
    }
    queue_.push_back(std::move(p));
    queued = true;
  }
  // A waiting poll takes it, on the strand after this call: the caller may be
  // another session's handler.
  if (queued) net::post(strand_, [self = shared_from_this()] { self->flush(); });
  return true;
}

void EngineSession::close_after_flush() {
  net::dispatch(strand_, [self = shared_from_this()] {
    if (self->closed_) return;
    self->close_after_flush_ = true;
    self->flush();
  });
}

void EngineSession::close(std::string reason, bool drop) {
  // From the session's own handler it ends at once: nothing read after the
  // fault that ends it is handled.
  net::dispatch(strand_, [self = shared_from_this(), reason = std::move(reason), drop] { self->do_close(reason, drop); });
}

void EngineSession::trust() {
  if (trusted_.exchange(true)) return;
  if (auto server = server_.lock()) {
    std::lock_guard lk(server->mu_);
    server->untrust_index_erase(*this);
  }
  net::dispatch(strand_, [self = shared_from_this()] { self->trust_timer_.cancel(); });
}

std::deque<EngineSession::Packet> EngineSession::take_queue() {
  std::lock_guard lk(out_mu_);
  queued_messages_ = 0;
  return std::exchange(queue_, {});
}

void EngineSession::go_websocket(const std::shared_ptr<WebSocket>& ws) {
  websocket_ = true;
  upgrade_claimed_ = true;
  ws_ = ws;
  // What waited for a poll goes first, then everything straight to the socket.
  std::lock_guard lk(out_mu_);
  for (auto& p : queue_) p.binary ? ws->send(std::move(p.bytes), true) : ws->send(std::move(p.text), false, true);
  queue_.clear();
  queued_messages_ = 0;
  if (!out_closed_) out_ws_ = ws;
}

void EngineSession::flush() {
  if (closed_) return;
  if (websocket_) {
    if (close_after_flush_) do_close("server close");
    return;
  }
  if (!poll_) return;
  std::deque<Packet> packets = take_queue();
  std::string payload;
  if (!packets.empty()) {
    for (std::size_t i = 0; i < packets.size(); ++i) {
      if (i) payload += kSeparator;
      const auto& p = packets[i];
      if (p.binary) payload += "b" + base64_encode(p.bytes);
      else payload += *p.text;
    }
  } else if (upgrading_) {
    payload = "6";  // lets the client end this poll and finish its upgrade
  } else if (!close_after_flush_) {
    return;
  }
  if (payload.empty()) payload = "1";
  polling_reply(std::exchange(poll_, nullptr), std::move(payload), "text/plain; charset=UTF-8");
  if (close_after_flush_) do_close("server close");
}

void EngineSession::handle_packet(std::string_view packet, bool binary) {
  if (closed_) return;
  if (binary) {
    if (on_binary) on_binary(packet);
    return;
  }
  if (packet.empty()) return do_close("parse error");
  if (packet[0] == 'b') {
    auto bytes = base64_decode(packet.substr(1));
    if (!bytes) return do_close("parse error");
    if (on_binary) on_binary(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return;
  }
  const std::string_view data = packet.substr(1);
  switch (packet[0]) {
    case '1':
      // A close sent by POST: the waiting poll ends with a noop, not a close.
      if (poll_) polling_reply(std::exchange(poll_, nullptr), "6", "text/plain; charset=UTF-8");
      return do_close("transport close");
    case '2':
      send(text_packet('3', data), true);
      return;
    case '3':
      pong_timer_.cancel();
      return schedule_ping();
    case '4':
      if (on_text) on_text(data);
      return;
    case '5':
    case '6':
      return;
    default:
      return do_close("parse error");
  }
}

void EngineSession::schedule_ping() {
  if (closed_) return;
  ping_timer_.expires_after(Clock::scaled(options_.ping_interval));
  ping_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->closed_) return;
    self->send(text_packet('2', ""), true);
    self->pong_timer_.expires_after(Clock::scaled(self->options_.ping_timeout));
    self->pong_timer_.async_wait([self](beast::error_code ec2) {
      if (ec2 || self->closed_) return;
      self->do_close("ping timeout");
    });
  });
}

void EngineSession::poll(const std::shared_ptr<Connection>& conn) {
  if (closed_) return engine_error(conn, 1, "Session ID unknown");
  if (websocket_) return engine_error(conn, 3, "Bad request");
  if (poll_) {
    // Two polls at once: the client is broken.
    engine_error(conn, 3, "Bad request");
    return do_close("transport error");
  }
  poll_ = conn;
  // A poll whose connection closes before it is answered ends the session: its
  // client has gone, or the connection was closed to make room.
  conn->on_gone([weak = weak_from_this(), held = conn.get()] {
    auto self = weak.lock();
    if (!self) return;
    net::dispatch(self->strand_, [self, held] {
      if (self->poll_.get() != held) return;
      self->poll_.reset();
      self->do_close("transport error");
    });
  });
  flush();
}

void EngineSession::begin_post(const std::shared_ptr<Connection>& conn) {
  if (closed_) return conn->close();
  post_ = conn;
}

void EngineSession::post(const std::shared_ptr<Connection>& conn, std::string body) {
  // The next data request may come once this one is answered.
  if (post_ == conn) post_.reset();
  post_claimed_ = false;
  if (closed_) return engine_error(conn, 1, "Session ID unknown");
  if (websocket_) return engine_error(conn, 3, "Bad request");
  polling_reply(conn, "ok", "text/html");
  std::string_view rest = body;
  while (!closed_) {
    const auto sep = rest.find(kSeparator);
    handle_packet(rest.substr(0, sep), false);
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
}

void EngineSession::attach_websocket(const std::shared_ptr<WebSocket>& ws) { go_websocket(ws); }

void EngineSession::listen(const std::shared_ptr<WebSocket>& ws) {
  std::weak_ptr<EngineSession> weak = weak_from_this();
  std::weak_ptr<WebSocket> which = ws;
  ws->start(
      [weak, which](std::string data, bool binary) {
        auto self = weak.lock();
        auto ws = which.lock();
        if (self && ws) self->ws_frame(ws, std::move(data), binary);
      },
      [weak, which] {
        auto self = weak.lock();
        auto ws = which.lock();
        if (self && ws) self->ws_gone(ws);
      });
}

void EngineSession::begin_probe(const std::shared_ptr<WebSocket>& ws) {
  // The claim of the upgrade keeps a second probe from coming this far.
  if (closed_ || websocket_ || probe_) return ws->abort();
  probe_ = ws;
  listen(ws);
  upgrade_timer_.expires_after(Clock::scaled(options_.upgrade_timeout));
  upgrade_timer_.async_wait([self = shared_from_this(), ws](beast::error_code ec) {
    if (ec || self->probe_ != ws) return;
    // The upgrade did not complete: the session goes on polling, and the probe's
    // connection is dropped at once rather than left to a closing handshake.
    self->end_probe();
    ws->abort();
  });
}

void EngineSession::end_probe() {
  probe_.reset();
  upgrading_ = false;
  upgrade_timer_.cancel();
  upgrade_claimed_ = false;
}

void EngineSession::ws_frame(const std::shared_ptr<WebSocket>& ws, std::string data, bool binary) {
  if (closed_) return;
  if (ws == probe_) {
    if (!binary && data == "2probe") {
      ws->send("3probe", false, true);
      upgrading_ = true;
      return flush();
    }
    if (!binary && data == "5" && upgrading_) {
      upgrade_timer_.cancel();
      upgrading_ = false;
      if (poll_) polling_reply(std::exchange(poll_, nullptr), "6", "text/plain; charset=UTF-8");
      go_websocket(std::exchange(probe_, nullptr));
      return flush();
    }
    return;  // nothing else belongs on a probe
  }
  if (ws == ws_) handle_packet(data, binary);
}

void EngineSession::ws_gone(const std::shared_ptr<WebSocket>& ws) {
  if (ws == ws_) return do_close("transport close");
  if (ws == probe_) end_probe();
}

void EngineSession::do_close(const std::string& reason, bool drop) {
  if (closed_) return;
  closed_ = true;
  ping_timer_.cancel();
  pong_timer_.cancel();
  upgrade_timer_.cancel();
  trust_timer_.cancel();
  // Nothing more is sent; what waited for a poll goes out with the close packet.
  std::deque<Packet> waiting;
  {
    std::lock_guard lk(out_mu_);
    out_closed_ = true;
    out_ws_.reset();
    waiting = std::exchange(queue_, {});
    queued_messages_ = 0;
  }
  if (poll_) {
    std::string payload;
    for (const auto& p : waiting) {
      if (p.binary) payload += "b" + base64_encode(p.bytes);
      else payload += *p.text;
      payload += kSeparator;
    }
    polling_reply(std::exchange(poll_, nullptr), payload + "1", "text/plain; charset=UTF-8");
  }
  // A data request still being read is of no use now.
  if (post_) std::exchange(post_, nullptr)->close();
  // On WebSocket everything sent before is out or queued in order ahead of the close.
  if (ws_) drop ? std::exchange(ws_, nullptr)->abort() : std::exchange(ws_, nullptr)->close();
  if (probe_) drop ? std::exchange(probe_, nullptr)->abort() : std::exchange(probe_, nullptr)->close();
  if (auto server = server_.lock()) server->forget(*this);
  auto handler = std::move(on_close);
  on_text = nullptr;
  on_binary = nullptr;
  on_close = nullptr;
  if (handler) handler(reason);
}

// ---- EngineServer ----

EngineServer::EngineServer(net::thread_pool& pool, EngineOptions options, SessionHandler on_session)
    : pool_(pool), options_(options), on_session_(std::move(on_session)), strand_(net::make_strand(phone_loop())) {}

std::shared_ptr<EngineSession> EngineServer::make_session(const std::string& address) {
  auto s = std::make_shared<EngineSession>(shared_from_this(), random_id(20), address, strand_);
  std::vector<std::shared_ptr<EngineSession>> evicted;
  {
    std::lock_guard lk(mu_);
    if (closed_) return nullptr;
    s->seq_ = next_seq_++;
    // The oldest untrusted session makes room: of this address first, then of all.
    auto evict_oldest = [&](std::map<std::uint64_t, std::weak_ptr<EngineSession>>& from) {
      auto victim = from.begin()->second.lock();
      const std::uint64_t seq = from.begin()->first;
      if (victim) {
        untrust_index_erase(*victim);
        evicted.push_back(std::move(victim));
      } else {
        from.erase(from.begin());
        untrusted_.erase(seq);
      }
    };
    if (options_.untrusted_per_address) {
      for (auto it = untrusted_by_address_.find(address);
           it != untrusted_by_address_.end() && it->second.size() >= options_.untrusted_per_address;
           it = untrusted_by_address_.find(address))
        evict_oldest(it->second);
    }
    if (options_.untrusted_total)
      while (!untrusted_.empty() && untrusted_.size() >= options_.untrusted_total) evict_oldest(untrusted_);
    if (options_.untrusted_per_address || options_.untrusted_total) {
      untrusted_[s->seq_] = s;
      untrusted_by_address_[address][s->seq_] = s;
    }
    sessions_[s->id()] = s;
  }
  if (!evicted.empty())
    log::debug(kModule, "[RemoteServer] {} unpaired session(s) ended to make room for a new one", evicted.size());
  for (auto& v : evicted) v->close("too many unpaired sessions", /*drop=*/true);
  if (options_.trust_timeout.count() > 0) {
    net::dispatch(s->strand(), [s] {
      s->trust_timer_.expires_after(Clock::scaled(s->options_.trust_timeout));
      s->trust_timer_.async_wait([s](beast::error_code ec) {
        if (ec || s->closed_ || s->trusted()) return;
        s->do_close("not paired in time", /*drop=*/true);
      });
    });
  }
  return s;
}

void EngineServer::untrust_index_erase(const EngineSession& session) {
  if (untrusted_.erase(session.seq_) == 0) return;
  auto it = untrusted_by_address_.find(session.address());
  if (it == untrusted_by_address_.end()) return;
  it->second.erase(session.seq_);
  if (it->second.empty()) untrusted_by_address_.erase(it);
}

std::shared_ptr<EngineSession> EngineServer::find(const std::string& sid) const {
  std::lock_guard lk(mu_);
  auto it = sessions_.find(sid);
  return it == sessions_.end() ? nullptr : it->second;
}

void EngineServer::forget(const EngineSession& session) {
  std::lock_guard lk(mu_);
  if (auto it = sessions_.find(session.id()); it != sessions_.end() && it->second.get() == &session) sessions_.erase(it);
  untrust_index_erase(session);
}

bool EngineServer::end_oldest_untrusted() {
  std::shared_ptr<EngineSession> victim;
  {
    std::lock_guard lk(mu_);
    while (!victim && !untrusted_.empty()) {
      victim = untrusted_.begin()->second.lock();
      if (victim) untrust_index_erase(*victim);
      else untrusted_.erase(untrusted_.begin());
    }
  }
  if (!victim) return false;
  victim->close("too many unpaired sessions", /*drop=*/true);
  return true;
}

std::size_t EngineServer::session_count() const {
  std::lock_guard lk(mu_);
  return sessions_.size();
}

void EngineServer::close_all() {
  // Each session closes its own WebSocket after what it has queued; one still
  // being accepted finds the server closed and closes itself.
  std::map<std::string, std::shared_ptr<EngineSession>> sessions;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    sessions.swap(sessions_);
    untrusted_.clear();
    untrusted_by_address_.clear();
  }
  for (auto& [id, s] : sessions) s->close("server shutting down");
}

void EngineServer::handle(const std::shared_ptr<Connection>& conn) {
  auto q = parse_query(conn->query().value_or(""), {"EIO", "transport", "sid"});
  if (!q) return engine_error(conn, 3, "Bad request");
  if (auto eio = q->find("EIO"); eio == q->end() || eio->second != "4")
    return engine_error(conn, 5, "Unsupported protocol version");
  const auto transport = q->find("transport");
  if (transport == q->end() || (transport->second != "polling" && transport->second != "websocket"))
    return engine_error(conn, 0, "Transport unknown");
  const bool ws = transport->second == "websocket";
  const auto method = conn->request().method();
  if (ws && !websocket::is_upgrade(conn->request())) return engine_error(conn, 3, "Bad request");
  {
    std::lock_guard lk(mu_);
    if (closed_) return engine_error(conn, 1, "Session ID unknown");
  }

  if (auto sid = q->find("sid"); sid != q->end()) {
    auto session = find(sid->second);
    if (!session) return engine_error(conn, 1, "Session ID unknown");
    // A paired phone's requests are not a stranger's: they leave the caps of
    // waiting connections. An unpaired session's stay under them while they last.
    if (session->trusted()) conn->proven();
    if (ws) return upgrade(conn, session);
    if (method == bhttp::verb::get)
      return net::dispatch(session->strand(), [session, conn] { session->poll(conn); });
    if (method == bhttp::verb::post) return data_request(conn, session);
    return engine_error(conn, 3, "Bad request");
  }

  if (ws) return upgrade(conn, nullptr);
  if (method != bhttp::verb::get) return engine_error(conn, 2, "Bad handshake method");
  auto session = make_session(conn->peer_address());
  if (!session) return engine_error(conn, 1, "Session ID unknown");
  net::dispatch(session->strand(), [self = shared_from_this(), session, conn] {
    if (self->on_session_) self->on_session_(session);
    polling_reply(conn, session->open_packet(true), "text/plain; charset=UTF-8");
    session->schedule_ping();
  });
}

void EngineServer::data_request(const std::shared_ptr<Connection>& conn,
                                const std::shared_ptr<EngineSession>& session) {
  // One data request at a time: a second one that overlaps the first is a
  // client error that ends the session (and the first request with it).
  if (session->post_claimed_.exchange(true)) {
    engine_error(conn, 3, "Bad request", bhttp::status::bad_request, /*close=*/true);
    return session->close("transport error");
  }
  auto too_large = [session, conn] {
    // A packet larger than announced ends the session.
    engine_error(conn, 3, "Payload too large", bhttp::status::payload_too_large);
    session->close("transport error");
  };
  if (auto len = conn->content_length(); len && *len > options_.max_payload) return too_large();
  net::dispatch(session->strand(), [session, conn] { session->begin_post(conn); });
  conn->read_body(options_.max_payload, [session, conn, too_large](beast::error_code ec, std::string body) {
    if (ec == bhttp::error::body_limit) return too_large();
    if (ec) {
      // Packets of a broken POST are lost: the session cannot go on.
      conn->close();
      return session->close("transport error");
    }
    net::dispatch(session->strand(), [session, conn, body = std::move(body)]() mutable {
      session->post(conn, std::move(body));
    });
  });
}

void EngineServer::upgrade(const std::shared_ptr<Connection>& conn, std::shared_ptr<EngineSession> session) {
  // One upgrade in flight, and none once the session is on WebSocket: a further
  // request is refused before it becomes a WebSocket that holds a descriptor.
  if (session && session->upgrade_claimed_.exchange(true))
    return engine_error(conn, 3, "Bad request", bhttp::status::bad_request, /*close=*/true);
  const std::string address = conn->peer_address();
  const RequestHeader req = conn->request();
  const WebSocket::Limits limits{options_.max_payload, options_.max_buffered};
  WebSocket::accept(conn->take_stream(), req, strand_, limits,
                    [self = shared_from_this(), session, address](std::shared_ptr<WebSocket> ws) {
                      if (!ws) {
                        if (session) session->upgrade_claimed_ = false;
                        return;
                      }
                      // On the sessions' strand here.
                      if (session) return session->begin_probe(ws);
                      auto fresh = self->make_session(address);
                      if (!fresh) return ws->close();
                      fresh->attach_websocket(ws);
                      if (self->on_session_) self->on_session_(fresh);
                      ws->send(fresh->open_packet(false), false, true);
                      fresh->schedule_ping();
                      // Frames are read once the session is set up.
                      fresh->listen(ws);
                    });
}

}  // namespace kivo::remote
