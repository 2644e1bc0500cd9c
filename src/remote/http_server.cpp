/*
 * Accepts connections, reads HTTP requests from each and sends text or file replies, while holding
 * descriptors and waiting connections to the configured caps. Accepting runs on the server's
 * strand; each connection then loops on its own strand from read_header through the handler and a
 * reply to after_reply, which reads again or closes. Flags for an unread body, a requested close
 * and a stream given away steer that last step. The strands meet in the registry and the waiting
 * lists, which one mutex guards; connections are closed only after it is released.
 */
#include "remote/http_server.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "remote/log_name.hpp"

namespace kivo::remote {

using namespace std::chrono_literals;

namespace {

constexpr auto kReadTimeout = 30s;    // header, and each piece of a body
constexpr auto kWriteTimeout = 60s;   // each piece of a reply
// A closing connection reads what its client still sends for at most this long, and this much.
constexpr auto kLingerTime = 2s;
constexpr std::size_t kLingerBytes = 1u << 20;
// The most that one pread, and so one write of a file reply, carries.
constexpr std::size_t kFileChunk = 64 * 1024;

// A chunked request counts as having a body even if it turns out empty. The answer sets body_read_
// for the new request, and a reply sent while that is false ends the connection.
bool has_body(const RequestHeader& req) {
  if (req.chunked()) return true;
  auto it = req.find(bhttp::field::content_length);
  return it != req.end() && it->value() != "0";
}

}  // namespace

std::uint64_t raise_descriptor_limit() {
  // The static initialiser runs once, also when threads call together; later calls get the stored
  // value. If setrlimit fails, rl keeps the old soft limit, so the answer is what is really in
  // force.
  static const std::uint64_t limit = [] {
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return std::uint64_t{1024};
    if (rl.rlim_cur < rl.rlim_max) {
      rlimit raised = rl;
      raised.rlim_cur = rl.rlim_max;
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
    }
    return rl.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(rl.rlim_cur);
  }();
  return limit;
}

TextResponse text_reply(bhttp::status status, std::string body, const RequestHeader& req) {
  // The version is copied from the request. Content-Length is left to prepare_payload in
  // write_text.
  TextResponse res{status, req.version()};
  res.set(bhttp::field::content_type, "text/plain; charset=utf-8");
  res.body() = std::move(body);
  return res;
}

// ---- Connection ----

struct FileJob {
  // Closed by the destructor, which runs when the last write callback lets the job go. The
  // destructor's body runs before hold is destroyed, so the count drops only after the descriptor
  // is closed.
  int fd = -1;
  DescriptorHold hold;
  // The next byte to read from the file; it advances together with the fall of remaining.
  std::uint64_t offset = 0;
  std::uint64_t remaining = 0;
  std::array<char, kFileChunk> buf;
  bhttp::response<bhttp::buffer_body> res;
  // Refers to res, so both live in this one heap object. It is built only once the headers are
  // complete, and not at all for HEAD.
  std::optional<bhttp::response_serializer<bhttp::buffer_body>> sr;
  ~FileJob() {
    if (fd >= 0) ::close(fd);
  }
};

Connection::Connection(std::shared_ptr<HttpServer> server, tcp::socket&& socket, DescriptorHold hold)
    : server_(std::move(server)), stream_(std::move(socket)), hold_(std::move(hold)) {
  beast::error_code ec;
  auto ep = stream_.socket().remote_endpoint(ec);
  // Kept as text because it is the key of the per-address cap. If the endpoint cannot be read it
  // stays empty, and such connections share one entry.
  if (!ec) peer_ = ep.address().to_string();
}

Connection::~Connection() {
  // A raw pointer is passed because shared_from_this no longer works in a destructor. A connection
  // that do_close already removed is simply not found.
  if (server_) server_->remove(this);
}

void Connection::start() {
  server_->add(shared_from_this());
  // The caller is on the server's strand, so the first read is moved to the connection's own. This
  // cannot happen in the constructor, where no shared_ptr exists yet.
  net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
}

std::string Connection::path() const {
  std::string_view t(request().target().data(), request().target().size());
  return std::string(t.substr(0, t.find_first_of("?#")));
}

std::optional<std::string> Connection::query() const {
  std::string_view t(request().target().data(), request().target().size());
  // The fragment is cut first, so a '?' inside it is not taken for a query: "/a#b?c" gives
  // nullopt, while "/a?" gives an empty string.
  const auto hash = t.find('#');
  if (hash != std::string_view::npos) t = t.substr(0, hash);
  const auto q = t.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  return std::string(t.substr(q + 1));
}

void Connection::read_header() {
  if (closed_) return;
  if (closing_ || server_->stopping()) return do_close();
  idle_ = true;
  // A connection that has not yet sent a request enters as fresh and is closed before those that
  // sit between two requests.
  server_->begin_wait(shared_from_this(), !served_);
  // A Beast parser handles one message, so each request gets a new one. buffer_ is kept, since it
  // may already hold the start of the next request.
  parser_.emplace();
  parser_->header_limit(16 * 1024);
  // Each route sets its own limit. (An empty limit compares as exceeded in this Beast.)
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  stream_.expires_after(kReadTimeout);
  bhttp::async_read_header(stream_, buffer_, *parser_,
                           [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
}

void Connection::on_header(beast::error_code ec) {
  idle_ = false;
  if (closed_) return;
  // The request counts as a stranger's until a handler knows better.
  server_->begin_wait(shared_from_this(), true);
  if (ec) {
    if (ec == bhttp::error::end_of_stream || ec == net::error::operation_aborted || ec == beast::error::timeout ||
        ec == net::error::connection_reset || ec == net::error::eof)
      return do_close();
    // A request that does not parse.
    log::debug(kModule, "[RemoteServer] bad request from {}: {}", peer_, ec.message());
    // The header of an earlier request must not shape this reply: after a HEAD, for instance, the
    // error text would be left out.
    header_ = {};
    header_.version(11);
    // Marks input as unread, so after_reply lingers instead of closing at once and the client can
    // still receive the 400.
    body_read_ = false;
    return reply(text_reply(bhttp::status::bad_request, "Bad Request", header_), true);
  }
  // A copy, because the body readers move the parser away while handlers and replies still need
  // the header.
  header_ = parser_->get();
  served_ = true;
  body_read_ = !has_body(header_);
  server_->handler()(shared_from_this());
}

// Continues the header's parser with a string body, so it can be called once per request and not
// together with read_body_chunks. One deadline covers the whole body here, whereas
// read_body_chunks sets it anew for each piece.
void Connection::read_body(std::uint64_t limit, std::function<void(beast::error_code, std::string)> done) {
  auto p = std::make_shared<bhttp::request_parser<bhttp::string_body>>(std::move(*parser_));
  p->body_limit(limit);
  stream_.expires_after(kReadTimeout);
  body_reading_ = true;
  bhttp::async_read(stream_, buffer_, *p,
                    [self = shared_from_this(), p, done = std::move(done)](beast::error_code ec, std::size_t) {
                      // Both flags are set before done runs, because done may reply and the reply
                      // decides by them whether to keep the connection. After a failed read
                      // body_read_ stays false, which forces a close.
                      self->body_reading_ = false;
                      self->body_read_ = !ec;
                      done(ec, ec ? std::string() : std::move(p->get().body()));
                    });
}

namespace {

// Reads a body into a fixed buffer, piece by piece as the bytes come.
struct ChunkReader : std::enable_shared_from_this<ChunkReader> {
  bhttp::request_parser<bhttp::buffer_body> parser;
  std::array<char, 64 * 1024> buf;
  // Answering false stops the reading; done then gets operation_aborted.
  std::function<bool(std::span<const char>)> chunk;
  std::function<void(beast::error_code)> done;
  explicit ChunkReader(bhttp::request_parser<bhttp::empty_body>&& p) : parser(std::move(p)) {}

  template <class Stream>
  void next(Stream& stream, beast::flat_buffer& buffer, std::function<void(bool)> finished_body) {
    // A request without a body ends here on the first call, so done can run before
    // read_body_chunks returns. finished_body goes first, so that a reply sent from done already
    // sees the body as read. Taking done out with exchange also drops its reference to the
    // connection.
    if (parser.is_done()) {
      finished_body(true);
      return std::exchange(done, nullptr)({});
    }
    // The parser moves data and lowers size as it writes, so both are set again before each read.
    parser.get().body().data = buf.data();
    parser.get().body().size = buf.size();
    stream.expires_after(kReadTimeout);
    // Each piece is handed on as it arrives, not once the buffer is full, so
    // that a slow body is seen (and counted) byte by byte.
    bhttp::async_read_some(
        stream, buffer, parser,
        [self = shared_from_this(), &stream, &buffer, finished_body](beast::error_code ec, std::size_t) {
          // need_buffer only says that buf is full; the next round offers it empty again.
          if (ec == bhttp::error::need_buffer) ec = {};
          // size now holds the space left over: if 1000 bytes arrived, it is 64536 of 65536, and
          // got is 1000.
          const std::size_t got = self->buf.size() - self->parser.get().body().size;
          if (!ec && got > 0 && !self->chunk(std::span<const char>(self->buf.data(), got)))
            return std::exchange(self->done, nullptr)(net::error::operation_aborted);
          if (ec) return std::exchange(self->done, nullptr)(ec);
          self->next(stream, buffer, finished_body);
        });
  }
};

}  // namespace

void Connection::read_body_chunks(std::uint64_t limit, std::function<bool(std::span<const char>)> chunk,
                                  std::function<void(beast::error_code)> done) {
  auto reader = std::make_shared<ChunkReader>(std::move(*parser_));
  reader->parser.body_limit(limit);
  reader->chunk = std::move(chunk);
  // The connection outlives the reads: the reader's callbacks hold it.
  auto self = shared_from_this();
  body_reading_ = true;
  // Wraps the caller's callback so that the flag is cleared on every way out: end of body, error
  // or a refused piece.
  reader->done = [self, done = std::move(done)](beast::error_code ec) {
    self->body_reading_ = false;
    done(ec);
  };
  reader->next(stream_, buffer_, [self](bool) { self->body_read_ = true; });
}

void Connection::reply(TextResponse res, bool close) {
  // The message must outlive both the dispatch and the asynchronous write, so the callbacks share
  // it.
  auto r = std::make_shared<TextResponse>(std::move(res));
  net::dispatch(stream_.get_executor(), [self = shared_from_this(), r, close] { self->write_text(r, close); });
}

void Connection::write_text(std::shared_ptr<TextResponse> res, bool close) {
  if (closed_ || taken_) return;
  // A reply has begun, so the on_gone callback is forgotten and will not run if the connection
  // closes during the write.
  gone_ = nullptr;
  // Unread body bytes would be parsed as the next request, so such a connection cannot be kept
  // open.
  close = close || closing_ || !body_read_ || server_->stopping();
  res->keep_alive(!close && request().keep_alive());
  // Sets Content-Length from the body. It runs before the HEAD branch copies the headers, so HEAD
  // reports the same length as GET would.
  res->prepare_payload();
  stream_.expires_after(kWriteTimeout);
  if (head()) {
    auto h = std::make_shared<bhttp::response<bhttp::empty_body>>(res->result(), res->version());
    for (const auto& f : *res) h->set(f.name_string(), f.value());
    h->keep_alive(res->keep_alive());
    bhttp::async_write(stream_, *h, [self = shared_from_this(), h, keep = res->keep_alive()](beast::error_code ec, std::size_t) {
      ec ? self->do_close() : self->after_reply(!keep);
    });
    return;
  }
  bhttp::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
    ec ? self->do_close() : self->after_reply(!res->keep_alive());
  });
}

// Takes over file.fd. The job is made before anything can return early, so the descriptor is
// closed even when the connection has already gone.
void Connection::reply_file(FileReply file) {
  auto job = std::make_shared<FileJob>();
  job->fd = file.fd;
  job->hold = server_->hold();
  job->offset = file.offset;
  job->remaining = file.length;
  job->res.result(file.status);
  job->res.version(11);
  for (auto& [k, v] : file.headers) job->res.set(k, v);
  net::dispatch(stream_.get_executor(), [self = shared_from_this(), job, length = file.length] {
    if (self->closed_) return;
    self->gone_ = nullptr;
    const bool close = self->closing_ || !self->body_read_ || self->server_->stopping();
    job->res.keep_alive(!close && self->request().keep_alive());
    // The length is promised here, before any byte is read; pump_file can only close the
    // connection if the file turns out shorter.
    job->res.content_length(length);
    self->stream_.expires_after(kWriteTimeout);
    if (self->head()) {
      auto h = std::make_shared<bhttp::response<bhttp::empty_body>>(job->res.result(), 11);
      for (const auto& f : job->res) h->set(f.name_string(), f.value());
      h->keep_alive(job->res.keep_alive());
      bhttp::async_write(self->stream_, *h, [self, h, job](beast::error_code ec, std::size_t) {
        ec ? self->do_close() : self->after_reply(!h->keep_alive());
      });
      return;
    }
    // No data but more to come: this lets the serializer send the header alone, and pump_file
    // fills in the body afterwards.
    job->res.body().data = nullptr;
    job->res.body().more = true;
    job->sr.emplace(job->res);
    bhttp::async_write_header(self->stream_, *job->sr, [self, job](beast::error_code ec, std::size_t) {
      if (ec) return self->do_close();
      self->pump_file(job);
    });
  });
}

// Sends one piece per call and is called again by its own write callback. A reply of 150000 bytes
// goes out as 65536, 65536 and 18928, then a last call with nothing remaining sets more to false,
// which lets the serializer finish.
void Connection::pump_file(std::shared_ptr<FileJob> job) {
  if (closed_) return;
  if (job->remaining == 0) {
    job->res.body().data = nullptr;
    job->res.body().size = 0;
    job->res.body().more = false;
  } else {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(job->buf.size(), job->remaining));
    ssize_t n;
    do {
      // pread takes its position from the job and leaves the descriptor's own file position alone.
      // A signal that interrupts it is no failure, so it is repeated.
      n = ::pread(job->fd, job->buf.data(), want, static_cast<off_t>(job->offset));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      // The file shrank or failed under us: the promised length cannot be kept.
      log::warn(kModule, "[RemoteServer] file reply ended early: {}", n < 0 ? std::strerror(errno) : "end of file");
      return do_close();
    }
    job->offset += static_cast<std::uint64_t>(n);
    job->remaining -= static_cast<std::uint64_t>(n);
    job->res.body().data = job->buf.data();
    job->res.body().size = static_cast<std::size_t>(n);
    job->res.body().more = true;
  }
  // Set for each piece, so a large file may take longer in all than kWriteTimeout as long as each
  // piece gets through.
  stream_.expires_after(kWriteTimeout);
  bhttp::async_write(stream_, *job->sr, [self = shared_from_this(), job](beast::error_code ec, std::size_t) {
    // The serializer has used up this piece and asks for the next, which is the normal result
    // while more is true.
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec) return self->do_close();
    if (job->sr->is_done()) return self->after_reply(!job->res.keep_alive());
    self->pump_file(job);
  });
}

