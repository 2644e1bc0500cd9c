#pragma once
// A small blocking HTTP client over libcurl, for the downloads of the core.
// Call it from a worker of the async runtime, never from the window thread.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace kivo::http {

struct Request {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> user_agent;
  long timeout_seconds = 0;  // 0: no time-out of our own
  bool follow_redirects = true;
};

struct Response {
  long status = 0;
  std::string body;
  std::optional<std::uint64_t> content_length;
  std::map<std::string, std::string> headers;  // lower-case names
};

// Whole body in memory (for small documents: manifests, catalogues, style sheets).
// max_bytes caps the body; a larger one fails.
Result<Response> get(const Request& req, std::uint64_t max_bytes = 64ull << 20);

// Streams the body. on_start sees the status and Content-Length once the
// headers are in and may refuse the body by returning an error; on_chunk gets
// each chunk and may stop the transfer by returning an error, which is then
// the result.
struct StreamHandlers {
  std::function<Result<void>(long status, std::optional<std::uint64_t> content_length)> on_start;
  std::function<Result<void>(const char* data, std::size_t size)> on_chunk;
};
// The final status (0 when no response arrived).
Result<long> stream(const Request& req, const StreamHandlers& handlers);

}  // namespace kivo::http
