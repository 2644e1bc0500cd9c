// The mDNS browser on the Avahi daemon: a service browser on the shared
// client connection, with a simple poll of the watch thread's own; each found
// service is resolved and handed on as one event.
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <deque>

#include "mdns/avahi_connection.hpp"
#include "ndi/platform.hpp"

namespace kivo::ndi {
namespace {

std::string full_name(const char* name, const char* type, const char* domain) {
  // "Studio", "_http._tcp" and "local" give "Studio._http._tcp.local.". Resolved and removed
  // events both build their name here, so a removal matches the earlier event by plain comparison.
  return std::string(name) + "." + type + "." + domain + ".";
}

// Call connect first, then browse, then next repeatedly. Avahi runs the callbacks inside next, on
// the calling thread, so the event queue needs no lock.
class AvahiBrowser final : public ServiceBrowser {
 public:
  ~AvahiBrowser() override {
    // The browser belongs to the client, and freeing the client frees its browsers too, so this
    // must run while conn_ is still alive. Members are destroyed after this body.
    if (browser_) avahi_service_browser_free(browser_);
    // The connection goes next, freeing the client and its resolvers.
  }

  std::optional<std::string> connect() {
    auto c = mdns::AvahiConnection::open(mdns::AvahiConnection::Poll::simple, /*wait_for_daemon=*/true);
    if (!c) return c.error();
    conn_ = std::move(*c);
    // Both raw pointers are borrowed from conn_ and are valid only as long as it is.
    client_ = conn_->client();
    poll_ = conn_->simple_poll();
    return std::nullopt;
  }

  std::optional<std::string> browse(const std::string& type) override {
    // Browses on every interface and over both IPv4 and IPv6; the null domain selects the daemon's
    // default one.
    browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(), nullptr,
                                         AvahiLookupFlags(0), &AvahiBrowser::on_browse, this);
    if (!browser_) return std::string(avahi_strerror(avahi_client_errno(client_)));
    return std::nullopt;
  }

  std::optional<BrowseEvent> next(std::chrono::milliseconds timeout) override {
    // Queued events are handed out without polling. One iteration may also handle traffic that
    // queues nothing, so an empty result does not prove that the whole timeout has passed.
    if (events_.empty()) avahi_simple_poll_iterate(poll_, int(timeout.count()));
    if (events_.empty()) return std::nullopt;
    BrowseEvent ev = std::move(events_.front());
    events_.pop_front();
    return ev;
  }

 private:
  static void on_browse(AvahiServiceBrowser*, AvahiIfIndex iface, AvahiProtocol proto, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* self) {
    auto* me = static_cast<AvahiBrowser*>(self);
    if (event == AVAHI_BROWSER_NEW) {
      // The resolver is not stored: on_resolve frees it, or the client does if it goes first. It
      // asks on the interface and protocol where the service was seen.
      avahi_service_resolver_new(me->client_, iface, proto, name, type, domain, AVAHI_PROTO_UNSPEC,
                                 AvahiLookupFlags(0), &AvahiBrowser::on_resolve, me);
    } else if (event == AVAHI_BROWSER_REMOVE) {
      // A removal carries only the name; host, port, addresses and TXT entries stay empty.
      me->events_.push_back({BrowseEvent::Kind::removed, MdnsRecord{full_name(name, type, domain), {}, 0, {}, {}}});
    }
  }

  static void on_resolve(AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                         const char* name, const char* type, const char* domain, const char* host,
                         const AvahiAddress* address, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                         void* self) {
    auto* me = static_cast<AvahiBrowser*>(self);
    // A failed resolution queues nothing, but the resolver is still freed below.
    if (event == AVAHI_RESOLVER_FOUND) {
      MdnsRecord rec{full_name(name, type, domain), host ? host : "", port, {}, {}};
      // One resolver reports one address, so the list holds at most one entry per event.
      if (address) {
        char buf[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(buf, sizeof buf, address);
        rec.addresses.emplace_back(buf);
      }
      for (AvahiStringList* l = txt; l; l = avahi_string_list_get_next(l)) {
        char* key = nullptr;
        char* value = nullptr;
        size_t size = 0;
        if (avahi_string_list_get_pair(l, &key, &value, &size) != 0) continue;
        std::optional<std::string> v;
        // A TXT entry "key" has no value and stays nullopt, while "key=" gives an empty string.
        // The size is passed because a value may contain zero bytes.
        if (value) v = std::string(value, size);
        rec.txt.emplace_back(key ? key : "", v);
        // avahi_string_list_get_pair allocates both strings, so each is released with Avahi's own
        // free after being copied.
        avahi_free(key);
        avahi_free(value);
      }
      me->events_.push_back({BrowseEvent::Kind::resolved, std::move(rec)});
    }
    // Freed after its first event, found or failed, so a resolver delivers at most one record.
    avahi_service_resolver_free(r);
  }

  std::unique_ptr<mdns::AvahiConnection> conn_;
  AvahiSimplePoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiServiceBrowser* browser_ = nullptr;
  std::deque<BrowseEvent> events_;
};

}  // namespace

BrowserFactory default_browser() {
  // Each call of the factory opens a new connection; when that fails, the half-built browser is
  // destroyed and the error text returned.
  return []() -> Result<std::unique_ptr<ServiceBrowser>> {
    auto b = std::make_unique<AvahiBrowser>();
    if (auto err = b->connect()) return fail(*err);
    return std::unique_ptr<ServiceBrowser>(std::move(b));
  };
}

}  // namespace kivo::ndi