void Connection::after_reply(bool close) {
  // A reply that ends a body read still under way (a client too slow, say) closes at once.
  if (close) return body_read_ || body_reading_ ? do_close() : linger_close();
  read_header();
}

void Connection::linger_close() {
  if (closed_ || taken_) return;
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (ec) return do_close();
  // Lingering holds a descriptor as a silent connection does, and goes first to make room.
  server_->begin_wait(shared_from_this(), true);
  stream_.expires_after(kLingerTime);
  // Bytes already in buffer_ count towards kLingerBytes: with 4096 of them, 1044480 are left. The
  // size is therefore taken before they are consumed.
  drain(std::make_shared<std::array<char, 16384>>(), buffer_.size());
  buffer_.consume(buffer_.size());
}

// Does not renew the deadline, so the whole linger lasts at most kLingerTime however steadily the
// client sends. The client's own close arrives as an error and ends it too.
void Connection::drain(std::shared_ptr<std::array<char, 16384>> buf, std::size_t taken) {
  if (closed_) return;
  stream_.async_read_some(net::buffer(*buf), [self = shared_from_this(), buf, taken](beast::error_code ec, std::size_t n) {
    if (ec || taken + n >= kLingerBytes || self->server_->stopping()) return self->do_close();
    self->drain(buf, taken + n);
  });
}

