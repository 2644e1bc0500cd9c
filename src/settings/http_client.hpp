#pragma once
// A small blocking HTTP client on libcurl for the web-font download: one
// handle reused for requests made one after another, a total time-out per
// request, a fixed User-Agent and no other request header of its own.
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

namespace kivo::settings {

struct HttpResponse {
  long status = 0;
  std::string body;  // empty unless the status is 2xx
};

struct HttpError {
  // transport: no response arrived (connection, TLS, time-out before the status line).
  // body: the status arrived but the body could not be read in full (or was too large).
  enum class Stage { transport, body } stage;
  std::string message;
};

class HttpClient {
 public:
  HttpClient(std::chrono::milliseconds timeout, std::string user_agent);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // True when the handle could be made; otherwise error() says why.
  bool ok() const { return handle_ != nullptr; }
  const std::string& error() const { return init_error_; }

  // GET url. A body larger than max_body bytes is a body-stage error.
  std::expected<HttpResponse, HttpError> get(const std::string& url, std::size_t max_body);

 private:
  void* handle_ = nullptr;
  void* headers_ = nullptr;
  std::chrono::milliseconds timeout_;
  std::string user_agent_;
  std::string init_error_;
};

// "404 Not Found": the status code with its standard reason phrase.
std::string status_text(long status);

}  // namespace kivo::settings
