/*
 * Fetches a URL into memory with libcurl, blocking the caller, and sorts the outcome into a
 * response or a staged error. The constructor makes one curl handle and one header list, which
 * each get call configures afresh and the destructor frees. While a transfer runs, curl passes the
 * body in pieces to on_data, which enforces the size limit through a Sink on get's stack. An error
 * status is a normal response with an empty body, so callers must check the status as well as the
 * result. The handle is shared between calls, so two threads must not use one client at the same
 * time.
 */
#include "settings/http_client.hpp"

#include <curl/curl.h>

#include <mutex>

#include <fmt/format.h>

namespace kivo::settings {

namespace {

// curl's global setup must come before any handle is made; call_once lets clients be built from
// several threads while it runs a single time.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What on_data needs to know about the running request. It borrows the handle and the body from
// get and is valid just for that call.
struct Sink {
  CURL* curl;
  std::string* body;
  std::size_t max_body;
  bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  // curl takes any return value other than this byte count as a write failure and ends the
  // transfer.
  std::size_t len = size * n;
  long status = 0;
  curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return len;  // an error answer's body is not kept
  // Checks the running total, so a response that declares no length is limited too. With a limit
  // of 10 and 8 bytes held, a piece of 4 would make 12 and stops the transfer.
  if (sink->body->size() + len > sink->max_body) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  sink->body->append(data, len);
  return len;
}

}  // namespace

// Does not throw when curl gives no handle: handle_ stays null, ok() turns false, and get returns
// init_error_ as a transport error.
HttpClient::HttpClient(std::chrono::milliseconds timeout, std::string user_agent)
    : timeout_(timeout), user_agent_(std::move(user_agent)) {
  global_init();
  handle_ = curl_easy_init();
  if (!handle_) {
    init_error_ = "Could not create the HTTP client";
    return;
  }
  // curl adds "Accept: */*" by default; an empty value removes it.
  headers_ = curl_slist_append(nullptr, "Accept:");
}

HttpClient::~HttpClient() {
  // The handle goes first because its options may still point at the header list.
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
  if (headers_) curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

std::expected<HttpResponse, HttpError> HttpClient::get(const std::string& url, std::size_t max_body) {
  auto* curl = static_cast<CURL*>(handle_);
  if (!curl) return std::unexpected(HttpError{HttpError::Stage::transport, init_error_});
  HttpResponse response;
  Sink sink{curl, &response.body, max_body};
  char errbuf[CURL_ERROR_SIZE] = {0};

  // Drops the options of the previous request but keeps open connections for reuse. Each option
  // must therefore be set again below, the header list included.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent_.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(headers_));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Limits the whole transfer, redirects and body included, not just the connection.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  // Keeps curl from using signals for time-outs, which would be a hazard in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Stops early when the server declares a length above the limit; on_data covers responses that
  // declare none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);

  CURLcode rc = curl_easy_perform(curl);
  // Read even after a failure: the status stays 0 when no response arrived, and that decides the
  // error stage below.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  // The buffer is local while the handle lives on, so curl must not keep a pointer to it.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

  bool got_status = response.status != 0;
  // Tested before the curl result on purpose: a 404 whose transfer then breaks off is still
  // returned as a 404 with no body, not as an error.
  if (got_status && (response.status < 200 || response.status > 299)) {
    response.body.clear();
    return response;
  }
  if (rc != CURLE_OK) {
    std::string message;
    // The limit can trip in two places: in on_data, which curl reports as a write error, or in
    // curl's own check of the declared length. Both give the same message.
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED)
      message = fmt::format("the response is larger than the limit of {} bytes", max_body);
    else
      message = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return std::unexpected(HttpError{got_status ? HttpError::Stage::body : HttpError::Stage::transport, message});
  }
  return response;
}

std::string status_text(long status) {
  const char* reason = nullptr;
  switch (status) {
    case 100: reason = "Continue"; break;
    case 101: reason = "Switching Protocols"; break;
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 203: reason = "Non Authoritative Information"; break;
    case 204: reason = "No Content"; break;
    case 205: reason = "Reset Content"; break;
    case 206: reason = "Partial Content"; break;
    case 300: reason = "Multiple Choices"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 303: reason = "See Other"; break;
    case 304: reason = "Not Modified"; break;
    case 305: reason = "Use Proxy"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 402: reason = "Payment Required"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 406: reason = "Not Acceptable"; break;
    case 407: reason = "Proxy Authentication Required"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 411: reason = "Length Required"; break;
    case 412: reason = "Precondition Failed"; break;
    case 413: reason = "Payload Too Large"; break;
    case 414: reason = "URI Too Long"; break;
    case 415: reason = "Unsupported Media Type"; break;
    case 416: reason = "Range Not Satisfiable"; break;
    case 417: reason = "Expectation Failed"; break;
    case 418: reason = "I'm a teapot"; break;
    case 421: reason = "Misdirected Request"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 423: reason = "Locked"; break;
    case 424: reason = "Failed Dependency"; break;
    case 426: reason = "Upgrade Required"; break;
    case 428: reason = "Precondition Required"; break;
    case 429: reason = "Too Many Requests"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 451: reason = "Unavailable For Legal Reasons"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    case 505: reason = "HTTP Version Not Supported"; break;
    case 506: reason = "Variant Also Negotiates"; break;
    case 507: reason = "Insufficient Storage"; break;
    case 508: reason = "Loop Detected"; break;
    case 510: reason = "Not Extended"; break;
    case 511: reason = "Network Authentication Required"; break;
    default: break;
  }
  // A code outside the table keeps its number: 299 gives "299 <unknown status code>".
  return reason ? fmt::format("{} {}", status, reason) : fmt::format("{} <unknown status code>", status);
}

}  // namespace kivo::settings
