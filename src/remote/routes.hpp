#pragma once
// The phone routes of one server run: the socket endpoint, the media,
// slide-picture and upload routes with their preflights, and the phone page.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "context/assets.hpp"
#include "core/app.hpp"
#include "remote/http_server.hpp"
#include "remote/state.hpp"

namespace kivo::remote {

// What the handlers of one run share.
struct RemoteContext {
  RemoteContext(App& a, RemoteServerState& s, const context::AssetTable& t) : app(a), state(s), assets(t) {}
  App& app;
  RemoteServerState& state;
  const context::AssetTable& assets;
  // The socket layer of this run, when it runs: its endpoint's requests, and a
  // send to every paired phone.
  std::function<void(const std::shared_ptr<Connection>&)> socket_endpoint;
  std::function<void(std::string_view event, const json& value)> broadcast;
  std::atomic<int> uploads{0};            // uploads being received now
};

inline constexpr int kMaxConcurrentUploads = 4;
// The largest upload body: a file of the 64 MiB limit with room for the form around it.
inline constexpr std::uint64_t kMaxUploadBody = kMaxRequestBody + (1u << 20);

// The router: every request of the run comes here once its header is read.
void handle_remote_request(const std::shared_ptr<RemoteContext>& ctx, const std::shared_ptr<Connection>& conn);

// POST /upload-media (upload.cpp).
void handle_upload(const std::shared_ptr<RemoteContext>& ctx, const std::shared_ptr<Connection>& conn);

// A file name cut to `max_bytes` (never inside a UTF-8 sequence), its
// extension kept when there is room for it.
std::string fit_upload_name(std::string_view name, std::size_t max_bytes);

// ---- request helpers shared by the routes ----

// A form-urlencoded query ('+' is a space, %XX decoded once). Keys outside
// `known` are ignored; a known key given twice is an error text.
Result<std::map<std::string, std::string>> parse_query(std::string_view query,
                                                      std::initializer_list<std::string_view> known);

// The device token a request carries: the x-kivo-token header (visible ASCII
// and tabs only, trimmed) or else the `token` query value (trimmed).
std::optional<std::string> request_token(const RequestHeader& req, const std::map<std::string, std::string>& query);

// The request's Origin when it is this server's own ("http://" + Host).
std::optional<std::string> own_origin(const RequestHeader& req);

}  // namespace kivo::remote
