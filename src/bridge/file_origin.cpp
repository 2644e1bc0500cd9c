/*
 * Serves files to pages of another origin over HTTP on the loopback address. The accept loop gives
 * each connection to a Session, which reads a request, checks its origin, token and route, has a
 * plan made for it and sends that, then reads the next one while the connection stays open.
 * Handlers run on the single thread that start() creates, so sessions need no locks among
 * themselves. The port is known only after start(), and the URL getters depend on it.
 */
#include "bridge/file_origin.hpp"

#include <optional>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "bridge/file_stream.hpp"
#include "bridge/local_files.hpp"
#include "core/log.hpp"

namespace kivo::bridge {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr const char* kHostModule = "host";
constexpr std::string_view kFileRoute = "/__kivo/file/";

// Each byte pair is compared even after a mismatch, so the time taken does not tell where the
// first difference is. Only a difference in length returns early.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

struct FileOrigin::Impl : std::enable_shared_from_this<FileOrigin::Impl> {
  Impl(std::shared_ptr<context::AssetScope> s, std::string page, std::string tok, const context::AssetTable* b)
      : scope(std::move(s)), bundled(b), page_origin(std::move(page)), token(std::move(tok)) {}

  std::shared_ptr<context::AssetScope> scope;
  const context::AssetTable* bundled;
  std::string page_origin;
  std::string token;
  net::io_context ioc{1};
  std::optional<tcp::acceptor> acceptor;
  std::thread thread;
  unsigned short port = 0;

  void do_accept();
};

namespace {

// One connection, kept alive by the shared_ptr in its pending handler. A path that returns without
// starting another operation drops the last reference, and the socket closes with the session.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<FileOrigin::Impl> srv, tcp::socket&& socket) : srv_(std::move(srv)), stream_(std::move(socket)) {}

  void run() { do_read(); }

