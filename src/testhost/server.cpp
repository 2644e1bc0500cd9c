/*
 * Carries the app's pages and the page bridge's messages over one loopback port. The accept loop
 * gives each connection an HttpSession, which checks token and origin, answers from the asset
 * table or a file plan, and on an upgrade hands its socket to a PageSocket. An HTML page is sent
 * with a fresh nonce, the script fetched with that nonce holds the socket address, and that socket
 * carries the messages. Network work runs on one io thread; bridge work is posted to the window
 * thread and its answers are posted back. Server::start comes first, since the port goes into the
 * origin, the cookie name and the socket address.
 */
#include "testhost/server.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "bridge/file_stream.hpp"
#include "bridge/local_files.hpp"
#include "bridge/page_bridge.hpp"
#include "bridge/page_script.hpp"
#include "context/serve.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "core/percent.hpp"
#include "platform/random.hpp"
#include "testhost/host_script.hpp"
#include "testhost/mapped_buffer.hpp"
#include "testhost/web.hpp"

namespace kivo::testhost {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;

std::string random_token() { return platform::random_hex(32); }

namespace {

constexpr const char* kModule = "testhost";
// The longest page message the core takes (as in the GTK host): a 64 MiB file sent as bytes is
// 85 MiB of base64. A message past it closes the socket.
constexpr std::uint64_t kMaxSocketMessage = kMaxJsonBytes;
// Page-script nonces waiting for their page; the oldest go first.
constexpr std::size_t kMaxPendingNonces = 256;

// Collects the differences of all bytes before it answers, so the time taken does not tell how
// many leading characters matched. Only a difference in length returns early.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// A missing and an empty label both mean "main", so a page opened without a query still gets a
// label for the bridge.
std::string label_of(const Target& target) {
  if (auto it = target.query.find("label"); it != target.query.end() && !it->second.empty()) return it->second;
  return "main";
}

}  // namespace

class PageSocket;

// The state that the sessions and page sockets share. They and the pending accept hold it by
// shared_ptr, so it outlives every handler still under way. The sockets and nonces need no lock
// because only the io thread touches them; the scope has a mutex because set_scope comes from
// outside that thread.
struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  Impl(App& a, const context::AssetTable& t, std::string tok, std::string csp)
      : app(a), assets(t), token(std::move(tok)), policy(std::move(csp)) {}

  App& app;
  const context::AssetTable& assets;
  std::string token;
  std::string policy;
  // The hint of 1 fits the single thread that runs this context. Handlers therefore run one after
  // another, and the sessions need no strands; a second thread calling run() would break that.
  net::io_context ioc{1};
  std::optional<tcp::acceptor> acceptor;
  std::thread thread;
  // Stays 0 until start() has bound the acceptor; origin() and cookie_name() are meaningful only
  // from then on.
  unsigned short port = 0;
  // Used on the window thread only; posted work holds it weakly.
  std::shared_ptr<bridge::Bridge> bridge;

  // io thread only
  std::set<std::shared_ptr<PageSocket>> sockets;
  std::deque<std::pair<std::string, std::string>> nonces;  // (nonce, label) of pages still to load the script

  std::mutex scope_mu;
  std::shared_ptr<context::AssetScope> scope;

  std::string origin() const { return fmt::format("http://127.0.0.1:{}", port); }
  std::string cookie_name() const { return fmt::format("kivo_token_{}", port); }

  void do_accept();
};

// ---- one page's WebSocket: the transport of one page ----

class PageSocket : public std::enable_shared_from_this<PageSocket> {
 public:
  PageSocket(std::shared_ptr<Server::Impl> srv, tcp::socket&& socket, std::string label)
      : srv_(std::move(srv)), ws_(std::move(socket)), label_(std::move(label)) {}