// Takes away only the waiting entry; the connection stays registered, so shutdown still reaches
// it. The next read_header enters it again.
void Connection::proven() { server_->end_wait(*this); }

void Connection::on_gone(std::function<void()> gone) {
  net::dispatch(stream_.get_executor(), [self = shared_from_this(), gone = std::move(gone)]() mutable {
    // On a connection that is already finished gone runs at once, so the caller is told in either
    // order of events. A later call replaces the callback set before.
    if (self->closed_ || self->taken_) return gone();
    self->gone_ = std::move(gone);
  });
}

TakenStream Connection::take_stream() {
  // From here on do_close and write_text do nothing, so a late reply or close cannot touch the
  // moved stream.
  taken_ = true;
  gone_ = nullptr;
  server_->remove(this);
  // The deadline set for reading the request would otherwise still apply to the new owner's
  // operations.
  stream_.expires_never();
  // The hold moves along, so the descriptor stays counted without a gap.
  return {std::move(stream_), std::move(buffer_), std::move(hold_)};
}

void Connection::close() {
  net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->do_close(); });
}

void Connection::finish_gracefully() {
  net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
    // Read by the reply functions and read_header, so a busy connection closes once its current
    // exchange is over.
    self->closing_ = true;
    if (self->idle_) self->do_close();
  });
}

