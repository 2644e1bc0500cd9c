#pragma once
// The remote server's HTTP side on Boost.Beast: one listening port for the
// phone routes and the socket endpoint, on the shared Asio pool. Each accepted
// connection runs on a strand of its own.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

namespace kivo::remote {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

using RequestHeader = bhttp::request<bhttp::empty_body>;
using TextResponse = bhttp::response<bhttp::string_body>;

// Largest request body of every route.
inline constexpr std::uint64_t kMaxRequestBody = 67108864;

class Connection;
class HttpServer;

// One descriptor the server holds, counted until the hold is let go: each
// accepted connection (and the WebSocket it may become) and each file being
// sent. Moves with what holds the descriptor.
class DescriptorHold {
 public:
  DescriptorHold() = default;
  explicit DescriptorHold(std::shared_ptr<std::atomic<std::size_t>> count) : count_(std::move(count)) {
    if (count_) count_->fetch_add(1);
  }
  DescriptorHold(DescriptorHold&& o) noexcept = default;
  DescriptorHold& operator=(DescriptorHold&& o) noexcept {
    if (this != &o) {
      release();
      count_ = std::move(o.count_);
    }
    return *this;
  }
  ~DescriptorHold() { release(); }
  void release() {
    if (auto c = std::exchange(count_, nullptr)) c->fetch_sub(1);
  }

 private:
  std::shared_ptr<std::atomic<std::size_t>> count_;
};

// A connection handed over to another protocol (a WebSocket upgrade): its
// stream, what has been read past the request's header, and its place in the
// server's count of descriptors.
struct TakenStream {
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  DescriptorHold hold;
};

// A file (or a part of one) to stream as the body of a reply.
struct FileReply {
  int fd = -1;                    // owned: closed when the reply ends
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bhttp::status status = bhttp::status::ok;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
};

// Answers a request whose header has been read. Handlers run on the
// connection's strand; they must end the exchange with exactly one of the
// Connection's reply functions (or hand the stream over).
using RequestHandler = std::function<void(const std::shared_ptr<Connection>&)>;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<HttpServer> server, tcp::socket&& socket, DescriptorHold hold);
  ~Connection();

  void start();

  const RequestHeader& request() const { return header_; }
  // The declared body length, when the request has one.
  std::optional<std::uint64_t> content_length() const {
    if (!parser_) return std::nullopt;
    const auto len = parser_->content_length();
    return len ? std::optional<std::uint64_t>(*len) : std::nullopt;
  }
  const std::string& peer_address() const { return peer_; }
  bool head() const { return request().method() == bhttp::verb::head; }
  std::string path() const;   // the target up to '?' or '#', as sent
  std::optional<std::string> query() const;  // after '?', up to '#'; nullopt when there is no '?'

  // Reads the whole body as text; a body over `limit` bytes fails with
  // bhttp::error::body_limit.
  void read_body(std::uint64_t limit, std::function<void(beast::error_code, std::string)> done);
  // Reads the body in pieces; `chunk` answers false to stop reading.
  void read_body_chunks(std::uint64_t limit, std::function<bool(std::span<const char>)> chunk,
                        std::function<void(beast::error_code)> done);

  // Replies. Thread-safe: from another thread the reply is posted to the
  // connection's strand. `close` ends the connection after the reply (always
  // so when the body has not been read). HEAD requests get the headers only.
  void reply(TextResponse res, bool close = false);
  void reply_file(FileReply file);

  // For a WebSocket upgrade: the stream and what has been read past the header.
  // The connection is done afterwards. On the strand.
  TakenStream take_stream();

  // Every request counts, from its header until its reply, with the
  // connections that have sent nothing, under their caps (a stranger's request
  // in flight holds a descriptor as a silent connection does). A handler that
  // knows the client (a valid token, a paired session) takes the request out of
  // that count. Thread-safe.
  void proven();

  // `gone` runs once (on the strand) when the connection closes before a reply
  // to the current request has begun: a held poll whose client went away, or
  // one closed to make room. Replying forgets it. Thread-safe.
  void on_gone(std::function<void()> gone);

  // Ends the connection now (from any thread).
  void close();
  // Closes after the current exchange; an idle connection closes at once.
  void finish_gracefully();

  net::any_io_executor executor() { return stream_.get_executor(); }

 private:
  void read_header();
  void on_header(beast::error_code ec);
  void after_reply(bool close);
  void write_text(std::shared_ptr<TextResponse> res, bool close);
  void pump_file(std::shared_ptr<struct FileJob> job);
  // After a reply sent before the request's body was read: our side is shut,
  // what the client still sends is read and dropped for a short while, so that
  // its unread bytes do not reset the connection under the reply.
  void linger_close();
  void drain(std::shared_ptr<std::array<char, 16384>> buf, std::size_t taken);
  void do_close();

  std::shared_ptr<HttpServer> server_;
  beast::tcp_stream stream_;
  DescriptorHold hold_;
  std::function<void()> gone_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::empty_body>> parser_;
  RequestHeader header_;
  std::string peer_;
  bool idle_ = true;       // waiting for the next request's header
  bool body_read_ = true;  // the current request's body has been consumed
  bool body_reading_ = false;  // a read of the body is under way
  bool closing_ = false;
  bool closed_ = false;
  bool taken_ = false;
  friend class HttpServer;
  std::uint64_t wait_seq_ = 0;  // its place among the waiting connections; guarded by the server's lock
  bool served_ = false;         // a request has been read
};

