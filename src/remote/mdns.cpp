/*
 * Announces the remote server by multicast DNS and holds the daemon that does so. Each publication
 * builds its daemon on its own thread, then takes the lock to learn whether its run is still the
 * current one. begin_run must therefore be called with a run number before publish is called with
 * the same number, or the new daemon is shut down at once.
 */
#include "remote/mdns.hpp"

#include <thread>

#include "core/log.hpp"
#include "core/version.hpp"
#include "remote/log_name.hpp"
#include "remote/net.hpp"

namespace kivo::remote {

namespace {
constexpr auto kShutdownWait = std::chrono::milliseconds(500);

void shut(std::unique_ptr<mdns::Announcer> daemon) {
  if (!daemon) return;
  daemon->shutdown(kShutdownWait);
  log::info(kModule, "[RemoteServer] mDNS daemon shut down");
}
}  // namespace

mdns::ServiceInfo remote_service_info(const std::string& server_id, std::uint16_t port, const std::string& ip) {
  mdns::ServiceInfo info;
  info.type = kRemoteServiceType;
  info.instance = "Kivo Desktop Remote - " + std::to_string(port);
  // Each space becomes its own '-', so port 8123 gives "Kivo-Desktop-Remote---8123.local.".
  info.host = info.instance;
  for (char& c : info.host)
    if (c == ' ') c = '-';
  info.host += ".local.";
  info.address = ip;
  info.port = port;
  info.txt = {{"version", std::string(kAppVersion)}, {"id", server_id}, {"ip", ip}};
  return info;
}

void RemoteMdnsSlot::begin_run(std::uint64_t run) {
  std::unique_ptr<mdns::Announcer> old;
  {
    std::lock_guard lk(mu_);
    run_ = run;
    closed_ = false;
    // The daemon is moved out under the lock and shut down after it is released, so the wait does
    // not hold up other users of the slot.
    old = std::move(daemon_);
  }
  shut(std::move(old));
}

void RemoteMdnsSlot::close() {
  std::unique_ptr<mdns::Announcer> old;
  {
    std::lock_guard lk(mu_);
    // This stays set until another begin_run; a publication still creating its daemon finds it and
    // shuts that daemon down.
    closed_ = true;
    old = std::move(daemon_);
  }
  shut(std::move(old));
}

bool RemoteMdnsSlot::holds_daemon() const {
  std::lock_guard lk(mu_);
  return daemon_ != nullptr;
}

void RemoteMdnsSlot::publish(const std::shared_ptr<RemoteMdnsSlot>& self, std::uint64_t run, std::string server_id,
                             std::uint16_t port) {
  std::thread([self, run, id = std::move(server_id), port] { self->publish_now(run, id, port); }).detach();
}

void RemoteMdnsSlot::publish_now(std::uint64_t run, const std::string& server_id, std::uint16_t port) {
  // Creation and registration run without the lock, so a restart can slip in meanwhile; the check
  // further down catches that.
  auto made = factory_();
  if (!made) {
    log::error(kModule, "[RemoteServer] Failed to create mDNS daemon: {}", made.error());
    return;
  }
  std::unique_ptr<mdns::Announcer> daemon = std::move(*made);
  const std::string ip = local_ip_text();
  // A description the daemon would reject is not registered; the daemon is
  // still kept, so that the next restart shuts it down.
  if (auto desc = mdns::ServiceDescription::build(remote_service_info(server_id, port, ip))) {
    daemon->add(*desc);
    log::info(kModule, "[RemoteServer] mDNS published on {}:{}", ip, port);
  }
  std::unique_ptr<mdns::Announcer> stale;
  {
    std::lock_guard lk(mu_);
    // If run 1 is still registering when begin_run(2) comes, begin_run finds no daemon to stop;
    // run 1 then sees 1 != 2 here and ends its own.
    if (closed_ || run != run_) {
      stale = std::move(daemon);  // a newer run has begun: this one's announcement ends
    } else {
      // A second publication within the same run replaces the first, whose daemon is shut down
      // below.
      stale = std::exchange(daemon_, std::move(daemon));
    }
  }
  if (stale) stale->shutdown(kShutdownWait);
}

}  // namespace kivo::remote
