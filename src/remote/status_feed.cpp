/*
 * Folds bursts of status changes into single timed sends. A change arms the timer unless a run is
 * due; the run sends only if the status text differs from the last. Flags and timer are touched on
 * the strand alone, so they need no lock.
 */
#include "remote/status_feed.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include "core/clock.hpp"

namespace kivo::remote {

namespace net = boost::asio;

StatusFeed::StatusFeed(Pool& pool, std::function<json()> read, std::function<void(const json&)> send,
                       std::chrono::milliseconds interval)
    : strand_(net::make_strand(pool)),
      timer_(strand_),
      read_(std::move(read)),
      send_(std::move(send)),
      interval_(interval) {}

void StatusFeed::changed() {
  net::post(strand_, [self = shared_from_this()] {
    if (self->stopped_ || self->due_) return;  // the run that is due reads the status afresh
    self->due_ = true;
    // The wait counts from the last send: unscaled, a change 100 ms after it waits 150 more.
    const auto at =
        self->sent_once_ ? self->last_at_ + Clock::scaled(self->interval_) : std::chrono::steady_clock::now();
    self->timer_.expires_at(at);
    self->timer_.async_wait([self](boost::system::error_code ec) {
      if (!ec) self->run();
    });
  });
}

void StatusFeed::run() {
  due_ = false;
  // A handler already queued when the timer is cancelled still runs.
  if (stopped_) return;
  json status = read_();
  std::string text = status.dump();
  if (sent_once_ && text == last_) return;
  last_ = std::move(text);
  sent_once_ = true;
  last_at_ = std::chrono::steady_clock::now();
  send_(status);
}

void StatusFeed::stop() {
  net::dispatch(strand_, [self = shared_from_this()] {
    self->stopped_ = true;
    self->due_ = false;
    self->timer_.cancel();
  });
}

}  // namespace kivo::remote
