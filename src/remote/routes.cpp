/*
 * Decides what becomes of each HTTP request once its header is read. The router first refuses a
 * body whose declared length is too large, then hands socket addresses to the socket layer, then
 * tries a fixed table of exact paths, and leaves the rest to the embedded phone page. The picture
 * and media handlers begin with one shared step that parses the query and checks the device token;
 * when that step returns nothing it has already replied, so the handler must return at once.
 * Nothing is kept here between requests: pictures, tokens and assets are reached through the
 * shared context.
 */
#include "remote/routes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "bridge/file_stream.hpp"
#include "bridge/local_files.hpp"
#include "context/assets.hpp"
#include "core/log.hpp"
#include "core/percent.hpp"
#include "platform/confine.hpp"
#include "remote/files.hpp"
#include "remote/log_name.hpp"
#include "remote/net.hpp"
#include "remote/text.hpp"

namespace kivo::remote {

namespace fs = std::filesystem;

namespace {

// 86400 seconds are 24 hours; `immutable` also spares the browser a revalidation on reload during
// that time.
constexpr const char* kImmutable = "public, max-age=86400, immutable";

// The four named routes and the methods each answers (OPTIONS is the preflight).
struct Route {
  std::string_view path;
  bool post;  // POST (upload); otherwise GET and HEAD
  void (*handler)(const std::shared_ptr<RemoteContext>&, const std::shared_ptr<Connection>&);
};

// Declared ahead because the table below takes their addresses, while their bodies need helpers
// defined further down.
void serve_local_media(const std::shared_ptr<RemoteContext>&, const std::shared_ptr<Connection>&);
void serve_live_slide_image(const std::shared_ptr<RemoteContext>&, const std::shared_ptr<Connection>&);
void serve_presentation_slide_image(const std::shared_ptr<RemoteContext>&, const std::shared_ptr<Connection>&);

// Paths are compared whole, so "/local-media/" with a slash at the end matches no row and ends as
// the page handler's 404.
constexpr Route kRoutes[] = {
    {"/upload-media", true, handle_upload},
    {"/local-media", false, serve_local_media},
    {"/live-slide-image", false, serve_live_slide_image},
    {"/presentation-slide-image", false, serve_presentation_slide_image},
};

// Query values: "+" is a space, %XX its byte.
std::string form_decode(std::string_view s) { return kivo::percent_decode(s, true); }

// `close` is handed on to the connection; the router sets it when it refuses a request for its
// declared body length.
void reply_text(const std::shared_ptr<Connection>& conn, bhttp::status status, std::string body, bool close = false) {
  conn->reply(text_reply(status, std::move(body), conn->request()), close);
}

// Cross-origin headers only for this server's own page.
void allow_own_origin(TextResponse& res, const RequestHeader& req) {
  // Vary keeps a cache from giving this answer, which names one origin, to a request from another
  // origin.
  if (auto o = own_origin(req)) {
    res.set(bhttp::field::access_control_allow_origin, *o);
    res.set(bhttp::field::vary, "Origin");
  }
}

// Accepts tab, printable ASCII and bytes from 128 up, so CR, LF, NUL and DEL are refused and a
// value cannot start a second header line. The loop variable is unsigned because a signed char
// would make the high bytes negative. Empty text passes.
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
  // Parsing comes before the token check because the token may be in the query itself; a malformed
  // query therefore gets 400 even from an unpaired client. A request without a query is treated as
  // an empty one.
  auto q = parse_query(conn->query().value_or(""), keys);
  if (!q) {
    reply_text(conn, bhttp::status::bad_request, "Failed to deserialize query string: " + q.error());
    return std::nullopt;
  }
  auto token = request_token(conn->request(), *q);
  // A missing token and an unknown one get the same answer.
  if (!token || !ctx->state.is_known_token(*token)) {
    reply_text(conn, bhttp::status::unauthorized, "Pair this device first");
    return std::nullopt;
  }
  // A paired phone's request: it leaves the caps of strangers' connections.
  conn->proven();
  return std::move(*q);
}

// Sends a file named by the phone's `path`. The location check comes first, and the plan is made
// from the path that check found, not from the request's text. The plan's status then decides: 404
// becomes a refusal, 416 is answered with the plan's headers, and the rest goes out as a file.
void serve_local_media(const std::shared_ptr<RemoteContext>& ctx, const std::shared_ptr<Connection>& conn) {
  auto q = protected_query(ctx, conn, {"path", "token"});
  if (!q) return;
  auto it = q->find("path");
  if (it == q->end())
    return reply_text(conn, bhttp::status::bad_request, "Failed to deserialize query string: missing field `path`");
  const std::string& requested = it->second;
  // Only files inside the phone's roots; then the one file answer, streamed
  // from the file it opened (whole ranges: nothing is read into memory).
  const auto roots = remote_media_roots(ctx->app);
  auto found = platform::locate_file(fs::path(requested), roots);
  bridge::FilePlan plan;
  if (found.where == platform::Where::inside) {
    plan = bridge::plan_file(found.path, bridge::file_request(conn->request()), {.max_part = 0});
  }
  // A file that is absent and one outside the roots get the same 403, so the reply does not tell
  // which paths exist. `where` is tested again because an outside file was never planned, and its
  // default plan must not be used.
  if (plan.status == 404 || found.where != platform::Where::inside) {
    log::warn(kModule, "[RemoteServer] /local-media denied: {}", requested);
    return reply_text(conn, bhttp::status::forbidden, "Forbidden");
  }
  if (plan.status == 416) {
    TextResponse res{bhttp::status::range_not_satisfiable, conn->request().version()};
    for (auto& [k, v] : plan.headers) res.set(k, v);
    return conn->reply(std::move(res));
  }
  FileReply file;
  // The duplicate refers to the same open file as the plan's descriptor, so replacing the path
  // after the check does not change what is sent. Opening the path a second time would lose that.
  file.fd = ::dup(plan.file->fd.get());
  if (file.fd < 0) {
    log::warn(kModule, "[RemoteServer] /local-media read failed: {}", std::strerror(errno));
    return reply_text(conn, bhttp::status::internal_server_error, "Failed to read file");
  }
  file.status = static_cast<bhttp::status>(plan.status);
  file.offset = plan.offset;
  file.length = plan.length;
  file.headers = std::move(plan.headers);
  // The same two headers as allow_own_origin, added by hand because a file reply carries a plain
  // list of names and values.
  if (auto o = own_origin(conn->request())) {
    file.headers.emplace_back("Access-Control-Allow-Origin", *o);
    file.headers.emplace_back("Vary", "Origin");
  }
  conn->reply_file(std::move(file));
}

// A type that could not stand in a header is replaced by the generic binary type, and the picture
// is still sent.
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
  // An empty `h` counts as absent and gets the current picture.
  if (h != q->end() && !h->second.empty()) {
    // A hash that is not held is not answered with another picture.
    auto img = ctx->state.live_image(h->second);
    if (!img) return reply_text(conn, bhttp::status::not_found, "Slide image not found");
    return reply_image(conn, *img, true);
  }
  // This address stays the same while the picture behind it changes, so the reply is marked
  // `no-cache`: a browser may store it but must ask again before using it.
  auto img = ctx->state.live_image("current");
  if (!img) return reply_text(conn, bhttp::status::not_found, "Slide image not found");
  reply_image(conn, *img, false);
}

