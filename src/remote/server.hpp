#pragma once
// The phone remote server's life: start (from the set-up hook), restart (the
// console's regeneration), and the end of the process. One per application.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "context/assets.hpp"
#include "core/app.hpp"
#include "remote/state.hpp"

namespace kivo::remote {

class HttpServer;
class RemoteMdnsSlot;
class StatusFeed;
struct RemoteContext;

class RemoteServer {
 public:
  struct Options {
    std::string bind_address = "0.0.0.0";            // all IPv4 interfaces
    const context::AssetTable* assets = nullptr;      // the phone page's files; the embedded table when unset
    bool announce = true;                             // announce the bound server by mDNS
  };

  explicit RemoteServer(App& app);
  ~RemoteServer();
  RemoteServer(const RemoteServer&) = delete;
  RemoteServer& operator=(const RemoteServer&) = delete;

  // Set before the first start (tests bind to loopback and serve their own pages).
  void set_options(Options options);

  RemoteServerState& state() { return state_; }

  // Stops a running server (it finishes its open requests on its own), draws a
  // new PIN, loads or makes the identity and starts binding and serving. Does
  // not wait for the bind: "remote_port_changed" tells the bound port.
  void start();

  // The console's regeneration: deletes the identity file and starts again,
  // so that the serverId, the port and the PIN are all new. {"port"}, or
  // {"port","skipped":true} while another regeneration is under way.
  json restart();

  // {"port"} while a server is bound, else null.
  json info() const;

  // Closes everything now: the listener, every connection and every socket.
  void stop_now();

 private:
  void on_bound(const std::shared_ptr<HttpServer>& http, std::optional<std::uint16_t> port, const std::string& server_id,
                std::uint64_t run);

  App& app_;
  Options options_;
  RemoteServerState state_;
  std::mutex run_mu_;
  std::once_flag relays_once_;
  std::shared_ptr<HttpServer> http_;
  std::shared_ptr<RemoteContext> ctx_;
  std::shared_ptr<RemoteMdnsSlot> mdns_;
  std::shared_ptr<StatusFeed> status_;
  std::vector<std::weak_ptr<HttpServer>> retired_;  // replaced runs that may still finish requests
};

// The application's remote server, made on first use.
RemoteServer& remote_server(App& app);

// The set-up hook's entry point.
void start_remote_server(App& app);

}  // namespace kivo::remote
