#include "remote/engineio.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "remote/log_name.hpp"
#include "remote/random.hpp"
#include "remote/routes.hpp"
#include "remote/text.hpp"

namespace kivo::remote {

namespace websocket = beast::websocket;

namespace {

constexpr char kSeparator = '\x1e';

void engine_error(const std::shared_ptr<Connection>& conn, int code, std::string_view message,
                  bhttp::status status = bhttp::status::bad_request) {
  TextResponse res{status, conn->request().version()};
  res.set(bhttp::field::content_type, "application/json");
  res.body() = json{{"code", code}, {"message", message}}.dump();
  conn->reply(std::move(res));
}

void polling_reply(const std::shared_ptr<Connection>& conn, std::string body, const char* type) {
  TextResponse res{bhttp::status::ok, conn->request().version()};
  res.set(bhttp::field::content_type, type);
  res.set(bhttp::field::cache_control, "no-store");
  res.body() = std::move(body);
  conn->reply(std::move(res));
}

}  // namespace

// ---- one WebSocket ----

class WsConn : public std::enable_shared_from_this<WsConn> {
 public:
  WsConn(beast::tcp_stream&& stream, std::size_t max_queue) : ws_(std::move(stream)), max_queue_(max_queue) {}

  void accept(const RequestHeader& req, std::size_t max_message, std::function<void(bool)> done) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(max_message);
    auto r = std::make_shared<RequestHeader>(req);
    ws_.async_accept(*r, [self = shared_from_this(), r, done = std::move(done)](beast::error_code ec) {
      if (ec) self->closed_ = true;
      done(!ec);
    });
  }

  // Frames go to `session` from now on.
  void start(std::weak_ptr<EngineSession> session) {
    net::dispatch(ws_.get_executor(), [self = shared_from_this(), session = std::move(session)] {
      self->session_ = session;
      self->read();
    });
  }

  // Thread-safe. Control frames (heartbeat, probe, open) are never dropped.
  void send(std::string data, bool binary, bool control = false) {
    net::dispatch(ws_.get_executor(), [self = shared_from_this(), data = std::move(data), binary, control]() mutable {
      if (self->closed_ || self->closing_) return;
      if (!control && self->out_.size() >= self->max_queue_) return;
      self->out_.push_back({std::move(data), binary});
      if (!self->writing_) self->write_next();
    });
  }

  // Closes once the queued frames are written.
  void close() {
    net::dispatch(ws_.get_executor(), [self = shared_from_this()] {
      if (self->closed_ || self->closing_) return;
      self->closing_ = true;
      if (!self->writing_) self->do_close();
    });
  }

  // The strand the WebSocket runs on, when it is one of the pool's.
  std::optional<EngineSession::Strand> strand() {
    if (auto* st = ws_.get_executor().target<EngineSession::Strand>()) return *st;
    return std::nullopt;
  }

  // Drops the connection at once.
  void abort() {
    net::dispatch(ws_.get_executor(), [self = shared_from_this()] {
      if (self->closed_) return;
      self->closed_ = true;
      beast::get_lowest_layer(self->ws_).close();
    });
  }

 private:
  struct Frame {
    std::string data;
    bool binary;
  };

  void read() {
    ws_.async_read(buf_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->gone();
      std::string data = beast::buffers_to_string(self->buf_.data());
      self->buf_.consume(self->buf_.size());
      const bool binary = !self->ws_.got_text();
      if (auto s = self->session_.lock())
        net::post(s->strand(), [s, self, data = std::move(data), binary]() mutable {
          s->ws_frame(self, std::move(data), binary);
        });
      self->read();
    });
  }

  void write_next() {
    writing_ = true;
    ws_.text(!out_.front().binary);
    ws_.async_write(net::buffer(out_.front().data), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->gone();
      self->out_.pop_front();
      if (!self->out_.empty()) return self->write_next();
      if (self->closing_) self->do_close();
    });
  }

  void do_close() {
    ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {
      self->closed_ = true;
      beast::get_lowest_layer(self->ws_).close();
    });
  }

  void gone() {
    if (gone_) return;
    gone_ = true;
    closed_ = true;
    out_.clear();
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    if (auto s = session_.lock()) net::post(s->strand(), [s, self = shared_from_this()] { s->ws_gone(self); });
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::size_t max_queue_;
  beast::flat_buffer buf_;
  std::deque<Frame> out_;
  std::weak_ptr<EngineSession> session_;
  bool writing_ = false;
  bool closing_ = false;
  bool closed_ = false;
  bool gone_ = false;
};

// ---- EngineSession ----

EngineSession::EngineSession(std::shared_ptr<EngineServer> server, std::string id, std::string address,
                             std::optional<Strand> strand)
    : server_(server),
      options_(server->options()),
      id_(std::move(id)),
      address_(std::move(address)),
      strand_(strand ? std::move(*strand) : net::make_strand(server->pool())),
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

bool EngineSession::send_text(std::string text) {
  net::dispatch(strand_, [self = shared_from_this(), text = std::move(text)]() mutable {
    self->queue({'4', std::move(text), false}, false);
    self->flush();
  });
  return true;
}