class HttpServer : public std::enable_shared_from_this<HttpServer> {
 public:
  struct Options {
    std::string bind_address = "0.0.0.0";
    int attempts = 10;
    std::chrono::milliseconds retry_pause{500};  // designed value; scaled by the clock
    // Connections waiting for a request. Those that have sent none yet (and
    // requests held unproven) are capped per address: past it a newcomer closes
    // the oldest of its address. All waiting ones, those between two requests
    // too, are capped in total: past it a newcomer closes the oldest that has
    // sent nothing, else the oldest of all. Newcomers always get in. 0 leaves
    // a count open.
    std::size_t waiting_per_address = 0;
    std::size_t waiting_total = 0;
    // Descriptors the server may hold: its connections, the WebSockets they
    // became and the files it is sending. A newcomer past it closes a waiting
    // connection (one that has sent nothing or holds a request not proven
    // first), else whatever `make_room` ends (true when it ended something);
    // when nothing can go, the newcomer is closed at once. The rest of the
    // process keeps the descriptors above it. 0 leaves it open.
    std::size_t max_open = 0;
    std::function<bool()> make_room;
  };

  HttpServer(net::thread_pool& pool, Options options, RequestHandler handler);

  // Binds (moving to the next port while the port is in use, at most
  // `attempts` times, never past 65535) and serves. `bound` is called once on a
  // worker: with the port on success, nullopt when every attempt failed.
  void start(std::uint16_t port, std::function<void(std::optional<std::uint16_t>)> bound);

  // Stops accepting at once; each open exchange finishes, then its connection closes.
  void shutdown();
  // Closes the listener and every connection now.
  void stop_now();
  bool stopping() const { return stopping_; }
  std::uint16_t port() const { return port_; }

  // Connections register themselves so that shutdown reaches them.
  void add(const std::shared_ptr<Connection>& c);
  void remove(Connection* c);
  // The connection waits (again) for a request, or no longer. `fresh`: it has
  // sent none yet, or holds one unproven.
  void begin_wait(const std::shared_ptr<Connection>& c, bool fresh);
  void end_wait(Connection& c);
  std::size_t waiting() const;
  // Descriptors held now (see Options::max_open).
  std::size_t open() const { return open_->load(); }
  // A hold on one more descriptor (a file being sent).
  DescriptorHold hold() { return DescriptorHold(open_); }
  const RequestHandler& handler() const { return handler_; }

 private:
  // Stops accepting and answers the connections still open.
  std::vector<std::shared_ptr<Connection>> stop_accepting();
  void try_bind(std::uint16_t port, int attempt, std::function<void(std::optional<std::uint16_t>)> bound);
  void do_accept();
  // After a failed accept: at once, or after a pause while descriptors or
  // memory have run out, so that a full table does not spin the loop.
  void accept_again(const beast::error_code& ec);
  // At the ceiling of descriptors: closes one holder that may go. False when none may.
  bool make_room();

  net::thread_pool& pool_;
  Options options_;
  RequestHandler handler_;
  net::strand<net::thread_pool::executor_type> strand_;
  std::optional<tcp::acceptor> acceptor_;
  std::unique_ptr<net::steady_timer> retry_timer_;
  std::unique_ptr<net::steady_timer> accept_timer_;
  std::chrono::milliseconds accept_pause_{0};
  std::chrono::steady_clock::time_point last_pause_log_{};
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint16_t> port_{0};
  void erase_wait(Connection& c);  // with mu_ held
  // Takes the waiting entry `seq` out. With mu_ held.
  std::weak_ptr<Connection> take_wait(std::uint64_t seq);

  mutable std::mutex mu_;
  std::map<Connection*, std::weak_ptr<Connection>> connections_;
  struct Waiting {
    std::weak_ptr<Connection> conn;
    std::string address;
    bool fresh = true;
  };
  std::map<std::uint64_t, Waiting> waiting_;  // by age
  std::set<std::uint64_t> fresh_;             // those that have sent nothing, by age
  std::map<std::string, std::set<std::uint64_t>> fresh_by_address_;
  std::uint64_t next_wait_ = 1;
  std::chrono::steady_clock::time_point last_evict_log_{};
  std::chrono::steady_clock::time_point last_full_log_{};
  std::shared_ptr<std::atomic<std::size_t>> open_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// Raises the soft limit of open descriptors to the hard one (once per
// process) and answers the soft limit now in force.
std::uint64_t raise_descriptor_limit();

// Helpers for building text replies.
TextResponse text_reply(bhttp::status status, std::string body, const RequestHeader& req);

}  // namespace kivo::remote
