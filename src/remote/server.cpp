#include "remote/server.hpp"

#include <algorithm>
#include <system_error>

#include "core/log.hpp"
#include "remote/http_server.hpp"
#include "remote/identity.hpp"
#include "remote/log_name.hpp"
#include "remote/mdns.hpp"
#include "remote/pairing.hpp"
#include "remote/relays.hpp"
#include "remote/routes.hpp"
#include "remote/sio.hpp"
#include "remote/status_feed.hpp"

namespace kivo::remote {

namespace fs = std::filesystem;

namespace {
std::mutex g_make_mu;

// What unpaired clients may hold, in all: a quarter of the descriptors for
// their sessions and a quarter for connections waiting for a request, so
// that paired phones, uploads and the rest of the program keep the other half.
std::size_t unpaired_share() {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(raise_descriptor_limit() / 4, 64, 1024));
}

// The most descriptors the phone server holds, whoever its clients are: half
// of the limit. The other half is the rest of the program's, which no client
// can take: the windows and their web views, the database, the library, media
// and every file the console opens keep working whatever phones do.
std::size_t phone_server_share() {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(raise_descriptor_limit() / 2, 64, 65536));
}

// Paired phones are never counted: a phone with its token gets in however
// many strangers knock.
SocketOptions phone_socket_options() {
  SocketOptions o;
  o.engine.untrusted_per_address = 64;
  o.engine.untrusted_total = unpaired_share();
  o.engine.trust_timeout = std::chrono::minutes(2);
  o.binary_needs_trust = true;
  o.max_pending_attachment_bytes = 16u << 20;
  return o;
}

}  // namespace

RemoteServer::RemoteServer(App& app)
    : app_(app),
      mdns_(std::make_shared<RemoteMdnsSlot>(mdns::avahi_announcer())),
      status_(make_status_feed(app, state_)) {
  // Nothing of the server may keep the shared pool busy when the program ends.
  app.runtime().on_shutdown([this] { stop_now(); });
}

RemoteServer::~RemoteServer() = default;

void RemoteServer::set_options(Options options) {
  std::lock_guard lk(run_mu_);
  options_ = std::move(options);
}

void RemoteServer::start() {
  // The soft descriptor limit goes up to the hard one before anything is opened.
  raise_descriptor_limit();
  state_.server_running = false;
  std::shared_ptr<HttpServer> old;
  {
    std::lock_guard lk(run_mu_);
    old = std::exchange(http_, nullptr);
    ctx_.reset();
  }
  if (old) {
    {
      std::lock_guard lk(run_mu_);
      std::erase_if(retired_, [](const auto& w) { return w.expired(); });
      retired_.push_back(old);
    }
    old->shutdown();
    log::info(kModule, "[RemoteServer] Sent shutdown signal to active server");
  }

  // Every socket of the old run is told it is disconnected: its PIN and tokens
  // are no longer valid.
  if (auto old_sockets = state_.exchange_socket_server(nullptr)) old_sockets->close_all();

  const std::string pin = draw_pin();
  const RemoteIdentity identity = load_remote_identity(remote_identity_path(app_));
  state_.begin_run(pin, identity.server_id);
  state_.remote_port = identity.port;
  // The old run's announcement ends before the new bind announces again.
  mdns_->begin_run(state_.run());

  auto sockets = SocketServer::create(app_.runtime().pool(), phone_socket_options());
  const std::uint64_t run = state_.run();
  sockets->on_connection(
      [this, run](const std::shared_ptr<Socket>& s) { on_remote_connect(app_, state_, status_, run, s); });
  state_.exchange_socket_server(sockets);
  // The old run's phones are gone with it.
  status_->changed();
  std::call_once(relays_once_, [this] { install_relays(app_, state_); });

  std::shared_ptr<HttpServer> http;
  {
    std::lock_guard lk(run_mu_);
    auto ctx = std::make_shared<RemoteContext>(app_, state_,
                                               options_.assets ? *options_.assets : context::embedded_assets());
    ctx->socket_endpoint = [sockets](const std::shared_ptr<Connection>& c) { sockets->handle_http(c); };
    ctx->broadcast = [sockets](std::string_view event, const json& value) {
      sockets->broadcast(kPairedRoom, event, value);
    };
    HttpServer::Options http_options;
    http_options.bind_address = options_.bind_address;
    // One address may hold half of it: several phones can share an address
    // behind a router, and a stranger alone cannot take every place.
    http_options.waiting_per_address = unpaired_share() / 2;
    http_options.waiting_total = unpaired_share();
    http_options.max_open = phone_server_share();
    // Past it, the oldest unpaired session goes when no waiting connection can.
    http_options.make_room = [weak = std::weak_ptr<SocketServer>(sockets)] {
      auto s = weak.lock();
      return s && s->end_oldest_unpaired();
    };
    http = std::make_shared<HttpServer>(app_.runtime().pool(), http_options,
                                        [ctx](const std::shared_ptr<Connection>& c) { handle_remote_request(ctx, c); });
    http_ = http;
    ctx_ = ctx;
  }
  const std::string server_id = identity.server_id;
  http->start(identity.port, [this, http, server_id, run](std::optional<std::uint16_t> port) {
    on_bound(http, port, server_id, run);
  });
}