// One optional plus, then decimal digits to the very end: "+7" and "007" both give 7, while "",
// "+", "-1", "7x" and a number past 64 bits give nothing. A raw plus in a query has already become
// a space and is refused; only %2B arrives here as a plus.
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
  // The key is built from the parsed number, not its text, so index "007" with id "a" looks up
  // "a_7".
  auto img = ctx->state.presentation_image(id->second + "_" + std::to_string(*n));
  auto h = q->find("h");
  const bool named = h != q->end() && !h->second.empty();
  // A named hash must match the picture held now. Otherwise the new picture's bytes would be
  // cached for a day under the old picture's address.
  if (!img || (named && h->second != img->hash))
    return reply_text(conn, bhttp::status::not_found, "Presentation slide image not found");
  reply_image(conn, *img, named);
}

// No token is asked for, since browsers send none with a preflight. A foreign Origin gets 403, a
// request without Origin a plain 200, and the server's own page also gets the list of allowed
// methods and headers. x-kivo-token has to be in that list, or the browser would not send it
// across origins.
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
  // The slash at the end matters: from "/remote" a browser resolves relative links against "/",
  // not against the page folder. The query is kept, so "/remote?a=1" leads to "/remote/?a=1".
  if (path == "/" || path == "/remote") {
    TextResponse res{bhttp::status::temporary_redirect, conn->request().version()};
    const auto q = conn->query();
    res.set(bhttp::field::location, q ? "/remote/?" + *q : std::string("/remote/"));
    return conn->reply(std::move(res));
  }
  if (!path.starts_with("/remote/")) return reply_text(conn, bhttp::status::not_found, "Not Found");
  // The page's files by the one rule for relative paths ("." and empty parts
  // dropped, ".." stepping back, never above the page folder); a '\' is no
  // separator in an address and is refused.
  std::string_view rest = std::string_view(path).substr(8);
  while (rest.starts_with('/')) rest.remove_prefix(1);  // empty parts
  auto rel = rest.find('\\') == std::string_view::npos ? platform::relative_path(rest) : std::nullopt;
  if (!rel) return reply_text(conn, bhttp::status::forbidden, "Forbidden");
  // An empty relative path is the page folder itself and stands for index.html; "js/./app.js"
  // gives the key "/remote/js/app.js".
  const bool top = rel->empty();
  const std::string key = top ? std::string("/remote/index.html") : "/remote/" + *rel;
  auto bytes = ctx->assets.get(key);
  if (!bytes) {
    if (top) return reply_text(conn, bhttp::status::not_found, "The phone page is not available yet.");
    return reply_text(conn, bhttp::status::not_found, "Not Found");
  }
  TextResponse res{bhttp::status::ok, conn->request().version()};
  res.set(bhttp::field::content_type, context::mime_type(key));
  // The browser keeps to the type set above and does not guess another from the bytes.
  res.set("X-Content-Type-Options", "nosniff");
  res.body().assign(bytes->begin(), bytes->end());
  conn->reply(std::move(res));
}

}  // namespace

