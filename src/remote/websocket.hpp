#pragma once
// One phone's WebSocket after its handshake: frames read on the phone
// sessions' loop, and frames written from any thread. A frame to a socket with
// nothing waiting goes out at once, by the caller, in one non-blocking send:
// a state for every phone is written by the thread that has it, with no hop to
// another thread and no operation per phone on the loop. What the socket's
// buffer does not take waits, in order, and the loop writes it when it can.
#include <sys/uio.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "remote/http_server.hpp"

namespace kivo::remote {

// The one loop every phone session and WebSocket runs on (one thread of its own).
using PhoneStrand = net::strand<net::io_context::executor_type>;
net::io_context& phone_loop();

class WebSocket : public std::enable_shared_from_this<WebSocket> {
 public:
  struct Limits {
    std::size_t max_message = 100000;  // largest message read; past it the connection ends
    std::size_t max_queue = 128;       // frames waiting for the socket; more (not control) are dropped
  };
  using Message = std::function<void(std::string data, bool binary)>;

  // The upgrade answered on `taken`'s connection, then a WebSocket on `strand`;
  // `done` gets it on the strand, or null when the handshake failed.
  static void accept(TakenStream taken, const RequestHeader& request, PhoneStrand strand, Limits limits,
                     std::function<void(std::shared_ptr<WebSocket>)> done);

  // Starts reading; `message` gets each message and `gone` runs once when the
  // connection has ended, both on the strand. Call on the strand.
  void start(Message message, std::function<void()> gone);

  // A text or binary frame; thread-safe. Control frames (heartbeat, probe,
  // open) are never dropped for a full queue. False when the socket is closing or gone.
  bool send(std::shared_ptr<const std::string> payload, bool binary, bool control = false);
  bool send(std::string payload, bool binary, bool control = false) {
    return send(std::make_shared<const std::string>(std::move(payload)), binary, control);
  }

  // Ends the connection after what is queued: a close frame, then the socket
  // once the peer has closed too (or after a moment). Thread-safe. Both this
  // and abort() act on the loop, never inside the call, so that a caller may
  // hold locks that the end of the connection takes.
  void close();
  // Drops the connection without a close frame; its descriptor is free as soon
  // as the loop gets to it. Thread-safe.
  void abort();

  WebSocket(tcp::socket socket, DescriptorHold hold, Limits limits);

 private:
  struct Frame {
    std::array<char, 10> head{};
    std::size_t head_size = 0;
    std::shared_ptr<const std::string> payload;
    std::size_t sent = 0;  // bytes of head and payload already written
    std::size_t size() const { return head_size + (payload ? payload->size() : 0); }
  };
  static Frame frame(std::uint8_t opcode, std::shared_ptr<const std::string> payload);
  bool send_frame(Frame f, bool control);  // with out_mu_ not held
  void pump();                             // on the strand: writes what waits
  void read();
  bool parse();                            // frames in the read buffer; false when the connection ends
  void fail();                             // on the strand: the connection ends now
  void finish_close();                     // on the strand, once the close frame is out
  void shut();                             // closes the socket; out_mu_ held

  tcp::socket socket_;
  DescriptorHold hold_;
  Limits limits_;
  int fd_ = -1;
  Message on_message_;
  std::function<void()> on_gone_;
  // The read side, on the strand only.
  std::string in_;          // bytes read, not yet taken as frames
  std::string message_;     // the message being assembled from its frames
  bool in_message_ = false;
  bool message_binary_ = false;
  bool peer_closed_ = false;  // the peer's close frame came: ours answers it, then the socket closes
  bool gone_ = false;
  net::steady_timer close_timer_;
  // The write side, under out_mu_.
  std::mutex out_mu_;
  std::deque<Frame> out_;
  bool pumping_ = false;   // the loop is writing what waits
  bool closing_ = false;   // a close frame is queued or out; nothing more goes
  bool shut_ = false;      // the socket is closed
};

}  // namespace kivo::remote
