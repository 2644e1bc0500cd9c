#pragma once
// The phone remote's announcement by multicast DNS: phone apps find the
// console under "_kivo-remote._tcp.local." without typing an address.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "mdns/announcer.hpp"

namespace kivo::remote {

inline constexpr const char* kRemoteServiceType = "_kivo-remote._tcp.local.";

// The announced service of a server bound to `port`: instance
// "Kivo Desktop Remote - {port}", host the instance with '-' for each space
// and ".local.", TXT version (the program's), id and ip.
mdns::ServiceInfo remote_service_info(const std::string& server_id, std::uint16_t port, const std::string& ip);

// The one running announcement of the remote server. A publication belongs to
// the run that started it: once a newer run (a restart) has begun, an older
// publication still on its way shuts its daemon down instead of storing it, so
// only one instance is ever announced.
class RemoteMdnsSlot {
 public:
  explicit RemoteMdnsSlot(mdns::AnnouncerFactory factory) : factory_(std::move(factory)) {}

  // A new run begins: the running daemon is shut down (waiting at most 500 ms).
  void begin_run(std::uint64_t run);

  // Creates a daemon, registers the service of (server_id, port) and keeps the
  // daemon, on a detached thread of its own. `self` keeps the slot alive.
  static void publish(const std::shared_ptr<RemoteMdnsSlot>& self, std::uint64_t run, std::string server_id,
                      std::uint16_t port);

  // The end of the program: shuts the daemon down, and no later publication stores one.
  void close();

  bool holds_daemon() const;

 private:
  void publish_now(std::uint64_t run, const std::string& server_id, std::uint16_t port);

  mdns::AnnouncerFactory factory_;
  mutable std::mutex mu_;
  std::uint64_t run_ = 0;
  bool closed_ = false;
  std::unique_ptr<mdns::Announcer> daemon_;
};

}  // namespace kivo::remote