// Splits at '&' and '=' before decoding, so an encoded separator stays inside its value:
// "path=a%26b&x=1&token=t" with `path` and `token` known gives path "a&b" and token "t".
Result<std::map<std::string, std::string>> parse_query(std::string_view query,
                                                      std::initializer_list<std::string_view> known) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The last pair must empty the view explicitly: npos + 1 wraps to 0, and substr(0) would start
    // the loop over on the same text.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    // Only the first '=' divides: "a=b=c" has the value "b=c". Without one the whole pair is the
    // key and its value is empty.
    std::string key = form_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    // This test uses the decoded key and comes before the two refusals, so an unknown key may
    // repeat or hold a NUL without failing the query.
    if (std::find(known.begin(), known.end(), key) == known.end()) continue;
    if (out.contains(key)) return fail("duplicate field `" + key + "`");
    // A NUL would end the text early wherever it is used as a path or a name.
    if (value.find('\0') != std::string::npos) return fail("field `" + key + "` holds a NUL byte");
    out.emplace(std::move(key), std::move(value));
  }
  return out;
}

// A header that is blank or holds other bytes does not end the search; the query value is still
// tried. The token is only read here, and protected_query checks that it is known.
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

void handle_remote_request(const std::shared_ptr<RemoteContext>& ctx, const std::shared_ptr<Connection>& conn) {
  const std::string path = conn->path();
  const auto method = conn->request().method();
  const bool upload = path == "/upload-media";
  // Only the declared length is looked at, before a route is chosen. A length equal to the limit
  // passes, and so does a request that declares none.
  if (auto len = conn->content_length(); len && *len > (upload ? kMaxUploadBody : kMaxRequestBody)) {
    if (upload) {
      TextResponse res{bhttp::status::payload_too_large, conn->request().version()};
      res.set(bhttp::field::content_type, "application/json");
      res.body() = R"({"error":"File exceeds the upload limit"})";
      // The unread body would otherwise be taken for the next request on this connection, hence
      // the close flag.
      return conn->reply(std::move(res), true);
    }
    return reply_text(conn, bhttp::status::payload_too_large, "Payload Too Large", true);
  }
  if (path == "/socket.io" || path == "/socket.io/") {
    // Calling an empty std::function would throw, so a run without its socket layer answers 503.
    if (!ctx->socket_endpoint)
      return reply_text(conn, bhttp::status::service_unavailable, "The phone connection is not available yet.");
    return ctx->socket_endpoint(conn);
  }
  for (const auto& route : kRoutes) {
    if (path != route.path) continue;
    // Tested ahead of the method check, which knows only POST or GET and HEAD and would refuse
    // OPTIONS with 405.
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