void Connection::do_close() {
  if (closed_ || taken_) return;
  // Set first, since closing the stream makes pending operations call back with an error, and many
  // of those callbacks come here again.
  closed_ = true;
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
  stream_.close();
  // Let go after the close, so that the count does not fall while the descriptor is still open.
  hold_.release();
  server_->remove(this);
  // Taken out before the call, so it runs at most once.
  if (auto gone = std::exchange(gone_, nullptr)) gone();
}

// ---- HttpServer ----

HttpServer::HttpServer(net::thread_pool& pool, Options options, RequestHandler handler)
    : pool_(pool), options_(std::move(options)), handler_(std::move(handler)), strand_(net::make_strand(pool)) {}

void HttpServer::start(std::uint16_t port, std::function<void(std::optional<std::uint16_t>)> bound) {
  net::dispatch(strand_, [self = shared_from_this(), port, bound = std::move(bound)]() mutable {
    self->try_bind(port, 0, std::move(bound));
  });
}

// Each round tries one port. With 10 attempts from port 8080 the last one tried is 8089. Only a
// port in use leads to another round; any other error, or reaching 65535, ends with nullopt.
void HttpServer::try_bind(std::uint16_t port, int attempt, std::function<void(std::optional<std::uint16_t>)> bound) {
  if (stopping_) return bound(std::nullopt);
  ++attempt;
  beast::error_code ec;
  const auto address = net::ip::make_address(options_.bind_address, ec);
  tcp::acceptor acc(strand_);
  if (!ec) acc.open(address.is_v6() ? tcp::v6() : tcp::v4(), ec);
  if (!ec) acc.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acc.bind({address, port}, ec);
  if (!ec) acc.listen(net::socket_base::max_listen_connections, ec);
  // Read back from the socket, because for port 0 the system picks the number.
  if (!ec) port = acc.local_endpoint(ec).port();
  if (!ec) {
    acceptor_.emplace(std::move(acc));
    port_ = port;
    bound(port);
    return do_accept();
  }
  bool retry = false;
  if (ec == net::error::address_in_use) {
    if (port != 65535) {
      log::warn(kModule, "[RemoteServer] Port {} in use, trying {}", port, port + 1);
      retry = attempt < options_.attempts;
      ++port;
    }
  } else {
    log::error(kModule, "[RemoteServer] Failed to bind: {}", ec.message());
  }
  if (!retry) {
    log::error(kModule, "[RemoteServer] Could not bind to any port after {} attempts", options_.attempts);
    return bound(std::nullopt);
  }
  retry_timer_ = std::make_unique<net::steady_timer>(strand_, Clock::scaled(options_.retry_pause));
  // The error is ignored on purpose: when stopping cancels the timer, try_bind still runs, sees
  // stopping_ and reports nullopt, so bound gets its call.
  retry_timer_->async_wait([self = shared_from_this(), port, attempt, bound = std::move(bound)](beast::error_code) mutable {
    self->try_bind(port, attempt, std::move(bound));
  });
}

