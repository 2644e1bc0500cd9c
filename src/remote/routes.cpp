#include "remote/routes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/log.hpp"
#include "core/percent.hpp"
#include "remote/files.hpp"
#include "remote/net.hpp"
#include "remote/text.hpp"

namespace kivo::remote {

namespace fs = std::filesystem;

namespace {

constexpr const char* kModule = "remote";
constexpr const char* kImmutable = "public, max-age=86400, immutable";

// The four named routes and the methods each answers (OPTIONS is the preflight).
struct Route {
  std::string_view path;
  bool post;  // POST (upload); otherwise GET and HEAD
  void (*handler)(const std::shared_ptr<RemoteContext>&, const std::shared_ptr<Connection>&);
};

void serve_local_media(const std::shared_ptr<RemoteContext>&, const std::shared_ptr<Connection>&);
void serve_live_slide_image(const std::shared_ptr<RemoteContext>&, const std::shared_ptr<Connection>&);
void serve_presentation_slide_image(const std::shared_ptr<RemoteContext>&, const std::shared_ptr<Connection>&);

constexpr Route kRoutes[] = {
    {"/upload-media", true, handle_upload},
    {"/local-media", false, serve_local_media},
    {"/live-slide-image", false, serve_live_slide_image},
    {"/presentation-slide-image", false, serve_presentation_slide_image},
};

// Query values: "+" is a space, %XX its byte.
std::string form_decode(std::string_view s) { return kivo::percent_decode(s, true); }

void reply_text(const std::shared_ptr<Connection>& conn, bhttp::status status, std::string body, bool close = false) {
  conn->reply(text_reply(status, std::move(body), conn->request()), close);
}

// Cross-origin headers only for this server's own page.
void allow_own_origin(TextResponse& res, const RequestHeader& req) {
  if (auto o = own_origin(req)) {
    res.set(bhttp::field::access_control_allow_origin, *o);
    res.set(bhttp::field::vary, "Origin");
  }
}

bool valid_header_value(std::string_view v) {
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 32 && c <= 126) || c >= 128)) return false;
  return true;
}

// The query of a protected route, with its token checked. Answers the
// refusal itself and returns nullopt when the request goes no further.
std::optional<std::map<std::string, std::string>> protected_query(const std::shared_ptr<RemoteContext>& ctx,
                                                                  const std::shared_ptr<Connection>& conn,
                                                                  std::initializer_list<std::string_view> keys) {
  auto q = parse_query(conn->query().value_or(""), keys);
  if (!q) {
    reply_text(conn, bhttp::status::bad_request, "Failed to deserialize query string: " + q.error());
    return std::nullopt;
  }
  auto token = request_token(conn->request(), *q);
  if (!token || !ctx->state.is_known_token(*token)) {
    reply_text(conn, bhttp::status::unauthorized, "Pair this device first");
    return std::nullopt;
  }
  return std::move(*q);
}

void serve_local_media(const std::shared_ptr<RemoteContext>& ctx, const std::shared_ptr<Connection>& conn) {
  auto q = protected_query(ctx, conn, {"path", "token"});
  if (!q) return;
  auto it = q->find("path");
  if (it == q->end())
    return reply_text(conn, bhttp::status::bad_request, "Failed to deserialize query string: missing field `path`");
  const std::string& requested = it->second;
  auto allowed = media_path_allowed(remote_media_roots(ctx->app), fs::path(requested));
  if (!allowed) {
    log::warn(kModule, "[RemoteServer] /local-media denied: {}", requested);
    return reply_text(conn, bhttp::status::forbidden, "Forbidden");
  }
  const int fd = ::open(allowed->c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    log::warn(kModule, "[RemoteServer] /local-media read failed: {}", std::strerror(err));
    return reply_text(conn, bhttp::status::internal_server_error, "Failed to read file");
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const auto& req = conn->request();
  RangeChoice range;
  if (auto r = req.find(bhttp::field::range); r != req.end())
    range = choose_range(std::string_view(r->value().data(), r->value().size()), size);
  if (range.kind == RangeChoice::Kind::unsatisfiable) {
    ::close(fd);
    auto res = text_reply(bhttp::status::range_not_satisfiable, "Range Not Satisfiable", req);
    res.set(bhttp::field::content_range, "bytes */" + std::to_string(size));
    return conn->reply(std::move(res));
  }
  FileReply file;
  file.fd = fd;
  file.headers.emplace_back("Content-Type", local_media_mime(allowed->filename().string()));
  file.headers.emplace_back("Accept-Ranges", "bytes");
  if (range.kind == RangeChoice::Kind::part) {
    file.status = bhttp::status::partial_content;
    file.offset = range.start;
    file.length = range.length;
    file.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.start) + "-" +
                                                   std::to_string(range.start + range.length - 1) + "/" +
                                                   std::to_string(size));
  } else {
    file.length = size;
  }
  if (auto o = own_origin(req)) {
    file.headers.emplace_back("Access-Control-Allow-Origin", *o);
    file.headers.emplace_back("Vary", "Origin");
  }
  conn->reply_file(std::move(file));
}