  void run(Request req) {
    req_ = std::move(req);
    // The websocket stream has timeouts of its own, set below; a deadline left on the tcp stream
    // beneath would cut a healthy connection.
    beast::get_lowest_layer(ws_).expires_never();
    // Each message is a call or its answer, waited for: its last segment goes out at once rather
    // than after the acknowledgement of the ones before it.
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxSocketMessage);
    // An answer goes as one frame, written from its text in one go (not cut into frames of a few KiB).
    ws_.auto_fragment(false);
    ws_.async_accept(req_, beast::bind_front_handler(&PageSocket::on_accept, shared_from_this()));
  }

  // io thread
  void send(std::shared_ptr<const std::string> text) {
    if (closed_) return;
    // The stream allows one write at a time, so texts queue here and leave in the order they came.
    // While a write is under way, on_write takes up the next one.
    out_.push_back(std::move(text));
    if (!writing_) do_write();
  }

  // Any thread: the text goes out through the io thread.
  static void post_send(const std::weak_ptr<Server::Impl>& srv, const std::weak_ptr<PageSocket>& self,
                        std::shared_ptr<const std::string> text) {
    // Both handles are weak: a text for a server or page that has gone is dropped, and a caller
    // holding them keeps neither alive.
    auto s = srv.lock();
    if (!s) return;
    net::post(s->ioc, [self, text = std::move(text)] {
      if (auto p = self.lock()) p->send(text);
    });
  }

 private:
  // The bridge's way back to the page. It holds the socket weakly, so a link that the bridge still
  // keeps does not hold a closed connection open.
  struct Link final : bridge::PageLink {
    std::weak_ptr<Server::Impl> srv;
    std::weak_ptr<PageSocket> socket;
    // Every page that hears an event is sent the one text.
    void deliver(const std::shared_ptr<const std::string>& text) override { post_send(srv, socket, text); }
  };

  void on_accept(beast::error_code ec) {
    if (ec) {
      log::warn(kModule, "page socket handshake failed: {}", ec.message());
      return;
    }
    srv_->sockets.insert(shared_from_this());
    // The handshake carried our own Origin: the page is the app's.
    auto link = std::make_shared<Link>();
    link->srv = srv_;
    link->socket = weak_from_this();
    std::weak_ptr<bridge::Bridge> bridge = srv_->bridge;
    auto page = page_;
    // Posted before the first read starts, so that with work run in posting order the page has its
    // id before its first message is handled. The id is written through the shared page_, which
    // stays valid even if this socket goes first.
    srv_->app.post([bridge, page, link, label = label_] {
      if (auto b = bridge.lock()) *page = b->open_page(label, link);
    });
    do_read();
  }

  void do_read() { ws_.async_read(buf_, beast::bind_front_handler(&PageSocket::on_read, shared_from_this())); }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec) {
      finish();
      return;
    }
    // The message is read where the socket put it: the buffer goes to the bridge, which lets go of
    // it once the message is read, and the next message gets a buffer of its own.
    auto held = std::make_shared<MappedBuffer>(std::move(buf_));
    buf_ = MappedBuffer();
    std::weak_ptr<bridge::Bridge> bridge = srv_->bridge;
    std::weak_ptr<Server::Impl> srv = srv_;
    std::weak_ptr<PageSocket> self = weak_from_this();
    auto page = page_;
    srv_->app.post([bridge, srv, self, page, held]() mutable {
      auto b = bridge.lock();
      // An id of 0 means that the page was not opened; its message is dropped without an answer.
      if (!b || !*page) return;
      // The view is taken before held is moved into the message. Moving the shared_ptr leaves the
      // buffer where it is, so the view stays valid for as long as the message owns it.
      const auto data = held->cdata();
      bridge::Message message{std::string_view(static_cast<const char*>(data.data()), data.size()), std::move(held)};
      b->receive(*page, std::move(message), context::PageOrigin::app, [srv, self](std::string answer) {
        post_send(srv, self, std::make_shared<const std::string>(std::move(answer)));
      });
    });
    do_read();
  }

  void do_write() {
    writing_ = true;
    ws_.text(true);
    // The write uses the string's own memory, so the text stays at the front of the queue until
    // on_write removes it.
    ws_.async_write(net::buffer(*out_.front()), beast::bind_front_handler(&PageSocket::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    writing_ = false;
    if (ec) {
      finish();
      return;
    }
    out_.pop_front();
    if (!out_.empty()) do_write();
  }

  void finish() {
    // A broken connection can fail both the pending read and the pending write, and each ends up
    // here. The flag lets the first one through, so the page is closed once.
    if (closed_) return;
    closed_ = true;
    out_.clear();
    std::weak_ptr<bridge::Bridge> bridge = srv_->bridge;
    auto page = page_;
    srv_->app.post([bridge, page] {
      if (auto b = bridge.lock(); b && *page) b->close_page(*page);
    });
    // Gives up the registry's hold on this socket; it is destroyed once the handlers still under
    // way release theirs.
    srv_->sockets.erase(shared_from_this());
  }

  std::shared_ptr<Server::Impl> srv_;
  websocket::stream<beast::tcp_stream> ws_;
  std::string label_;
  Request req_;
  MappedBuffer buf_;
  std::deque<std::shared_ptr<const std::string>> out_;
  bool writing_ = false;
  bool closed_ = false;
  // The bridge's id of this page; set and read on the window thread only.
  std::shared_ptr<bridge::Bridge::PageId> page_ = std::make_shared<bridge::Bridge::PageId>(0);
};

// ---- one HTTP connection ----

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(std::shared_ptr<Server::Impl> srv, tcp::socket&& socket) : srv_(std::move(srv)), stream_(std::move(socket)) {}

  void run() { do_read(); }

 private:
  void do_read() {
    // The parser needs an empty message: fields of the previous request on a kept-alive connection
    // must not linger in this one.
    req_ = {};
    // Set anew for each request, so a kept-alive connection on which nothing arrives is dropped
    // after 60 seconds.
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read(stream_, buf_, req_, beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    // Nothing more is started on an error, timeouts included; the last shared_ptr goes with this
    // handler and the socket closes.
    if (ec) return;
    handle();
  }

  bool head() const { return req_.method() == http::verb::head; }

  Response text_response(http::status status, std::string body) {
    Response res{status, req_.version()};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(req_.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
  }

  // The order of the checks matters: token first, then origin, then upgrade, method and route. A
  // request without the token thus gets the same 403 for every path and learns nothing about which
  // routes or assets exist.
  void handle() {
    Target target = parse_target(std::string(req_.target()));

    // The token: query, cookie or header.
    const auto& tok = srv_->token;
    // Remembered so that only a token from the query sets the cookie below; a request that came
    // with the cookie or the header needs no new one.
    bool from_query = false;
    bool authorised = false;
    if (auto it = target.query.find("token"); it != target.query.end() && same_secret(it->second, tok)) {
      authorised = from_query = true;
    }
    if (!authorised) {
      if (auto h = req_.find("X-Kivo-Token"); h != req_.end() && same_secret(std::string(h->value()), tok))
        authorised = true;
    }
    if (!authorised) {
      if (auto h = req_.find(http::field::cookie); h != req_.end()) {
        auto cookies = parse_cookies(std::string(h->value()));
        if (auto c = cookies.find(srv_->cookie_name()); c != cookies.end() && same_secret(c->second, tok))
          authorised = true;
      }
    }
    if (!authorised) return send(text_response(http::status::forbidden, "Forbidden: missing or wrong token\n"));

    auto origin = req_.find(http::field::origin);
    bool has_origin = origin != req_.end();
    // A plain request may come without an Origin, as browsers send none for ordinary navigation.
    // One that is present has to match exactly.
    if (has_origin && std::string(origin->value()) != srv_->origin())
      return send(text_response(http::status::forbidden, "Forbidden: foreign origin\n"));

    if (websocket::is_upgrade(req_)) {
      if (target.path != "/__kivo/ws") return send(text_response(http::status::not_found, "Not found\n"));
      // Stricter than for plain requests: browsers send Origin with each WebSocket handshake, and
      // a page of another site can open a socket to loopback, so a handshake without it is
      // refused.
      if (!has_origin) return send(text_response(http::status::forbidden, "Forbidden: foreign origin\n"));
      // The socket leaves this session for good. Returning without another read lets the session
      // end while the PageSocket carries on with the connection.
      std::make_shared<PageSocket>(srv_, stream_.release_socket(), label_of(target))->run(std::move(req_));
      return;
    }

    if (req_.method() != http::verb::get && !head())
      return send(text_response(http::status::method_not_allowed, "Method not allowed\n"));

    // 13 is the length of "/__kivo/file/". The rest is passed on still encoded, for the plan to
    // decode. Both file routes send their own answer, so they return before the cookie step.
    if (target.path.rfind("/__kivo/file/", 0) == 0) return local_file(target.path.substr(13));
    if (target.path.starts_with(bridge::kBundledRoute)) {
      const std::string_view key = std::string_view(target.path).substr(bridge::kBundledRoute.size());
      return planned(bridge::plan_bundled_file(&srv_->assets, key, bridge::file_request(req_)));
    }

    Response res;
    if (target.path == "/__kivo/host.js") {
      res = host_script_response(target);
    } else if (target.path.rfind("/__kivo/", 0) == 0) {
      res = text_response(http::status::not_found, "Not found\n");
    } else {
      res = asset(target);
    }
    if (from_query) {
      res.set(http::field::set_cookie,
              fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", srv_->cookie_name(), srv_->token));
    }
    send(std::move(res));
  }

  Response asset(const Target& target) {
    context::AssetResponse a = context::serve_asset(srv_->assets, target.path, srv_->policy);
    if (a.status != 200) return text_response(http::status::not_found, "Not found\n");
    Response res{http::status::ok, req_.version()};
    std::string body(a.body.begin(), a.body.end());
    // Tests the key the path resolved to, not the path asked for, since the two can differ.
    if (is_html(a.key)) {
      // The page script carries the token, so it goes only to this page: by a
      // nonce that no other page can read out of this one.
      std::string nonce = random_token();
      // The label is stored with the nonce because the script's address carries only the nonce. A
      // page loaded with ?label=projection stores (nonce, "projection"), and the script later
      // takes its label from there. With 256 waiting, one more pushes out the oldest, whose page
      // then gets a 403 for its script.
      srv_->nonces.emplace_back(nonce, label_of(target));
      while (srv_->nonces.size() > kMaxPendingNonces) srv_->nonces.pop_front();
      body = inject_host_script(body, "/__kivo/host.js?nonce=" + nonce);
    }
    if (a.csp) res.set("Content-Security-Policy", *a.csp);
    res.set(http::field::content_type, a.mime);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.keep_alive(req_.keep_alive());
    // Comes after the script is injected, so that Content-Length counts the longer body.
    finish_body(res, std::move(body));
    return res;
  }

  Response host_script_response(const Target& target) {
    auto n = target.query.find("nonce");
    auto& pending = srv_->nonces;
    auto it = n == target.query.end()
                  ? pending.end()
                  : std::find_if(pending.begin(), pending.end(),
                                 [&](const auto& e) { return same_secret(e.first, n->second); });
    if (it == pending.end())
      return text_response(http::status::forbidden, "Forbidden: the page script is served only to its own page\n");
    // Copied before the erase, which destroys the entry it sits in. The erase makes the nonce good
    // for one request: a second one with the same value gets the 403 above.
    std::string label = it->second;
    pending.erase(it);
    std::string socket = fmt::format("ws://127.0.0.1:{}/__kivo/ws?label={}&token={}", srv_->port,
                                     percent_encode(label), percent_encode(srv_->token));
    Response res{http::status::ok, req_.version()};
    res.set(http::field::content_type, "text/javascript; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.keep_alive(req_.keep_alive());
    finish_body(res, bridge::page_script({.label = label,
                                          .file_base = srv_->origin() + "/__kivo/file/",
                                          .bundled_base = srv_->origin() + std::string(bridge::kBundledRoute),
                                          .webkit_key = std::nullopt,
                                          .socket_url = socket}));
    return res;
  }

  // A local file as the shared plan says, streamed from disk.
  void local_file(const std::string& encoded) {
    std::shared_ptr<context::AssetScope> scope;
    {
      std::lock_guard lk(srv_->scope_mu);
      // Copies the pointer under the lock and plans without it. A set_scope in the meantime does
      // not wait for the planning, and this copy keeps the old scope alive until the plan is made.
      scope = srv_->scope;
    }
    planned(bridge::plan_local_file(scope.get(), encoded, bridge::file_request(req_)));
  }

  // A local file or a media file of the page build, as its plan says.
  void planned(bridge::FilePlan plan) {
    // The completion handler holds the session, and with it the stream, until the whole file is
    // out.
    auto self = shared_from_this();
    bridge::send_planned_file(stream_, self, std::move(plan),
                              {.version = req_.version(), .keep_alive = req_.keep_alive(), .head = head()},
                              [self](bool eof) { self->after_response(eof); });
  }

  void finish_body(Response& res, std::string body) {
    if (head()) {
      // A HEAD answer states the length that GET would send but leaves the body empty: for a page
      // of 5000 bytes, Content-Length is 5000 and no body follows.
      res.content_length(body.size());
    } else {
      res.body() = std::move(body);
      res.prepare_payload();
    }
  }

  void after_response(bool eof) {
    // The answer cannot be followed by another on this connection, so the sending side is shut and
    // no further request is read.
    if (eof) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    do_read();
  }

  void send(Response res) {
    // The asynchronous write refers to the response instead of copying it, so it lives on the heap
    // and the handler holds it to the end. The serializer of the HEAD branch is held the same way.
    auto sp = std::make_shared<Response>(std::move(res));
    auto self = shared_from_this();
    auto done = [self, sp](beast::error_code ec, std::size_t) {
      if (!ec) self->after_response(sp->need_eof());
    };
    if (head()) {
      // Headers only: the body of a HEAD answer is empty whatever its Content-Length says.
      auto sr = std::make_shared<http::response_serializer<http::string_body>>(*sp);
      http::async_write_header(stream_, *sr, [done, sr](beast::error_code ec, std::size_t n) { done(ec, n); });
    } else {
      http::async_write(stream_, *sp, std::move(done));
    }
  }

  std::shared_ptr<Server::Impl> srv_;
  beast::tcp_stream stream_;
  beast::flat_buffer buf_;
  Request req_;
};

void Server::Impl::do_accept() {
  acceptor->async_accept(ioc, [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    // Closing the acceptor aborts the pending accept and ends the loop here. Other errors concern
    // one connection, and the loop goes on while the acceptor is open.
    if (ec == net::error::operation_aborted) return;
    if (!ec) std::make_shared<HttpSession>(self, std::move(socket))->run();
    if (self->acceptor && self->acceptor->is_open()) self->do_accept();
  });
}

// ---- Server ----

Server::Server(App& app, const context::AssetTable& assets, std::string token, std::string policy)
    : impl_(std::make_shared<Impl>(app, assets, std::move(token), std::move(policy))) {}

Server::~Server() { stop(); }

void Server::start(unsigned short port) {
  auto& s = *impl_;
  // The calls below throw on failure, for instance when the port is taken. The thread starts last,
  // so a failure leaves none running.
  tcp::endpoint ep(net::ip::make_address("127.0.0.1"), port);
  s.acceptor.emplace(s.ioc);
  s.acceptor->open(ep.protocol());
  // Takes effect only if set before bind; it lets a restarted server take a port whose old
  // connections are still winding down.
  s.acceptor->set_option(net::socket_base::reuse_address(true));
  s.acceptor->bind(ep);
  s.acceptor->listen(net::socket_base::max_listen_connections);
  // Read back after bind, because port 0 asks the system to choose one.
  s.port = s.acceptor->local_endpoint().port();
  s.bridge = std::make_shared<bridge::Bridge>(s.app);
  s.do_accept();
  // The port and the bridge are set by now, so the io thread sees both without a lock. It uses the
  // Impl by reference, which holds because stop() joins it.
  s.thread = std::thread([&s] { s.ioc.run(); });
}

void Server::stop() {
  if (!impl_) return;
  auto& s = *impl_;
  if (s.thread.joinable()) {
    net::post(s.ioc, [&s] {
      beast::error_code ignored;
      if (s.acceptor) s.acceptor->close(ignored);
      s.sockets.clear();
    });
    s.ioc.stop();
    s.thread.join();
  }
  // Only after the join, because the io thread reads this pointer. Work still waiting on the
  // window thread then finds its weak pointer expired and does nothing.
  s.bridge.reset();
}

unsigned short Server::port() const { return impl_->port; }
const std::string& Server::token() const { return impl_->token; }
std::string Server::origin() const { return impl_->origin(); }

// Needs a started server, since the address contains the bound port.
std::string Server::page_url(const std::string& label, const std::string& url) const {
  return build_page_url(origin(), label, token(), url);
}

void Server::set_scope(std::shared_ptr<context::AssetScope> scope) {
  std::lock_guard lk(impl_->scope_mu);
  impl_->scope = std::move(scope);
}

}  // namespace kivo::testhost
