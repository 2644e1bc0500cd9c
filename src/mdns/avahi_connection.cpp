/*
 * Opens an Avahi client on a simple or a threaded poll and takes both down in a fixed order. Each
 * early return in open leaves a half-built object to the destructor, which is why that tests every
 * pointer before freeing it. State changes travel from Avahi through on_state to the callback
 * given to open.
 */
#include "mdns/avahi_connection.hpp"

#include <avahi-common/error.h>

namespace kivo::mdns {

Result<std::unique_ptr<AvahiConnection>> AvahiConnection::open(Poll poll, bool wait_for_daemon, StateChanged changed) {
  std::unique_ptr<AvahiConnection> c(new AvahiConnection());
  // Stored before the client is made, because avahi_client_new may run on_state before it returns.
  // client_ is still null then, so a callback must use the client it is handed.
  c->changed_ = std::move(changed);
  const AvahiPoll* api = nullptr;
  if (poll == Poll::simple) {
    c->simple_ = avahi_simple_poll_new();
    if (c->simple_) api = avahi_simple_poll_get(c->simple_);
  } else {
    c->threaded_ = avahi_threaded_poll_new();
    if (c->threaded_) api = avahi_threaded_poll_get(c->threaded_);
  }
  if (!api) return fail("cannot make a poll object");
  int err = 0;
  // The client is made before the poll thread runs, so its first state callback
  // cannot race the assignment below.
  c->client_ = avahi_client_new(api, wait_for_daemon ? AVAHI_CLIENT_NO_FAIL : AvahiClientFlags(0), &AvahiConnection::on_state, c.get(), &err);
  if (!c->client_) return fail(avahi_strerror(err));
  if (c->threaded_ && avahi_threaded_poll_start(c->threaded_) < 0) return fail("cannot start the poll thread");
  return c;
}

AvahiConnection::~AvahiConnection() {
  if (threaded_) avahi_threaded_poll_stop(threaded_);
  if (client_) avahi_client_free(client_);
  if (simple_) avahi_simple_poll_free(simple_);
  // Freed after the client, which still gives its watches and timeouts back to the poll while it
  // is being freed.
  if (threaded_) avahi_threaded_poll_free(threaded_);
}

void AvahiConnection::lock() const {
  if (threaded_) avahi_threaded_poll_lock(threaded_);
}

void AvahiConnection::unlock() const {
  if (threaded_) avahi_threaded_poll_unlock(threaded_);
}

std::string AvahiConnection::last_error() const { return avahi_strerror(avahi_client_errno(client_)); }

void AvahiConnection::on_state(AvahiClient* c, AvahiClientState s, void* self) {
  auto* me = static_cast<AvahiConnection*>(self);
  if (me->changed_) me->changed_(c, s);
}

}  // namespace kivo::mdns