void reply_image(const std::shared_ptr<Connection>& conn, const SlideImage& img, bool immutable) {
  TextResponse res{bhttp::status::ok, conn->request().version()};
  res.set(bhttp::field::content_type, valid_header_value(img.mime) ? img.mime : "application/octet-stream");
  allow_own_origin(res, conn->request());
  // Only an address that names the picture's hash may be kept for a day.
  res.set(bhttp::field::cache_control, immutable ? kImmutable : "no-cache");
  res.body().assign(img.bytes.begin(), img.bytes.end());
  conn->reply(std::move(res));
}

void serve_live_slide_image(const std::shared_ptr<RemoteContext>& ctx, const std::shared_ptr<Connection>& conn) {
  auto q = protected_query(ctx, conn, {"h", "token"});
  if (!q) return;
  auto h = q->find("h");
  if (h != q->end() && !h->second.empty()) {
    // A hash that is not held is not answered with another picture.
    auto img = ctx->state.live_image(h->second);
    if (!img) return reply_text(conn, bhttp::status::not_found, "Slide image not found");
    return reply_image(conn, *img, true);
  }
  auto img = ctx->state.live_image("current");
  if (!img) return reply_text(conn, bhttp::status::not_found, "Slide image not found");
  reply_image(conn, *img, false);
}

std::optional<std::uint64_t> parse_index(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

void serve_presentation_slide_image(const std::shared_ptr<RemoteContext>& ctx,
                                    const std::shared_ptr<Connection>& conn) {
  auto q = protected_query(ctx, conn, {"id", "index", "h", "token"});
  if (!q) return;
  auto id = q->find("id");
  auto index = q->find("index");
  auto bad = [&](std::string_view message) {
    reply_text(conn, bhttp::status::bad_request, "Failed to deserialize query string: " + std::string(message));
  };
  if (id == q->end()) return bad("missing field `id`");
  if (index == q->end()) return bad("missing field `index`");
  auto n = parse_index(index->second);
  if (!n) return bad("invalid digit found in string");
  auto img = ctx->state.presentation_image(id->second + "_" + std::to_string(*n));
  auto h = q->find("h");
  const bool named = h != q->end() && !h->second.empty();
  if (!img || (named && h->second != img->hash))
    return reply_text(conn, bhttp::status::not_found, "Presentation slide image not found");
  reply_image(conn, *img, named);
}

void preflight(const std::shared_ptr<Connection>& conn) {
  const auto& req = conn->request();
  const bool has_origin = req.find(bhttp::field::origin) != req.end();
  auto origin = own_origin(req);
  if (has_origin && !origin) return reply_text(conn, bhttp::status::forbidden, "Forbidden");
  TextResponse res = text_reply(bhttp::status::ok, "", req);
  if (origin) {
    res.set(bhttp::field::access_control_allow_origin, *origin);
    res.set(bhttp::field::access_control_allow_methods, "GET, POST, OPTIONS");
    res.set(bhttp::field::access_control_allow_headers, "X-Requested-With, content-type, x-kivo-token, authorization");
    res.set(bhttp::field::vary, "Origin");
  }
  conn->reply(std::move(res));
}

// The phone page, from the embedded asset table under "/remote/".
void serve_phone_page(const std::shared_ptr<RemoteContext>& ctx, const std::shared_ptr<Connection>& conn) {
  const std::string path = conn->path();
  if (path == "/" || path == "/remote") {
    TextResponse res{bhttp::status::temporary_redirect, conn->request().version()};
    const auto q = conn->query();
    res.set(bhttp::field::location, q ? "/remote/?" + *q : std::string("/remote/"));
    return conn->reply(std::move(res));
  }
  if (!path.starts_with("/remote/")) return reply_text(conn, bhttp::status::not_found, "Not Found");
  // The name's parts, with "." and empty parts dropped and ".." stepping back;
  // stepping above the page folder is refused.
  std::vector<std::string_view> parts;
  std::string_view rest = std::string_view(path).substr(8);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return reply_text(conn, bhttp::status::forbidden, "Forbidden");
      parts.pop_back();
      continue;
    }
    if (part.find('\\') != std::string_view::npos) return reply_text(conn, bhttp::status::forbidden, "Forbidden");
    parts.push_back(part);
  }
  std::string key = "/remote";
  for (auto p : parts) (key += '/') += p;
  if (parts.empty()) key += "/index.html";
  auto bytes = ctx->assets.get(key);
  if (!bytes) {
    if (parts.empty()) return reply_text(conn, bhttp::status::not_found, "The phone page is not available yet.");
    return reply_text(conn, bhttp::status::not_found, "Not Found");
  }
  TextResponse res{bhttp::status::ok, conn->request().version()};
  res.set(bhttp::field::content_type, static_file_mime(key));
  res.set("X-Content-Type-Options", "nosniff");
  res.body().assign(bytes->begin(), bytes->end());
  conn->reply(std::move(res));
}

}  // namespace