bool EngineSession::send_binary(std::string bytes) {
  net::dispatch(strand_, [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
    self->queue({'4', std::move(bytes), true}, false);
    self->flush();
  });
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

void EngineSession::queue(Packet p, bool control) {
  if (closed_) return;
  if (!control) {
    if (queued_messages_ >= options_.max_buffered) return;  // dropped, as an undeliverable reply is
    ++queued_messages_;
  }
  queue_.push_back(std::move(p));
}

void EngineSession::flush() {
  if (closed_) return;
  if (websocket_) {
    if (!ws_) return;
    for (auto& p : queue_) {
      if (p.binary) ws_->send(std::move(p.data), true);
      else ws_->send(std::string(1, p.type) + p.data, false, p.type != '4');
    }
    queue_.clear();
    queued_messages_ = 0;
    if (close_after_flush_) do_close("server close");
    return;
  }
  if (!poll_) return;
  std::string payload;
  if (!queue_.empty()) {
    for (std::size_t i = 0; i < queue_.size(); ++i) {
      if (i) payload += kSeparator;
      const auto& p = queue_[i];
      if (p.binary) payload += "b" + base64_encode(p.data);
      else (payload += p.type) += p.data;
    }
  } else if (upgrading_) {
    payload = "6";  // lets the client end this poll and finish its upgrade
  } else if (!close_after_flush_) {
    return;
  }
  queue_.clear();
  queued_messages_ = 0;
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
      queue({'3', std::string(data), false}, true);
      return flush();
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
    self->queue({'2', "", false}, true);
    self->flush();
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
  flush();
}

void EngineSession::post(const std::shared_ptr<Connection>& conn, std::string body) {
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

void EngineSession::attach_websocket(const std::shared_ptr<WsConn>& ws) {
  websocket_ = true;
  ws_ = ws;
  ws->start(weak_from_this());
}

void EngineSession::begin_probe(const std::shared_ptr<WsConn>& ws) {
  if (closed_ || websocket_ || probe_) return ws->close();
  probe_ = ws;
  ws->start(weak_from_this());
  upgrade_timer_.expires_after(Clock::scaled(options_.upgrade_timeout));
  upgrade_timer_.async_wait([self = shared_from_this(), ws](beast::error_code ec) {
    if (ec || self->probe_ != ws) return;
    // The upgrade did not complete: the session goes on polling.
    self->probe_.reset();
    self->upgrading_ = false;
    ws->close();
  });
}

void EngineSession::ws_frame(const std::shared_ptr<WsConn>& ws, std::string data, bool binary) {
  if (closed_) return;
  if (ws == probe_) {
    if (!binary && data == "2probe") {
      ws->send("3probe", false, true);
      upgrading_ = true;
      return flush();
    }
    if (!binary && data == "5" && upgrading_) {
      upgrade_timer_.cancel();
      websocket_ = true;
      upgrading_ = false;
      ws_ = std::exchange(probe_, nullptr);
      if (poll_) polling_reply(std::exchange(poll_, nullptr), "6", "text/plain; charset=UTF-8");
      return flush();
    }
    return;  // nothing else belongs on a probe
  }
  if (ws == ws_) handle_packet(data, binary);
}

void EngineSession::ws_gone(const std::shared_ptr<WsConn>& ws) {
  if (ws == ws_) return do_close("transport close");
  if (ws == probe_) {
    probe_.reset();
    upgrading_ = false;
    upgrade_timer_.cancel();
  }
}

void EngineSession::do_close(const std::string& reason, bool drop) {
  if (closed_) return;
  closed_ = true;
  ping_timer_.cancel();
  pong_timer_.cancel();
  upgrade_timer_.cancel();
  trust_timer_.cancel();
  if (poll_) {
    // What was queued goes out with the close packet.
    std::string payload;
    for (const auto& p : queue_) {
      if (p.binary) payload += "b" + base64_encode(p.data);
      else (payload += p.type) += p.data;
      payload += kSeparator;
    }
    polling_reply(std::exchange(poll_, nullptr), payload + "1", "text/plain; charset=UTF-8");
  }
  if (ws_ && drop) {
    std::exchange(ws_, nullptr)->abort();
  } else if (ws_) {
    // Whatever was queued before the close still goes out first.
    for (auto& p : queue_) {
      if (p.binary) ws_->send(std::move(p.data), true);
      else ws_->send(std::string(1, p.type) + p.data, false, true);
    }
    std::exchange(ws_, nullptr)->close();
  }
  queue_.clear();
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
    : pool_(pool), options_(options), on_session_(std::move(on_session)) {}

std::shared_ptr<EngineSession> EngineServer::make_session(const std::string& address,
                                                         std::optional<EngineSession::Strand> strand) {
  auto s = std::make_shared<EngineSession>(shared_from_this(), random_id(20), address, std::move(strand));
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
    if (ws) return upgrade(conn, session);
    if (method == bhttp::verb::get)
      return net::dispatch(session->strand(), [session, conn] { session->poll(conn); });
    if (method == bhttp::verb::post) {
      auto too_large = [session, conn] {
        // A packet larger than announced ends the session.
        engine_error(conn, 3, "Payload too large", bhttp::status::payload_too_large);
        session->close("transport error");
      };
      if (auto len = conn->content_length(); len && *len > options_.max_payload) return too_large();
      return conn->read_body(options_.max_payload, [session, conn, too_large](beast::error_code ec, std::string body) {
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

void EngineServer::upgrade(const std::shared_ptr<Connection>& conn, std::shared_ptr<EngineSession> session) {
  const std::string address = conn->peer_address();
  const RequestHeader req = conn->request();
  auto [stream, buffer] = conn->take_stream();
  auto ws = std::make_shared<WsConn>(std::move(stream), options_.max_buffered);
  ws->accept(req, options_.max_payload, [self = shared_from_this(), ws, session, address](bool ok) {
    if (!ok) return;
    if (session) return net::dispatch(session->strand(), [session, ws] { session->begin_probe(ws); });
    auto fresh = self->make_session(address, ws->strand());
    if (!fresh) return ws->close();
    net::dispatch(fresh->strand(), [self, fresh, ws] {
      fresh->attach_websocket(ws);
      if (self->on_session_) self->on_session_(fresh);
      ws->send(fresh->open_packet(false), false, true);
      fresh->schedule_ping();
    });
  });
}

}  // namespace kivo::remote
