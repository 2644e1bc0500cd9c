#pragma once
// Engine.IO protocol version 4 on the remote server's port: HTTP long-polling,
// the upgrade from polling to WebSocket, direct WebSocket, the heartbeat and
// the payload limit. Every session, and every WebSocket, runs on the server's
// one strand, on the phones' loop (phones' traffic is small; one thread
// carries it, as a single-threaded server would). A message goes out from the
// thread that sends it: to a WebSocket at once, with no hop to the loop, so a
// state for every phone is one pass over their sockets. Everything a session
// hands to the layer above arrives on the strand.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "remote/http_server.hpp"

namespace kivo::remote {

struct EngineOptions {
  // Designed values; they pass through the clock's scale (announced scaled too).
  std::chrono::milliseconds ping_interval{10000};
  std::chrono::milliseconds ping_timeout{20000};
  std::chrono::milliseconds upgrade_timeout{10000};
  std::size_t max_payload = 100000;  // largest POST body or WebSocket message
  std::size_t max_buffered = 128;    // messages waiting for a transport; more are dropped
  // Sessions that have not been trusted yet (see EngineSession::trust). A new
  // session past either cap ends the oldest untrusted one of its address, or
  // of all: newcomers always get in, trusted sessions are never counted.
  // 0 leaves the count open.
  std::size_t untrusted_per_address = 0;
  std::size_t untrusted_total = 0;
  // An untrusted session ends after this long; 0 lets it stay.
  std::chrono::milliseconds trust_timeout{0};
};

class WebSocket;
class EngineServer;

class EngineSession : public std::enable_shared_from_this<EngineSession> {
 public:
  using Strand = net::strand<net::io_context::executor_type>;  // the phones' loop
  // `strand`: the server's, which its WebSocket runs on too.
  EngineSession(std::shared_ptr<EngineServer> server, std::string id, std::string address, Strand strand);
  ~EngineSession();

  const std::string& id() const { return id_; }
  const std::string& address() const { return address_; }
  Strand& strand() { return strand_; }

  // Queue a message packet; thread-safe. On WebSocket it is written at once
  // by the calling thread; on polling it waits for the next poll. False when
  // the session has ended or too many messages are waiting.
  bool send_text(std::string text);
  // The same with the whole Engine.IO packet made once ("4" and the text), to
  // be shared by every session it goes to.
  bool send_packet(std::shared_ptr<const std::string> packet);
  bool send_binary(std::string bytes);
  // Ends the session once what is queued has been handed to the transport.
  void close_after_flush();
  // Ends the session now. `drop` cuts its connection without the closing
  // handshake, so that its descriptor is free at once.
  void close(std::string reason, bool drop = false);
  // Takes the session out of the untrusted caps and their time limit; thread-safe.
  void trust();
  bool trusted() const { return trusted_.load(); }

  // Set by the layer above when the session is made, before anything arrives.
  std::function<void(std::string_view text)> on_text;
  std::function<void(std::string_view bytes)> on_binary;
  std::function<void(const std::string& reason)> on_close;

 private:
  friend class EngineServer;
  // A text packet is its whole Engine.IO text, type first, shared by every
  // session it goes to; a binary one is its bytes.
  struct Packet {
    std::shared_ptr<const std::string> text;
    std::string bytes;
    bool binary = false;
  };
  static Packet text_packet(char type, std::string_view data);

  bool send(Packet p, bool control);          // any thread
  std::deque<Packet> take_queue();            // what waits for a poll
  void go_websocket(const std::shared_ptr<WebSocket>& ws);  // from now on, messages go to `ws`
  void listen(const std::shared_ptr<WebSocket>& ws);        // its frames and its end come here
  void flush();
  void handle_packet(std::string_view packet, bool binary);
  void poll(const std::shared_ptr<Connection>& conn);
  void begin_post(const std::shared_ptr<Connection>& conn);
  void post(const std::shared_ptr<Connection>& conn, std::string body);
  void attach_websocket(const std::shared_ptr<WebSocket>& ws);  // direct WebSocket
  void begin_probe(const std::shared_ptr<WebSocket>& ws);
  void end_probe();
  void ws_frame(const std::shared_ptr<WebSocket>& ws, std::string data, bool binary);
  void ws_gone(const std::shared_ptr<WebSocket>& ws);
  void schedule_ping();
  void do_close(const std::string& reason, bool drop = false);
  std::string open_packet(bool upgrades) const;

