#include "remote/websocket.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include "core/clock.hpp"
#include "remote/net.hpp"

namespace kivo::remote {

namespace websocket = beast::websocket;
using namespace std::chrono_literals;

namespace {

constexpr std::uint8_t kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA;
// After our close frame, how long the peer has to close its side.
constexpr auto kCloseWait = 2s;

// The socket of a connection handed over, moved onto `strand`: the same
// descriptor, served by the phones' loop from now on. A socket that cannot be
// moved (its connection has just failed) comes back closed.
tcp::socket onto_strand(tcp::socket&& from, const PhoneStrand& strand) {
  beast::error_code ec;
  tcp::socket to(strand);
  const auto endpoint = from.local_endpoint(ec);
  if (ec) return to;
  const auto fd = from.release(ec);
  if (ec) return to;
  to.assign(endpoint.protocol(), fd, ec);
  if (ec) ::close(fd);
  return to;
}

}  // namespace

net::io_context& phone_loop() {
  // Made once, never ended: the process ends with it.
  static net::io_context* loop = [] {
    auto* io = new net::io_context(1);
    std::thread([io] {
      auto work = net::make_work_guard(*io);
      for (;;) {
        try {
          io->run();
          break;
        } catch (const std::exception&) {
          // A handler that throws must not end every phone's connection.
        }
      }
    }).detach();
    return io;
  }();
  return *loop;
}

void WebSocket::accept(TakenStream taken, const RequestHeader& request, PhoneStrand strand, Limits limits,
                       std::function<void(std::shared_ptr<WebSocket>)> done) {
  // The handshake is Beast's; the frames afterwards are ours.
  auto hs = std::make_shared<websocket::stream<beast::tcp_stream>>(
      beast::tcp_stream(onto_strand(std::move(taken.stream.socket()), strand)));
  hs->set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  auto req = std::make_shared<RequestHeader>(request);
  auto hold = std::make_shared<DescriptorHold>(std::move(taken.hold));
  auto early = std::make_shared<std::string>(beast::buffers_to_string(taken.buffer.data()));
  hs->async_accept(*req, [hs, req, hold, early, limits, done = std::move(done)](beast::error_code ec) {
    tcp::socket& socket = beast::get_lowest_layer(*hs).socket();
    if (ec) {
      beast::error_code ignored;
      socket.close(ignored);
      hold->release();
      return done(nullptr);
    }
    auto ws = std::make_shared<WebSocket>(std::move(socket), std::move(*hold), limits);
    // Bytes a client sent right behind its request are its first frames.
    ws->in_ = std::move(*early);
    done(std::move(ws));
  });
}

WebSocket::WebSocket(tcp::socket socket, DescriptorHold hold, Limits limits)
    : socket_(std::move(socket)),
      hold_(std::move(hold)),
      limits_(limits),
      fd_(socket_.native_handle()),
      close_timer_(socket_.get_executor()) {}

WebSocket::Frame WebSocket::frame(std::uint8_t opcode, std::shared_ptr<const std::string> payload) {
  Frame f;
  const std::uint64_t n = payload ? payload->size() : 0;
  f.head[0] = static_cast<char>(0x80 | opcode);
  if (n < 126) {
    f.head[1] = static_cast<char>(n);
    f.head_size = 2;
  } else if (n <= 0xFFFF) {
    f.head[1] = 126;
    f.head[2] = static_cast<char>(n >> 8);
    f.head[3] = static_cast<char>(n);
    f.head_size = 4;
  } else {
    f.head[1] = 127;
    for (int i = 0; i < 8; ++i) f.head[2 + i] = static_cast<char>(n >> (56 - 8 * i));
    f.head_size = 10;
  }
  f.payload = std::move(payload);
  return f;
}

bool WebSocket::send(std::shared_ptr<const std::string> payload, bool binary, bool control) {
  return send_frame(frame(binary ? kBinary : kText, std::move(payload)), control);
}

bool WebSocket::send_frame(Frame f, bool control) {
  std::unique_lock lk(out_mu_);
  if (shut_ || closing_) return false;
  if (!control && out_.size() >= limits_.max_queue) return false;  // dropped, as an undeliverable reply is
  if (pumping_ || !out_.empty()) {
    out_.push_back(std::move(f));
    return true;
  }
  // Nothing waits: the frame goes now, whole, from this thread.
  iovec iov[2] = {{f.head.data(), f.head_size}, {nullptr, 0}};
  msghdr m{};
  m.msg_iov = iov;
  m.msg_iovlen = 1;
  if (f.payload && !f.payload->empty()) {
    iov[1] = {const_cast<char*>(f.payload->data()), f.payload->size()};
    m.msg_iovlen = 2;
  }
  ssize_t n;
  do {
    n = ::sendmsg(fd_, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n >= 0 && static_cast<std::size_t>(n) == f.size()) return true;
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
    lk.unlock();
    // Later, never inside this call: the sender may hold locks that the end of
    // the connection takes (its session's, say).
    net::post(socket_.get_executor(), [self = shared_from_this()] { self->fail(); });
    return false;
  }
  // The socket's buffer is full: the rest waits for the loop.
  f.sent = n > 0 ? static_cast<std::size_t>(n) : 0;
  out_.push_back(std::move(f));
  pumping_ = true;
  lk.unlock();
  net::post(socket_.get_executor(), [self = shared_from_this()] { self->pump(); });
  return true;
}

void WebSocket::pump() {
  std::unique_lock lk(out_mu_);
  if (shut_) {
    pumping_ = false;
    return;
  }
  if (out_.empty()) {
    pumping_ = false;
    if (closing_) {
      lk.unlock();
      finish_close();
    }
    return;
  }
  // The front frame stays where it is until it is written: others only join behind it.
  const Frame& f = out_.front();
  std::vector<net::const_buffer> rest;
  if (f.sent < f.head_size) rest.emplace_back(f.head.data() + f.sent, f.head_size - f.sent);
  if (f.payload) {
    const std::size_t from = f.sent > f.head_size ? f.sent - f.head_size : 0;
    rest.emplace_back(f.payload->data() + from, f.payload->size() - from);
  }
  lk.unlock();
  net::async_write(socket_, rest, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->fail();
    {
      std::lock_guard held(self->out_mu_);
      if (!self->out_.empty()) self->out_.pop_front();
    }
    self->pump();
  });
}