void RemoteServer::on_bound(const std::shared_ptr<HttpServer>& http, std::optional<std::uint16_t> port,
                            const std::string& server_id, std::uint64_t run) {
  {
    // A run that a newer start has replaced reports nothing.
    std::lock_guard lk(run_mu_);
    if (http_ != http) return;
  }
  if (!port) return;
  state_.remote_port = *port;
  state_.server_running = true;
  log::info(kModule, "[RemoteServer] ONLINE: Listening on all interfaces ({}:{})",
            options_.bind_address, *port);
  save_remote_identity(app_, server_id, *port);
  try {
    app_.events().emit("remote_port_changed", *port);
  } catch (const std::exception&) {
    log::dropped(kModule, "[RemoteServer] Emitting remote_port_changed", log::Level::debug);
  }
  bool announce = false;
  {
    std::lock_guard lk(run_mu_);
    announce = options_.announce;
  }
  if (announce) RemoteMdnsSlot::publish(mdns_, run, server_id, *port);
}

json RemoteServer::restart() {
  if (state_.restart_in_progress.exchange(true)) {
    log::warn(kModule, "[RemoteServer] remote_restart ignored — a regeneration is already in progress.");
    return {{"port", state_.remote_port.load()}, {"skipped", true}};
  }
  log::info(kModule, "[RemoteServer] remote_restart: performing a single user-requested regeneration cycle.");
  if (auto path = remote_identity_path(app_)) {
    std::error_code ec;
    fs::remove(*path, ec);
  }
  start();
  const auto port = state_.remote_port.load();
  state_.restart_in_progress = false;
  log::info(kModule, "[RemoteServer] remote_restart complete. New port: {}. Regeneration finished.", port);
  return {{"port", port}};
}

json RemoteServer::info() const {
  if (!state_.server_running) return nullptr;
  return {{"port", state_.remote_port.load()}};
}

void RemoteServer::stop_now() {
  std::vector<std::shared_ptr<HttpServer>> all;
  {
    std::lock_guard lk(run_mu_);
    if (http_) all.push_back(std::exchange(http_, nullptr));
    ctx_.reset();
    for (auto& w : retired_)
      if (auto h = w.lock()) all.push_back(h);
    retired_.clear();
  }
  state_.server_running = false;
  status_->stop();
  mdns_->close();
  if (auto sockets = state_.exchange_socket_server(nullptr)) sockets->close_all();
  for (auto& h : all) h->stop_now();
}

RemoteServer& remote_server(App& app) {
  std::lock_guard lk(g_make_mu);
  if (auto s = app.try_state<RemoteServer>()) return *s;
  auto s = std::make_shared<RemoteServer>(app);
  app.manage<RemoteServer>(s);
  return *s;
}

void start_remote_server(App& app) { remote_server(app).start(); }

}  // namespace kivo::remote
