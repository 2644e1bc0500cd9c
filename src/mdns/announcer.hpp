#pragma once
// Announcing services by multicast DNS (RFC 6762, RFC 6763): a daemon handle
// that answers for the services registered with it until it is shut down.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace kivo::mdns {

// What a service is announced as. `type` and `host` may carry the trailing
// ".local." of their full form.
struct ServiceInfo {
  std::string type;      // e.g. "_kivo-remote._tcp.local."
  std::string instance;  // e.g. "Kivo Desktop Remote - 8080"
  std::string host;      // e.g. "Kivo-Desktop-Remote---8080.local."
  std::string address;   // one IPv4 address as text
  std::uint16_t port = 0;
  std::map<std::string, std::string> txt;
};

// A service checked for announcing: built only from a valid ServiceInfo.
class ServiceDescription {
 public:
  // Fails with the reason when a name, a TXT key or the address is not valid.
  static Result<ServiceDescription> build(ServiceInfo info);
  const ServiceInfo& info() const { return info_; }
  // The parts as the daemon takes them: type without the domain, host without
  // the trailing dot.
  std::string type() const;
  std::string host() const;

 private:
  explicit ServiceDescription(ServiceInfo info) : info_(std::move(info)) {}
  ServiceInfo info_;
};

class Announcer {
 public:
  virtual ~Announcer() = default;
  // Registers the service; probing and announcing go on in the background, and
  // a name another host holds is renamed the way the daemon renames
  // ("Name #2", "Name #3", ...).
  virtual void add(const ServiceDescription& service) = 0;
  // Withdraws every service (goodbye packets) and ends the daemon's thread;
  // false when that took longer than `wait` (it still finishes on its own).
  virtual bool shutdown(std::chrono::milliseconds wait) = 0;
};

using AnnouncerFactory = std::function<Result<std::unique_ptr<Announcer>>()>;

// Announcers on the Avahi daemon, each with its own client and poll thread.
AnnouncerFactory avahi_announcer();

}  // namespace kivo::mdns