void WebSocket::start(Message message, std::function<void()> gone) {
  on_message_ = std::move(message);
  on_gone_ = std::move(gone);
  if (!parse()) return;
  read();
}

void WebSocket::read() {
  if (gone_) return;
  auto buf = std::make_shared<std::array<char, 16384>>();
  socket_.async_read_some(net::buffer(*buf), [self = shared_from_this(), buf](beast::error_code ec, std::size_t n) {
    if (ec) return self->fail();
    self->in_.append(buf->data(), n);
    if (self->parse()) self->read();
  });
}

bool WebSocket::parse() {
  for (;;) {
    if (gone_) return false;
    if (in_.size() < 2) return true;
    const auto* b = reinterpret_cast<const unsigned char*>(in_.data());
    const bool fin = b[0] & 0x80;
    const std::uint8_t opcode = b[0] & 0x0F;
    const bool masked = b[1] & 0x80;
    std::uint64_t length = b[1] & 0x7F;
    std::size_t at = 2;
    // No extension is agreed, and a client masks every frame.
    if ((b[0] & 0x70) || !masked) return fail(), false;
    if (length == 126) {
      if (in_.size() < 4) return true;
      length = std::uint64_t{b[2]} << 8 | b[3];
      at = 4;
    } else if (length == 127) {
      if (in_.size() < 10) return true;
      length = 0;
      for (int i = 0; i < 8; ++i) length = length << 8 | b[2 + i];
      at = 10;
    }
    const bool control = opcode & 0x8;
    if (control) {
      if (!fin || length > 125 || (opcode != kClose && opcode != kPing && opcode != kPong)) return fail(), false;
    } else {
      if (opcode != kContinuation && opcode != kText && opcode != kBinary) return fail(), false;
      if ((opcode == kContinuation) != in_message_) return fail(), false;
      // A message over the limit ends the connection before its bytes are held.
      if (length > limits_.max_message || message_.size() + length > limits_.max_message) return fail(), false;
    }
    if (in_.size() < at + 4 + length) return true;
    const unsigned char* key = b + at;
    const std::size_t start = at + 4;
    std::string payload(in_.data() + start, static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i & 3]);
    in_.erase(0, start + static_cast<std::size_t>(length));

    if (opcode == kPing) {
      send_frame(frame(kPong, std::make_shared<const std::string>(std::move(payload))), true);
      continue;
    }
    if (opcode == kPong) continue;
    if (opcode == kClose) {
      // The peer closes: our close frame answers it (echoing its code), then the socket closes.
      bool ours;
      {
        std::lock_guard held(out_mu_);
        ours = closing_;
      }
      if (ours) return fail(), false;
      std::string code = payload.size() >= 2 ? payload.substr(0, 2) : std::string();
      peer_closed_ = true;
      {
        std::lock_guard held(out_mu_);
        closing_ = true;
        // What waits is of no use now; a frame being written finishes first.
        if (pumping_) out_.erase(out_.begin() + (out_.empty() ? 0 : 1), out_.end());
        else out_.clear();
        out_.push_back(frame(kClose, std::make_shared<const std::string>(std::move(code))));
        if (pumping_) return false;
        pumping_ = true;
      }
      pump();
      return false;
    }
    if (opcode != kContinuation) {
      in_message_ = true;
      message_binary_ = opcode == kBinary;
    }
    message_ += payload;
    if (!fin) continue;
    in_message_ = false;
    std::string whole = std::exchange(message_, {});
    if (!message_binary_ && utf8_error_at(whole)) return fail(), false;
    if (on_message_) on_message_(std::move(whole), message_binary_);
  }
}

void WebSocket::close() {
  std::unique_lock lk(out_mu_);
  if (shut_ || closing_) return;
  closing_ = true;
  out_.push_back(frame(kClose, std::make_shared<const std::string>("\x03\xE8", 2)));  // 1000, normal closure
  if (pumping_) return;
  pumping_ = true;
  lk.unlock();
  net::post(socket_.get_executor(), [self = shared_from_this()] { self->pump(); });
}

void WebSocket::abort() {
  net::post(socket_.get_executor(), [self = shared_from_this()] { self->fail(); });
}

void WebSocket::finish_close() {
  if (gone_) return;
  if (peer_closed_) return fail();
  // Our side is done; the peer has a moment to close its own.
  beast::error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  close_timer_.expires_after(Clock::scaled(kCloseWait));
  close_timer_.async_wait([self = shared_from_this()](beast::error_code e) {
    if (!e) self->fail();
  });
}

void WebSocket::fail() {
  if (gone_) return;
  gone_ = true;
  close_timer_.cancel();
  {
    std::lock_guard held(out_mu_);
    shut();
  }
  in_.clear();
  message_.clear();
  if (auto gone = std::exchange(on_gone_, nullptr)) gone();
  on_message_ = nullptr;
}

void WebSocket::shut() {
  if (shut_) return;
  shut_ = true;
  out_.clear();
  beast::error_code ec;
  socket_.close(ec);
  hold_.release();
}

}  // namespace kivo::remote