Result<std::map<std::string, std::string>> parse_query(std::string_view query,
                                                      std::initializer_list<std::string_view> known) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    std::string key = form_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    if (std::find(known.begin(), known.end(), key) == known.end()) continue;
    if (out.contains(key)) return fail("duplicate field `" + key + "`");
    // A NUL would end the text early wherever it is used as a path or a name.
    if (value.find('\0') != std::string::npos) return fail("field `" + key + "` holds a NUL byte");
    out.emplace(std::move(key), std::move(value));
  }
  return out;
}

std::optional<std::string> request_token(const RequestHeader& req, const std::map<std::string, std::string>& query) {
  if (auto it = req.find("x-kivo-token"); it != req.end()) {
    std::string_view v(it->value().data(), it->value().size());
    const bool visible = std::all_of(v.begin(), v.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u == '\t' || (u >= 32 && u <= 126);
    });
    if (visible) {
      v = trim_space(v);
      if (!v.empty()) return std::string(v);
    }
  }
  if (auto it = query.find("token"); it != query.end()) {
    auto v = trim_space(it->second);
    if (!v.empty()) return std::string(v);
  }
  return std::nullopt;
}

std::optional<std::string> own_origin(const RequestHeader& req) {
  auto o = req.find(bhttp::field::origin);
  auto h = req.find(bhttp::field::host);
  if (o == req.end() || h == req.end()) return std::nullopt;
  const std::string origin(o->value());
  if (origin != "http://" + std::string(h->value())) return std::nullopt;
  return origin;
}

RangeChoice choose_range(std::string_view header, std::uint64_t size) {
  RangeChoice c;
  if (!header.starts_with("bytes=")) return c;
  std::string_view spec = trim_space(header.substr(6));
  // Several ranges are answered with the whole file.
  if (spec.find(',') != std::string_view::npos) return c;
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return c;
  auto number = [](std::string_view s) -> std::optional<std::uint64_t> {
    s = trim_space(s);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
  };
  const std::string_view first = trim_space(spec.substr(0, dash));
  const std::string_view last = trim_space(spec.substr(dash + 1));
  if (first.empty()) {
    auto n = number(last);
    if (!n) return c;
    if (*n == 0 || size == 0) return {RangeChoice::Kind::unsatisfiable};
    const std::uint64_t len = std::min(*n, size);
    return {RangeChoice::Kind::part, size - len, len};
  }
  auto start = number(first);
  if (!start) return c;
  std::optional<std::uint64_t> end;
  if (!last.empty()) {
    end = number(last);
    if (!end || *end < *start) return c;
  }
  if (*start >= size) return {RangeChoice::Kind::unsatisfiable};
  const std::uint64_t stop = end ? std::min(*end, size - 1) : size - 1;
  return {RangeChoice::Kind::part, *start, stop - *start + 1};
}

void handle_remote_request(const std::shared_ptr<RemoteContext>& ctx, const std::shared_ptr<Connection>& conn) {
  const std::string path = conn->path();
  const auto method = conn->request().method();
  const bool upload = path == "/upload-media";
  if (auto len = conn->content_length(); len && *len > (upload ? kMaxUploadBody : kMaxRequestBody)) {
    if (upload) {
      TextResponse res{bhttp::status::payload_too_large, conn->request().version()};
      res.set(bhttp::field::content_type, "application/json");
      res.body() = R"({"error":"File exceeds the upload limit"})";
      return conn->reply(std::move(res), true);
    }
    return reply_text(conn, bhttp::status::payload_too_large, "Payload Too Large", true);
  }
  if (path == "/socket.io" || path == "/socket.io/") {
    if (!ctx->socket_endpoint)
      return reply_text(conn, bhttp::status::service_unavailable, "The phone connection is not available yet.");
    return ctx->socket_endpoint(conn);
  }
  for (const auto& route : kRoutes) {
    if (path != route.path) continue;
    if (method == bhttp::verb::options) return preflight(conn);
    const bool ok = route.post ? method == bhttp::verb::post : (method == bhttp::verb::get || method == bhttp::verb::head);
    if (!ok) {
      auto res = text_reply(bhttp::status::method_not_allowed, "Method Not Allowed", conn->request());
      res.set(bhttp::field::allow, route.post ? "POST, OPTIONS" : "GET, HEAD, OPTIONS");
      return conn->reply(std::move(res));
    }
    return route.handler(ctx, conn);
  }
  serve_phone_page(ctx, conn);
}

}  // namespace kivo::remote
