#include "assets/http.hpp"

#include <curl/curl.h>

#include <mutex>

namespace kivo::http {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Ctx {
  CURL* curl = nullptr;
  const StreamHandlers* handlers = nullptr;
  bool started = false;
  std::optional<std::string> error;  // our own stop reason
  std::map<std::string, std::string>* headers = nullptr;
};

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

}  // namespace

Result<long> stream_with_headers(const Request& req, const StreamHandlers& handlers,
                                 std::map<std::string, std::string>* headers) {
  global_init();
  CURL* curl = curl_easy_init();
  if (!curl) return fail("could not create an HTTP client");
  Ctx ctx;
  ctx.curl = curl;
  ctx.handlers = &handlers;
  ctx.headers = headers;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* list = nullptr;
  for (auto& [k, v] : req.headers) list = curl_slist_append(list, (k + ": " + v).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, req.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  if (req.user_agent) curl_easy_setopt(curl, CURLOPT_USERAGENT, req.user_agent->c_str());
  if (req.timeout_seconds > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, req.timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ctx);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ctx);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  Result<long> out = status;
  if (ctx.error) {
    out = fail(*ctx.error);
  } else if (rc != CURLE_OK) {
    out = fail(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
  } else if (!ctx.started) {
    // A response without a body: the status still has to be seen.
    if (!start(&ctx)) out = fail(*ctx.error);
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return out;
}

Result<long> stream(const Request& req, const StreamHandlers& handlers) {
  return stream_with_headers(req, handlers, nullptr);
}

Result<Response> get(const Request& req, std::uint64_t max_bytes) {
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

}  // namespace kivo::http