void HttpServer::do_accept() {
  if (stopping_ || !acceptor_) return;
  // Gives the new socket a strand of its own, while this callback runs on the server's. Only one
  // accept is pending at a time.
  acceptor_->async_accept(net::make_strand(pool_), [self = shared_from_this()](beast::error_code ec, tcp::socket s) {
    if (self->stopping_) return;
    if (!ec) {
      self->accept_pause_ = std::chrono::milliseconds(0);
      const std::size_t ceiling = self->options_.max_open;
      // open_ also counts upgraded streams and files being sent, not just connections. A max_open
      // of 0 skips the check.
      if (ceiling && self->open_->load() >= ceiling && !self->make_room()) {
        // Everything held is a paired phone's: the newcomer cannot be served now.
        beast::error_code ignored;
        s.close(ignored);
        return self->do_accept();
      }
      // Phones get each small message at once, not after the peer's delayed acknowledgement.
      beast::error_code ignored;
      s.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Connection>(self, std::move(s), DescriptorHold(self->open_))->start();
      return self->do_accept();
    }
    // A failed accept does not end the server.
    self->accept_again(ec);
  });
}

void HttpServer::accept_again(const beast::error_code& ec) {
  // These errors last until something is freed, so an immediate retry would fail again. ENFILE is
  // the system-wide table being full, no_descriptors the process's own.
  const bool exhausted = ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
                         ec == net::error::no_memory || ec.value() == ENFILE;
  if (!exhausted) return do_accept();
  // 5 ms at first, doubling while it lasts, at most 100 ms: connections that
  // close meanwhile give their descriptors back, and the loop wakes at most
  // ten times a second.
  accept_pause_ = std::min<std::chrono::milliseconds>(std::max<std::chrono::milliseconds>(accept_pause_ * 2, std::chrono::milliseconds(5)),
                                                      std::chrono::milliseconds(100));
  const auto now = std::chrono::steady_clock::now();
  if (now - last_pause_log_ > std::chrono::seconds(10)) {
    last_pause_log_ = now;
    log::warn(kModule, "[RemoteServer] accepting paused: {}", ec.message());
  }
  if (!accept_timer_) accept_timer_ = std::make_unique<net::steady_timer>(strand_);
  accept_timer_->expires_after(accept_pause_);
  accept_timer_->async_wait([self = shared_from_this()](beast::error_code) { self->do_accept(); });
}

