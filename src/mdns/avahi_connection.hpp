#pragma once
// One client connection to the Avahi daemon (over the system D-Bus), on a poll
// of the caller's choice: a simple poll that the caller's own thread iterates
// (service browsing), or a threaded poll that answers on a thread of Avahi's
// own (announcements). Both the NDI discovery and the phone remote's
// announcement connect through this.
#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/thread-watch.h>

#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"

namespace kivo::mdns {

class AvahiConnection {
 public:
  enum class Poll { simple, threaded };
  // Called on the poll's thread when the client's state changes.
  using StateChanged = std::function<void(AvahiClient*, AvahiClientState)>;

  // Connects; a threaded poll is running when this returns. The error text is
  // Avahi's own ("Daemon not running", ...). With `wait_for_daemon` a missing
  // daemon is no error: the client connects once the daemon appears.
  static Result<std::unique_ptr<AvahiConnection>> open(Poll poll, bool wait_for_daemon, StateChanged changed = {});

  // Stops a threaded poll (its thread is joined), then frees the client, which
  // frees every browser, resolver and entry group made on it.
  ~AvahiConnection();
  AvahiConnection(const AvahiConnection&) = delete;
  AvahiConnection& operator=(const AvahiConnection&) = delete;

  AvahiClient* client() const { return client_; }
  // The simple poll to iterate; null for a threaded poll.
  AvahiSimplePoll* simple_poll() const { return simple_; }
  // Holds the threaded poll's lock (no-op for a simple poll): every call on
  // the client from another thread goes under it.
  void lock() const;
  void unlock() const;
  // The client's last error as text.
  std::string last_error() const;

 private:
  AvahiConnection() = default;
  static void on_state(AvahiClient* c, AvahiClientState s, void* self);

  AvahiSimplePoll* simple_ = nullptr;
  AvahiThreadedPoll* threaded_ = nullptr;
  AvahiClient* client_ = nullptr;
  StateChanged changed_;
};

// RAII for AvahiConnection::lock.
class PollLock {
 public:
  explicit PollLock(const AvahiConnection& c) : c_(c) { c_.lock(); }
  ~PollLock() { c_.unlock(); }
  PollLock(const PollLock&) = delete;
  PollLock& operator=(const PollLock&) = delete;

 private:
  const AvahiConnection& c_;
};

}  // namespace kivo::mdns