  std::weak_ptr<EngineServer> server_;
  EngineOptions options_;
  std::string id_;
  std::string address_;
  std::uint64_t seq_ = 0;  // order of creation, for the untrusted caps
  std::atomic<bool> trusted_{false};
  // The protocol allows one data request (POST) at a time and one upgrade in
  // flight: each is claimed as its request comes in, before anything is read
  // or accepted. The upgrade stays claimed once the session is on WebSocket.
  std::atomic<bool> post_claimed_{false};
  std::atomic<bool> upgrade_claimed_{false};
  Strand strand_;
  // Everything below is touched on the strand only.
  bool websocket_ = false;
  bool upgrading_ = false;
  bool closed_ = false;
  bool close_after_flush_ = false;
  std::shared_ptr<Connection> poll_;
  std::shared_ptr<Connection> post_;  // the data request whose body is being read
  std::shared_ptr<WebSocket> ws_;
  std::shared_ptr<WebSocket> probe_;
  // What goes out, from any thread: to the WebSocket once there is one, else
  // into the queue a poll takes. Under out_mu_.
  std::mutex out_mu_;
  bool out_closed_ = false;
  std::shared_ptr<WebSocket> out_ws_;
  std::deque<Packet> queue_;
  std::size_t queued_messages_ = 0;
  net::steady_timer ping_timer_;
  net::steady_timer pong_timer_;
  net::steady_timer upgrade_timer_;
  net::steady_timer trust_timer_;
};

class EngineServer : public std::enable_shared_from_this<EngineServer> {
 public:
  using SessionHandler = std::function<void(const std::shared_ptr<EngineSession>&)>;

  // `on_session` runs on the sessions' strand, before its open packet goes out.
  EngineServer(net::thread_pool& pool, EngineOptions options, SessionHandler on_session);

  // A request for the socket endpoint (polling or WebSocket).
  void handle(const std::shared_ptr<Connection>& conn);

  // Ends every session now; no new one starts afterwards.
  void close_all();
  std::size_t session_count() const;
  // Ends the oldest session not trusted yet; false when there is none.
  bool end_oldest_untrusted();

  const EngineOptions& options() const { return options_; }
  net::thread_pool& pool() { return pool_; }
  // The strand every session and WebSocket runs on.
  EngineSession::Strand& strand() { return strand_; }

 private:
  friend class EngineSession;
  std::shared_ptr<EngineSession> make_session(const std::string& address);
  std::shared_ptr<EngineSession> find(const std::string& sid) const;
  void forget(const EngineSession& session);
  void untrust_index_erase(const EngineSession& session);  // with mu_ held
  void upgrade(const std::shared_ptr<Connection>& conn, std::shared_ptr<EngineSession> session);
  void data_request(const std::shared_ptr<Connection>& conn, const std::shared_ptr<EngineSession>& session);

  net::thread_pool& pool_;
  EngineOptions options_;
  SessionHandler on_session_;
  EngineSession::Strand strand_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<EngineSession>> sessions_;
  // Untrusted sessions by age, in all and by address.
  std::map<std::uint64_t, std::weak_ptr<EngineSession>> untrusted_;
  std::map<std::string, std::map<std::uint64_t, std::weak_ptr<EngineSession>>> untrusted_by_address_;
  std::uint64_t next_seq_ = 1;
  bool closed_ = false;
};

}  // namespace kivo::remote