bool HttpServer::make_room() {
  std::shared_ptr<Connection> victim;
  const auto now = std::chrono::steady_clock::now();
  bool log_now = false;
  {
    std::lock_guard lk(mu_);
    // The oldest that has sent nothing (or holds a stranger's request), else the oldest waiting.
    while (!victim && !waiting_.empty()) {
      // Sequence numbers only grow, so the first entry of each ordered container is the oldest.
      const std::uint64_t seq = fresh_.empty() ? waiting_.begin()->first : *fresh_.begin();
      // An entry whose connection is already gone yields null, and the loop goes on to the next.
      victim = take_wait(seq).lock();
      if (victim) victim->wait_seq_ = 0;
    }
    if (now - last_full_log_ > std::chrono::seconds(10)) {
      last_full_log_ = now;
      log_now = true;
    }
  }
  if (log_now)
    log::warn(kModule, "[RemoteServer] {} descriptors held, the most the phone server may take; making room",
              open_->load());
  if (victim) {
    // Outside the lock, because close can run do_close straight away, and that calls remove, which
    // locks mu_.
    victim->close();
    return true;
  }
  return options_.make_room && options_.make_room();
}

void HttpServer::add(const std::shared_ptr<Connection>& c) {
  std::lock_guard lk(mu_);
  // Held weakly, so the registry does not keep a finished connection alive.
  connections_[c.get()] = c;
}

void HttpServer::remove(Connection* c) {
  std::lock_guard lk(mu_);
  connections_.erase(c);
  erase_wait(*c);
}

