// Announcements through the Avahi daemon: one client on a threaded poll per
// announcer; each service is two entry groups, the host's address record and
// the service itself, so that a clash of either is renamed on its own.
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include <future>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "mdns/announcer.hpp"
#include "mdns/avahi_connection.hpp"

namespace kivo::mdns {

namespace {

constexpr const char* kModule = "mdns";

std::string without_suffix(std::string s, std::string_view suffix) {
  if (s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
    s.resize(s.size() - suffix.size());
  return s;
}

std::string alternative(std::string name, char* (*next)(const char*)) {
  char* alt = next(name.c_str());
  if (!alt) return name;
  std::string out(alt);
  avahi_free(alt);
  return out;
}

}  // namespace

std::string ServiceDescription::type() const { return without_suffix(without_suffix(info_.type, "."), ".local"); }
std::string ServiceDescription::host() const { return without_suffix(info_.host, "."); }

Result<ServiceDescription> ServiceDescription::build(ServiceInfo info) {
  ServiceDescription d(std::move(info));
  if (!avahi_is_valid_service_type_strict(d.type().c_str())) return fail("invalid service type: " + d.info_.type);
  if (!avahi_is_valid_service_name(d.info_.instance.c_str())) return fail("invalid instance name: " + d.info_.instance);
  if (!avahi_is_valid_fqdn(d.host().c_str())) return fail("invalid host name: " + d.info_.host);
  AvahiAddress a{};
  if (!avahi_address_parse(d.info_.address.c_str(), AVAHI_PROTO_INET, &a)) return fail("invalid address: " + d.info_.address);
  for (const auto& [key, value] : d.info_.txt) {
    // RFC 6763 6.4: printable US-ASCII but '=', at least one character.
    bool ok = !key.empty();
    for (unsigned char ch : key) ok = ok && ch >= 0x20 && ch <= 0x7E && ch != '=';
    if (!ok || key.size() + 1 + value.size() > 255) return fail("invalid TXT entry: " + key);
  }
  return d;
}

namespace {

class AvahiAnnouncer final : public Announcer {
 public:
  explicit AvahiAnnouncer(std::unique_ptr<AvahiConnection> c) : conn_(std::move(c)) {}
  ~AvahiAnnouncer() override { conn_.reset(); }

  void add(const ServiceDescription& d) override {
    if (!conn_) return;
    PollLock lk(*conn_);
    auto s = std::make_unique<Service>();
    s->owner = this;
    s->desc = d.info();
    s->type = d.type();
    s->instance = d.info().instance;
    s->host = d.host();
    s->host_group = avahi_entry_group_new(conn_->client(), &AvahiAnnouncer::on_group, s.get());
    s->service_group = avahi_entry_group_new(conn_->client(), &AvahiAnnouncer::on_group, s.get());
    if (!s->host_group || !s->service_group) {
      log::warn(kModule, "[mDNS] cannot make an entry group: {}", conn_->last_error());
      return;
    }
    publish_host(*s);
    publish_service(*s);
    services_.push_back(std::move(s));
  }

  bool shutdown(std::chrono::milliseconds wait) override {
    // Freeing the client withdraws every entry group; the poll thread is joined.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([conn = std::move(conn_), services = std::move(services_), done]() mutable {
      conn.reset();
      services.clear();
      done->set_value();
    }).detach();
    return finished.wait_for(wait) == std::future_status::ready;
  }

 private:
  struct Service {
    AvahiAnnouncer* owner = nullptr;
    ServiceInfo desc;
    std::string type, instance, host;
    AvahiEntryGroup* host_group = nullptr;
    AvahiEntryGroup* service_group = nullptr;
  };

  // A name this daemon already holds for another client is refused at once
  // (AVAHI_ERR_COLLISION); a name another host holds is reported later through
  // on_group. Either way the next alternative name is tried.
  static constexpr int kMaxRenames = 50;

  static void publish_host(Service& s) {
    AvahiAddress a{};
    avahi_address_parse(s.desc.address.c_str(), AVAHI_PROTO_INET, &a);
    int r = 0;
    for (int i = 0; i < kMaxRenames; ++i) {
      avahi_entry_group_reset(s.host_group);
      // No reverse record: the address may be one the daemon's own host name
      // already points back from.
      r = avahi_entry_group_add_address(s.host_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AVAHI_PUBLISH_NO_REVERSE,
                                        s.host.c_str(), &a);
      if (r != AVAHI_ERR_COLLISION) break;
      rename_host(s);
    }
    if (r >= 0) r = avahi_entry_group_commit(s.host_group);
    if (r < 0) log::warn(kModule, "[mDNS] cannot announce the host {}: {}", s.host, avahi_strerror(r));
  }

  static void publish_service(Service& s) {
    AvahiStringList* txt = nullptr;
    for (const auto& [k, v] : s.desc.txt) txt = avahi_string_list_add_pair(txt, k.c_str(), v.c_str());
    int r = 0;
    for (int i = 0; i < kMaxRenames; ++i) {
      avahi_entry_group_reset(s.service_group);
      r = avahi_entry_group_add_service_strlst(s.service_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                               AvahiPublishFlags(0), s.instance.c_str(), s.type.c_str(), nullptr,
                                               s.host.c_str(), s.desc.port, txt);
      if (r != AVAHI_ERR_COLLISION) break;
      rename_service(s);
    }
    avahi_string_list_free(txt);
    if (r >= 0) r = avahi_entry_group_commit(s.service_group);
    if (r < 0) log::warn(kModule, "[mDNS] cannot announce {}: {}", s.instance, avahi_strerror(r));
  }

  static void rename_host(Service& s) {
    auto next = alternative(without_suffix(s.host, ".local"), avahi_alternative_host_name) + ".local";
    log::info(kModule, "[mDNS] host name {} is taken, now {}", s.host, next);
    s.host = next;
  }

  static void rename_service(Service& s) {
    auto next = alternative(s.instance, avahi_alternative_service_name);
    log::info(kModule, "[mDNS] service name {} is taken, now {}", s.instance, next);
    s.instance = next;
  }

  // Runs on the poll thread, under its lock.
  static void on_group(AvahiEntryGroup* g, AvahiEntryGroupState state, void* self) {
    if (state != AVAHI_ENTRY_GROUP_COLLISION) return;
    auto* s = static_cast<Service*>(self);
    if (g == s->host_group) {
      // The service follows its host to the new name.
      rename_host(*s);
      publish_host(*s);
      publish_service(*s);
    } else if (g == s->service_group) {
      rename_service(*s);
      publish_service(*s);
    }
  }

  std::unique_ptr<AvahiConnection> conn_;
  std::vector<std::unique_ptr<Service>> services_;
};

}  // namespace

AnnouncerFactory avahi_announcer() {
  return []() -> Result<std::unique_ptr<Announcer>> {
    auto c = AvahiConnection::open(AvahiConnection::Poll::threaded, false);
    if (!c) return fail(c.error());
    return std::unique_ptr<Announcer>(std::make_unique<AvahiAnnouncer>(std::move(*c)));
  };
}

}  // namespace kivo::mdns
