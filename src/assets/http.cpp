/*
 * Turns libcurl's callback transfers into blocking calls that return a status or an error.
 * Client::stream sets up the handle and performs the transfer; libcurl calls back with headers and
 * body bytes, and the callbacks reach the caller's handlers through one Ctx on the stack of
 * stream. A handler that refuses leaves its text there, and that text wins over libcurl's own
 * error. The free functions run the same path on a client made for one request, and the rest are
 * address checks and status texts.
 */
#include "assets/http.hpp"

#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace kivo::http {
namespace {

// call_once makes clients built at the same time on several threads wait until the library is set
// up.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Ties the C callbacks to one stream call. The pointers are borrowed and stay valid because
// curl_easy_perform blocks until the transfer ends.
struct Ctx {
  CURL* curl = nullptr;
  const StreamHandlers* handlers = nullptr;
  const Request* req = nullptr;
  bool started = false;
  std::optional<std::string> error;  // our own stop reason
  std::map<std::string, std::string>* headers = nullptr;
};

// libcurl passes one header line per call and aborts when the return value differs from the size
// given, so lines without a colon still count as taken. A name that comes twice keeps its last
// value.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* ctx = static_cast<Ctx*>(user);
  std::string line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    if (ctx->headers) ctx->headers->clear();  // a new response (redirect or 100-continue)
    return size * n;
  }
  auto colon = line.find(':');
  if (colon != std::string::npos && ctx->headers) {
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
    (*ctx->headers)[name] = value;
  }
  return size * n;
}

// Calls on_start once per request, at the first body bytes or, for an empty body, after the
// transfer. By then the status and headers are those of the final response, not of a followed
// redirect. An unknown Content-Length is reported as -1 and becomes nullopt.
bool start(Ctx* ctx) {
  if (ctx->started) return true;
  ctx->started = true;
  long status = 0;
  curl_easy_getinfo(ctx->curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t len = -1;
  curl_easy_getinfo(ctx->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
  std::optional<std::uint64_t> cl;
  if (len >= 0) cl = static_cast<std::uint64_t>(len);
  if (ctx->handlers->on_start) {
    auto r = ctx->handlers->on_start(status, cl);
    if (!r) {
      ctx->error = r.error();
      return false;
    }
  }
  return true;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* ctx = static_cast<Ctx*>(user);
  // The first chunk opens the response, so on_chunk does not run when on_start has refused.
  // CURL_WRITEFUNC_ERROR ends the transfer, and the text in ctx->error tells stream why.
  if (!start(ctx)) return CURL_WRITEFUNC_ERROR;
  if (ctx->handlers->on_chunk) {
    auto r = ctx->handlers->on_chunk(data, size * n);
    if (!r) {
      ctx->error = r.error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return size * n;
}

// A non-zero return makes libcurl abort. stream installs this callback just when the request has
// an interrupt, so no test for an empty function is needed here.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ctx = static_cast<Ctx*>(user);
  if (auto stop = ctx->req->interrupt()) {
    ctx->error = std::move(*stop);
    return 1;
  }
  return 0;
}

}  // namespace

Client::Client() {
  global_init();
  curl_ = curl_easy_init();
}

Client::~Client() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

// An HTTP error status such as 404 is a result here, not an error; on_start or the caller has to
// judge it. If the connection fails before any body bytes, on_start does not run.
std::expected<long, Error> Client::stream(const Request& req, const StreamHandlers& handlers,
                                          std::map<std::string, std::string>* headers) {
  auto* curl = static_cast<CURL*>(curl_);
  if (!curl) return std::unexpected(Error{0, "could not create an HTTP client"});
  // Options of the previous request go; its connections stay for this one.
  curl_easy_reset(curl);
  Ctx ctx;
  ctx.curl = curl;
  ctx.handlers = &handlers;
  ctx.headers = headers;
  ctx.req = &req;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* list = nullptr;
  // A name followed by a bare colon tells libcurl to drop that header. curl_slist_append copies
  // the text, so the temporary string may go, but the list itself must live until the transfer
  // ends.
  for (auto& [k, v] : req.headers) list = curl_slist_append(list, (v.empty() ? k + ":" : k + ": " + v).c_str());
  const bool post = req.method == "POST";
  // The body goes at once, without waiting for a "100 Continue".
  if (post) list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, req.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, std::string(redirect_protocols(req.url)).c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  if (req.accept_compressed) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  if (req.user_agent) curl_easy_setopt(curl, CURLOPT_USERAGENT, req.user_agent->c_str());
  if (req.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, req.ca_file->c_str());
  if (req.timeout_seconds > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, req.timeout_seconds);
  if (post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so req.body must stay unchanged during the
    // transfer. The size is given separately, which lets the body hold NUL bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  if (req.interrupt) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &ctx);
  }
  // libcurl reads a connect time-out of 0 as its own default and a low-speed value of 0 as
  // switched off, so zero or negative settings are raised to 1.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, std::max(1L, static_cast<long>(req.connect_timeout.count())));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, req.low_speed_bytes));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(req.low_speed_time.count())));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ctx);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ctx);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  std::expected<long, Error> out = status;
  // Our own stop reason is tested first: a refused chunk or an interrupt also makes rc an error,
  // but with a generic text.
  if (ctx.error) {
    out = std::unexpected(Error{status, *ctx.error});
  } else if (rc != CURLE_OK) {
    out = std::unexpected(Error{status, errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc))});
  } else if (!ctx.started) {
    // A response without a body: the status still has to be seen.
    if (!start(&ctx)) out = std::unexpected(Error{status, *ctx.error});
  }
  // Nothing of this call may outlive it in the handle.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(list);
  return out;
}

