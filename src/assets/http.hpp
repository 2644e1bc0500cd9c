#pragma once
// A small blocking HTTP client over libcurl, for the downloads of the core.
// Call it from a worker of the async runtime, never from the window thread.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kivo::http {

struct Request {
  std::string url;
  // A header with an empty value is not sent, and takes away the one libcurl
  // would send under that name itself ({"Accept", ""} drops "Accept: */*").
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> user_agent;
  long timeout_seconds = 0;  // 0: no time-out over the whole request
  // Every transfer gives up when the connection is not made within
  // connect_timeout, or when it moves fewer than low_speed_bytes a second for
  // low_speed_time (a stalled server never hangs a caller).
  std::chrono::seconds connect_timeout{15};
  long low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{30};
  // Redirects are followed, but never from https to plain http.
  bool follow_redirects = true;
  // Sends Accept-Encoding and decodes the body. Off for files whose size and
  // digest are checked: the bytes on disk must be the bytes sent.
  bool accept_compressed = true;
  // Certificate authorities to trust instead of the system's (a PEM file).
  std::optional<std::string> ca_file;
  // "POST" sends `body`; "GET" sends none.
  std::string method = "GET";
  std::string body;
  // Asked about once a second while the request runs (more often while bytes
  // flow): a text it answers stops the request and becomes its error.
  std::function<std::optional<std::string>()> interrupt;
};

struct Response {
  long status = 0;
  std::string body;
  std::optional<std::uint64_t> content_length;
  std::map<std::string, std::string> headers;  // lower-case names
};

// Streams the body. on_start sees the status and Content-Length once the
// headers are in and may refuse the body by returning an error; on_chunk gets
// each chunk and may stop the transfer by returning an error, which is then
// the result.
struct StreamHandlers {
  std::function<Result<void>(long status, std::optional<std::uint64_t> content_length)> on_start;
  std::function<Result<void>(const char* data, std::size_t size)> on_chunk;
};

struct Error {
  // The status of the response that had arrived when the request failed; 0
  // when none had (connection, TLS, time-out before the status line).
  long status = 0;
  std::string message;
};

// One libcurl handle for requests made one after another, so that they share
// its connections. Not for use by two threads at once.
class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // False when the handle could not be made; every request then fails.
  bool ok() const { return curl_ != nullptr; }

  // The final status (0 when no response arrived).
  std::expected<long, Error> stream(const Request& req, const StreamHandlers& handlers,
                                    std::map<std::string, std::string>* headers = nullptr);

 private:
  void* curl_ = nullptr;
};

// Whole body in memory (for small documents: manifests, catalogues, style sheets).
// max_bytes caps the body; a larger one fails.
Result<Response> get(const Request& req, std::uint64_t max_bytes = 64ull << 20);

// The whole response of any request (a POST included) on a handle of its own;
// max_bytes caps the body.
Result<Response> send(const Request& req, std::uint64_t max_bytes = 64ull << 20);

// stream() on a handle of its own.
Result<long> stream(const Request& req, const StreamHandlers& handlers);

// The protocols a redirect of a request to `url` may go to: a request made
// over TLS stays on TLS ("https"); a plain one may go to either.
std::string_view redirect_protocols(std::string_view url);

// Addresses of outside services that our keys go to: https, or plain http
// only to this computer (localhost, 127.0.0.0/8, ::1). Parsed as libcurl
// parses the address it then requests. The error names the address.
Result<void> check_service_address(std::string_view url, std::string_view what);
bool is_loopback_host(std::string_view host);
// The address as libcurl normalises it (scheme and host in lower case, the
// default port dropped), for comparing two spellings of one address.
std::optional<std::string> normal_url(std::string_view url);

// The standard reason phrase of a status ("Not Found" for 404); empty for a
// status without one.
std::string_view reason_phrase(long status);

}  // namespace kivo::http