 private:
  void do_read() {
    // The headers of the previous request must not carry over on a kept-open connection. buf_ is
    // left alone, since it may already hold the start of the next request.
    req_ = {};
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read(stream_, buf_, req_, beast::bind_front_handler(&Session::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    if (ec) return;
    handle();
  }

  // The CORS headers of an answer to the app pages (none to a request without an Origin).
  std::vector<std::pair<std::string, std::string>> cors() const {
    if (req_.find(http::field::origin) == req_.end()) return {};
    return {{"Access-Control-Allow-Origin", srv_->page_origin},
            {"Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length"},
            {"Vary", "Origin"}};
  }

  void plain(http::status status, std::vector<std::pair<std::string, std::string>> headers = {}) {
    auto res = std::make_shared<http::response<http::string_body>>(status, req_.version());
    res->set(http::field::cache_control, "no-store");
    res->set("X-Content-Type-Options", "nosniff");
    for (auto& [k, v] : headers) res->set(k, v);
    res->keep_alive(req_.keep_alive());
    res->content_length(0);
    auto self = shared_from_this();
    // The answer's own bound, not what is left of the one set while the request was awaited.
    stream_.expires_after(std::chrono::seconds(60));
    http::async_write(stream_, *res, [self, res](beast::error_code ec, std::size_t) {
      if (!ec) self->after_response(res->need_eof());
    });
  }

  void handle() {
    // A request without an Origin passes here and is judged by the token alone.
    if (auto o = req_.find(http::field::origin); o != req_.end() && std::string_view(o->value()) != srv_->page_origin)
      return plain(http::status::forbidden);
    // "/<token>/__kivo/file/<encoded path>" or "/<token>/__kivo/app/<path of the page build>"
    std::string_view target(req_.target().data(), req_.target().size());
    if (target.size() < 2 || target.front() != '/') return plain(http::status::forbidden);
    // Splits "/abc/__kivo/file/%2Fa.mp3" into the token "abc" and the rest
    // "/__kivo/file/%2Fa.mp3"; the rest keeps its leading slash because both routes begin with
    // one.
    auto slash = target.find('/', 1);
    if (slash == std::string_view::npos || !same_secret(target.substr(1, slash - 1), srv_->token))
      return plain(http::status::forbidden);
    std::string_view rest = target.substr(slash);
    const bool local = rest.starts_with(kFileRoute);
    if (!local && !rest.starts_with(kBundledRoute)) return plain(http::status::not_found, cors());
    // Answered before the method check, which would turn OPTIONS into a 405.
    if (req_.method() == http::verb::options) {
      // The preflight of a page's request with a Range (not a simple header).
      auto headers = cors();
      headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD");
      headers.emplace_back("Access-Control-Allow-Headers", "Range");
      headers.emplace_back("Access-Control-Max-Age", "600");
      return plain(http::status::no_content, std::move(headers));
    }
    bool head = req_.method() == http::verb::head;
    if (req_.method() != http::verb::get && !head) return plain(http::status::method_not_allowed, cors());
    auto self = shared_from_this();
    // Holds views into req_, so the plan has to be made before do_read() clears the request; both
    // planners finish with it during the call below.
    const FileRequest request = file_request(req_);
    send_planned_file(
        stream_, self,
        local ? plan_local_file(srv_->scope.get(), rest.substr(kFileRoute.size()), request)
              : plan_bundled_file(srv_->bundled, rest.substr(kBundledRoute.size()), request),
        {.version = req_.version(), .keep_alive = req_.keep_alive(), .head = head, .extra_headers = cors()},
        [self](bool eof) { self->after_response(eof); });
  }

  // Ends the sending side when the answer needs the connection to close, otherwise starts the next
  // read. A failed write does not come here.
  void after_response(bool eof) {
    if (eof) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    do_read();
  }

  std::shared_ptr<FileOrigin::Impl> srv_;
  beast::tcp_stream stream_;
  beast::flat_buffer buf_;
  http::request<http::empty_body> req_;
};

}  // namespace

void FileOrigin::Impl::do_accept() {
  acceptor->async_accept(ioc, [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    // Closing the acceptor ends the loop; another error only skips the session, and accepting goes
    // on.
    if (ec == net::error::operation_aborted) return;
    if (!ec) std::make_shared<Session>(self, std::move(socket))->run();
    if (self->acceptor && self->acceptor->is_open()) self->do_accept();
  });
}

FileOrigin::FileOrigin(std::shared_ptr<context::AssetScope> scope, std::string page_origin, std::string token,
                       const context::AssetTable* bundled)
    : impl_(std::make_shared<Impl>(std::move(scope), std::move(page_origin), std::move(token), bundled)) {}

FileOrigin::~FileOrigin() { stop(); }

void FileOrigin::start() {
  auto& s = *impl_;
  tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
  s.acceptor.emplace(s.ioc);
  s.acceptor->open(ep.protocol());
  s.acceptor->bind(ep);
  s.acceptor->listen(net::socket_base::max_listen_connections);
  // Port 0 in the bind lets the system pick one, so the real number can be read only now.
  s.port = s.acceptor->local_endpoint().port();
  // Must be queued before the thread starts, because run() returns at once when it has no work.
  s.do_accept();
  s.thread = std::thread([&s] {
    // An exception leaving a thread function would end the program; here it ends the serving and
    // is logged.
    try {
      s.ioc.run();
    } catch (const std::exception& e) {
      log::error(kHostModule, "[Host] the local-file server stopped: {}", e.what());
    }
  });
}

// Must not be called from a handler, since the server thread cannot join itself.
void FileOrigin::stop() {
  if (!impl_) return;
  auto& s = *impl_;
  // False before start() and after an earlier stop(), so the call from the destructor then does
  // nothing.
  if (s.thread.joinable()) {
    net::post(s.ioc, [&s] {
      beast::error_code ignored;
      if (s.acceptor) s.acceptor->close(ignored);
    });
    // Makes run() return even with connections open; after join() no handler is still using s.
    s.ioc.stop();
    s.thread.join();
  }
}

std::string FileOrigin::origin() const { return fmt::format("http://127.0.0.1:{}", impl_->port); }

std::string FileOrigin::file_base() const {
  return origin() + "/" + impl_->token + std::string(kFileRoute);
}

std::string FileOrigin::bundled_base() const {
  return origin() + "/" + impl_->token + std::string(kBundledRoute);
}

}  // namespace kivo::bridge