namespace {

Result<long> stream_with_headers(const Request& req, const StreamHandlers& handlers,
                                 std::map<std::string, std::string>* headers) {
  Client client;
  auto r = client.stream(req, handlers, headers);
  if (!r) return fail(std::move(r.error().message));
  return *r;
}

}  // namespace

Result<long> stream(const Request& req, const StreamHandlers& handlers) {
  return stream_with_headers(req, handlers, nullptr);
}

Result<Response> get(const Request& req, std::uint64_t max_bytes) { return send(req, max_bytes); }

// The cap is tested before appending, so a body of exactly max_bytes passes and one more byte
// fails the request. A status such as 404 comes back as a Response with its body.
Result<Response> send(const Request& req, std::uint64_t max_bytes) {
  Response resp;
  StreamHandlers h;
  h.on_start = [&](long status, std::optional<std::uint64_t> cl) -> Result<void> {
    resp.status = status;
    resp.content_length = cl;
    return {};
  };
  h.on_chunk = [&](const char* d, std::size_t n) -> Result<void> {
    if (resp.body.size() + n > max_bytes) return fail("response body is too large");
    resp.body.append(d, n);
    return {};
  };
  auto r = stream_with_headers(req, h, &resp.headers);
  if (!r) return fail(r.error());
  resp.status = *r;
  return resp;
}

bool is_loopback_host(std::string_view host) {
  std::string h(host);
  for (auto& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (h == "localhost" || h == "[::1]" || h == "::1") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return false;
}

// A text without a scheme is refused as invalid, because no default scheme is asked for. The parts
// from curl_url_get are allocated, hence the copies and the curl_free calls.
Result<void> check_service_address(std::string_view url, std::string_view what) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  const std::string text(url);
  const std::string named = std::string(what) + " \"" + text + "\"";
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return fail("The address of the " + named + " is not a valid URL");
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(u.get(), CURLUPART_HOST, &host, 0);
  const std::string s = scheme ? scheme : "", h = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (s == "https" && !h.empty()) return {};
  if (s == "http" && is_loopback_host(h)) return {};
  return fail("The address of the " + named + " must use https (plain http only to this computer)");
}

// Gives nullopt when libcurl cannot parse the address. The host is lowered here and written back;
// path and query keep their case. An https address with port 443 thus equals the one without a
// port, while paths /A and /a stay different.
std::optional<std::string> normal_url(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  const std::string text(url);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
    std::string h(host);
    for (auto& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    curl_url_set(u.get(), CURLUPART_HOST, h.c_str(), 0);
  }
  curl_free(host);
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, CURLU_NO_DEFAULT_PORT) != CURLUE_OK || !out) return std::nullopt;
  std::string normal(out);
  curl_free(out);
  return normal;
}

std::string_view redirect_protocols(std::string_view url) {
  bool secure = url.size() >= 8 && curl_strnequal(url.data(), "https://", 8);
  return secure ? "https" : "http,https";
}

std::string_view reason_phrase(long status) {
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
  // A string_view must not be built from a null pointer, so a status not listed above gives an
  // empty view instead.
  return reason ? std::string_view(reason) : std::string_view();
}

}  // namespace kivo::http