// Keeps waiting_, fresh_ and fresh_by_address_ in step. It leaves the connection's wait_seq_
// alone, so each caller must clear it.
std::weak_ptr<Connection> HttpServer::take_wait(std::uint64_t seq) {
  auto it = waiting_.find(seq);
  if (it == waiting_.end()) return {};
  if (it->second.fresh) {
    fresh_.erase(seq);
    if (auto a = fresh_by_address_.find(it->second.address); a != fresh_by_address_.end()) {
      a->second.erase(seq);
      // Empty sets are dropped, so the map does not grow with every address ever seen.
      if (a->second.empty()) fresh_by_address_.erase(a);
    }
  }
  auto c = std::move(it->second.conn);
  waiting_.erase(it);
  return c;
}

void HttpServer::erase_wait(Connection& c) {
  // 0 means not waiting; next_wait_ starts at 1, so no entry has that number.
  if (c.wait_seq_) take_wait(std::exchange(c.wait_seq_, 0));
}

// Enters the connection as the youngest, under a new number even if it was waiting before. With a
// cap of 2 per address and entries 5 and 9 there, a newcomer numbered 12 closes 5 and leaves 9 and
// 12.
void HttpServer::begin_wait(const std::shared_ptr<Connection>& c, bool fresh) {
  const std::size_t per_address = options_.waiting_per_address;
  const std::size_t total = options_.waiting_total;
  std::vector<std::shared_ptr<Connection>> evicted;
  {
    std::lock_guard lk(mu_);
    // Goes first, so that the connection is neither counted against the caps nor chosen as its own
    // victim.
    erase_wait(*c);
    if (!per_address && !total) return;
    // The victims are closed, and let go, once the lock is released.
    auto evict = [&](std::uint64_t seq) {
      if (auto victim = take_wait(seq).lock()) {
        victim->wait_seq_ = 0;
        evicted.push_back(std::move(victim));
      }
    };
    const std::string& address = c->peer_address();
    // The address is looked up again after each eviction, because take_wait erases its set once
    // that is empty and the iterator would dangle.
    if (per_address && fresh)
      for (auto a = fresh_by_address_.find(address); a != fresh_by_address_.end() && a->second.size() >= per_address;
           a = fresh_by_address_.find(address))
        evict(*a->second.begin());
    if (total)
      while (!waiting_.empty() && waiting_.size() >= total)
        evict(fresh_.empty() ? waiting_.begin()->first : *fresh_.begin());
    const std::uint64_t seq = next_wait_++;
    c->wait_seq_ = seq;
    waiting_[seq] = {c, address, fresh};
    if (fresh) {
      fresh_.insert(seq);
      fresh_by_address_[address].insert(seq);
    }
  }
  if (evicted.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lk(mu_);
    if (now - last_evict_log_ > std::chrono::seconds(10)) {
      last_evict_log_ = now;
      log::warn(kModule, "[RemoteServer] too many connections waiting for a request; closing the oldest");
    }
  }
  // Closing and dropping these references can both end in remove, which locks mu_, so neither may
  // happen while it is held.
  for (auto& v : evicted) v->close();
}

void HttpServer::end_wait(Connection& c) {
  std::lock_guard lk(mu_);
  erase_wait(c);
}

std::size_t HttpServer::waiting() const {
  std::lock_guard lk(mu_);
  return waiting_.size();
}

std::vector<std::shared_ptr<Connection>> HttpServer::stop_accepting() {
  // Set before the list is taken: a connection added too late to be listed finds stopping() true
  // in read_header and closes itself.
  stopping_ = true;
  // The timers and the acceptor are used only on this strand, so they are cancelled and closed
  // there.
  net::dispatch(strand_, [self = shared_from_this()] {
    if (self->retry_timer_) self->retry_timer_->cancel();
    if (self->accept_timer_) self->accept_timer_->cancel();
    beast::error_code ec;
    if (self->acceptor_) self->acceptor_->close(ec);
  });
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard lk(mu_);
    for (auto& [p, w] : connections_)
      if (auto c = w.lock()) open.push_back(c);
  }
  return open;
}

void HttpServer::shutdown() {
  auto open = stop_accepting();
  // Connections waiting for a request close at once, the others after their reply. Streams given
  // away by take_stream are no longer registered and are not reached.
  for (auto& c : open) c->finish_gracefully();
}

void HttpServer::stop_now() {
  auto open = stop_accepting();
  for (auto& c : open) c->close();
}

}  // namespace kivo::remote
