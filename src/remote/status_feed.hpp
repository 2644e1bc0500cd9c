#pragma once
// What the console is told of the phones. "remote_status_changed" goes out
// only when the status differs from what the console got last, and at most
// once per interval; a change inside the interval goes out at its end. Phones
// that connect and leave without pairing change nothing, so they send nothing.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/result.hpp"

namespace kivo::remote {

class StatusFeed : public std::enable_shared_from_this<StatusFeed> {
 public:
  using Pool = boost::asio::thread_pool;
  // `read` builds the status; `send` hands it to the console. Both run on the
  // feed's own strand, one at a time. `interval` is a designed value; it passes
  // through the clock's scale.
  StatusFeed(Pool& pool, std::function<json()> read, std::function<void(const json&)> send,
             std::chrono::milliseconds interval = std::chrono::milliseconds(250));

  // The status may have changed; thread-safe and cheap.
  void changed();
  // Nothing more goes out.
  void stop();

 private:
  void run();

  boost::asio::strand<Pool::executor_type> strand_;
  boost::asio::steady_timer timer_;
  std::function<json()> read_;
  std::function<void(const json&)> send_;
  std::chrono::milliseconds interval_;
  // On the strand only.
  bool due_ = false;
  bool stopped_ = false;
  std::string last_;
  bool sent_once_ = false;
  std::chrono::steady_clock::time_point last_at_{};
};

}  // namespace kivo::remote
