#include "testhost/server.hpp"

#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "context/serve.hpp"
#include "core/dispatcher.hpp"
#include "core/log.hpp"
#include "testhost/control.hpp"
#include "testhost/host_script.hpp"
#include "testhost/web.hpp"

namespace kivo::testhost {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;

std::string random_token() {
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 8; ++i) out += fmt::format("{:08x}", rd());
  return out;
}

namespace {

constexpr const char* kModule = "testhost";

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

}  // namespace

class PageSocket;

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  Impl(App& a, const context::AssetTable& t, std::string tok, std::string csp)
      : app(a), assets(t), token(std::move(tok)), policy(std::move(csp)) {}

  App& app;
  const context::AssetTable& assets;
  std::string token;
  std::string policy;
  net::io_context ioc{1};
  std::optional<tcp::acceptor> acceptor;
  std::thread thread;
  unsigned short port = 0;
  EventBus::ListenerId sink = 0;
  bool sink_installed = false;
  std::set<std::shared_ptr<PageSocket>> sockets;  // io thread only

  std::mutex file_mu;
  std::function<bool(const fs::path&)> file_allowed;

  std::string origin() const { return fmt::format("http://127.0.0.1:{}", port); }
  std::string cookie_name() const { return fmt::format("kivo_token_{}", port); }

  void do_accept();
  void deliver_event(const std::optional<std::string>& target, const std::string& event,
                     const std::shared_ptr<const std::string>& message);
};

// ---- one page's WebSocket ----

class PageSocket : public std::enable_shared_from_this<PageSocket> {
 public:
  PageSocket(std::shared_ptr<Server::Impl> srv, tcp::socket&& socket, std::string label)
      : srv_(std::move(srv)), ws_(std::move(socket)), label_(std::move(label)) {}

  void run(Request req) {
    req_ = std::move(req);
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(std::uint64_t(512) << 20);
    ws_.async_accept(req_, beast::bind_front_handler(&PageSocket::on_accept, shared_from_this()));
  }

  const std::string& label() const { return label_; }

  // io thread
  void deliver(const std::string& event, const std::shared_ptr<const std::string>& message) {
    auto it = listens_.find(event);
    if (it == listens_.end() || it->second.empty()) return;
    send(message);
  }

  void send(std::shared_ptr<const std::string> text) {
    if (closed_) return;
    out_.push_back(std::move(text));
    if (!writing_) do_write();
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) {
      log::warn(kModule, "page socket handshake failed: {}", ec.message());
      return;
    }
    srv_->sockets.insert(shared_from_this());
    do_read();
  }

  void do_read() { ws_.async_read(buf_, beast::bind_front_handler(&PageSocket::on_read, shared_from_this())); }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec) {
      finish();
      return;
    }
    std::string text = beast::buffers_to_string(buf_.data());
    buf_.consume(buf_.size());
    handle(text);
    do_read();
  }

  void do_write() {
    writing_ = true;
    ws_.text(true);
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
    closed_ = true;
    out_.clear();
    srv_->sockets.erase(shared_from_this());
  }

  static std::shared_ptr<const std::string> reply(const json& id, const Result<json>& r) {
    json m = {{"t", "reply"}, {"id", id}, {"ok", r.has_value()}};
    if (r) m["value"] = *r;
    else m["error"] = r.error();
    return std::make_shared<const std::string>(to_wire(m));
  }

  // Answers from any thread come back through the io context.
  static void post_reply(const std::weak_ptr<Server::Impl>& srv, const std::weak_ptr<PageSocket>& self,
                         const json& id, const Result<json>& r) {
    auto text = reply(id, r);
    if (auto s = srv.lock()) {
      net::post(s->ioc, [self, text] {
        if (auto p = self.lock()) p->send(text);
      });
    }
  }

  void handle(const std::string& text) {
    json msg = json::parse(text, nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) return;
    json id = msg.contains("id") ? msg["id"] : json(nullptr);
    std::string type = msg.contains("t") && msg["t"].is_string() ? msg["t"].get<std::string>() : "";
    auto answer = [&](Result<json> r) { send(reply(id, r)); };
    auto text_field = [&](const char* key) -> std::optional<std::string> {
      auto it = msg.find(key);
      if (it == msg.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };

    if (type == "invoke") {
      auto cmd = text_field("cmd");
      if (!cmd) return answer(fail("invoke needs a command name"));
      if (*cmd == "plugin:dialog|open" || *cmd == "plugin:dialog|save")
        return answer(fail("The file dialog is not available in the test host"));
      json args = msg.contains("args") ? msg["args"] : json::object();
      std::weak_ptr<Server::Impl> srv = srv_;
      std::weak_ptr<PageSocket> self = weak_from_this();
      App& app = srv_->app;
      app.post([&app, srv, self, id, name = *cmd, args = std::move(args), label = label_]() mutable {
        app.dispatcher().dispatch(name, std::move(args), label,
                                  [srv, self, id](Result<json> r) { post_reply(srv, self, id, r); });
      });
      return;
    }
    if (type == "listen") {
      auto event = text_field("event");
      if (!event || !EventBus::valid_name(*event)) return answer(fail("invalid event name: " + event.value_or("")));
      auto lid = next_lid_++;
      listens_[*event].insert(lid);
      return answer(json(lid));
    }
    if (type == "unlisten") {
      auto event = text_field("event");
      if (event && msg.contains("lid") && msg["lid"].is_number_unsigned()) {
        auto it = listens_.find(*event);
        if (it != listens_.end()) {
          it->second.erase(msg["lid"].get<std::uint64_t>());
          if (it->second.empty()) listens_.erase(it);
        }
      }
      return answer(json(nullptr));
    }
    if (type == "emit" || type == "emit_to") {
      auto event = text_field("event");
      std::optional<std::string> target;
      if (type == "emit_to") {
        target = text_field("target");
        if (!target) return answer(fail("emit_to needs a target window label"));
      }
      if (!event || !EventBus::valid_name(*event)) return answer(fail("invalid event name: " + event.value_or("")));
      json payload = msg.contains("payload") ? msg["payload"] : json(nullptr);
      std::weak_ptr<Server::Impl> srv = srv_;
      std::weak_ptr<PageSocket> self = weak_from_this();
      App& app = srv_->app;
      // Page emits reach the bus on the window thread, as in the GUI.
      app.post([&app, srv, self, id, target, name = *event, payload = std::move(payload)] {
        Result<json> r = json(nullptr);
        try {
          if (target) app.events().emit_to(*target, name, payload);
          else app.events().emit(name, payload);
        } catch (const std::exception& e) {
          r = fail(e.what());
        }
        post_reply(srv, self, id, r);
      });
      return;
    }
    answer(fail("unknown request `" + type + "`"));
  }

  std::shared_ptr<Server::Impl> srv_;
  websocket::stream<beast::tcp_stream> ws_;
  std::string label_;
  Request req_;
  beast::flat_buffer buf_;
  std::deque<std::shared_ptr<const std::string>> out_;
  bool writing_ = false;
  bool closed_ = false;
  std::map<std::string, std::set<std::uint64_t>> listens_;
  std::uint64_t next_lid_ = 1;
};

void Server::Impl::deliver_event(const std::optional<std::string>& target, const std::string& event,
                                 const std::shared_ptr<const std::string>& message) {
  // Copy: a failed send may remove a socket from the set.
  auto all = sockets;
  for (auto& s : all) {
    if (target && s->label() != *target) continue;
    s->deliver(event, message);
  }
}

// ---- one HTTP connection ----

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(std::shared_ptr<Server::Impl> srv, tcp::socket&& socket) : srv_(std::move(srv)), stream_(std::move(socket)) {}

  void run() { do_read(); }

 private:
  void do_read() {
    req_ = {};
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read(stream_, buf_, req_, beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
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

  Response text_response(http::status status, std::string body) {
    Response res{status, req_.version()};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(req_.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
  }

  void handle() {
    Target target = parse_target(std::string(req_.target()));

    // The token: query, cookie or header.
    const auto& tok = srv_->token;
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
    if (has_origin && std::string(origin->value()) != srv_->origin())
      return send(text_response(http::status::forbidden, "Forbidden: foreign origin\n"));

    if (websocket::is_upgrade(req_)) {
      if (target.path != "/__kivo/ws") return send(text_response(http::status::not_found, "Not found\n"));
      if (!has_origin) return send(text_response(http::status::forbidden, "Forbidden: foreign origin\n"));
      std::string label = "main";
      if (auto it = target.query.find("label"); it != target.query.end() && !it->second.empty()) label = it->second;
      std::make_shared<PageSocket>(srv_, stream_.release_socket(), std::move(label))->run(std::move(req_));
      return;
    }

    if (req_.method() != http::verb::get && req_.method() != http::verb::head)
      return send(text_response(http::status::method_not_allowed, "Method not allowed\n"));

    Response res;
    if (target.path.rfind("/__kivo/file/", 0) == 0) {
      res = local_file(target.path.substr(13));
    } else if (target.path == "/__kivo/host.js") {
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
    if (is_html(a.key)) {
      std::string label = "main";
      if (auto it = target.query.find("label"); it != target.query.end() && !it->second.empty()) label = it->second;
      body = inject_host_script(body, "/__kivo/host.js?label=" + percent_encode(label));
    }
    if (a.csp) res.set("Content-Security-Policy", *a.csp);
    res.set(http::field::content_type, a.mime);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.keep_alive(req_.keep_alive());
    finish_body(res, std::move(body));
    return res;
  }

  Response host_script_response(const Target& target) {
    std::string label = "main";
    if (auto it = target.query.find("label"); it != target.query.end() && !it->second.empty()) label = it->second;
    Response res{http::status::ok, req_.version()};
    res.set(http::field::content_type, "text/javascript; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.keep_alive(req_.keep_alive());
    finish_body(res, host_script(label, srv_->token));
    return res;
  }

  Response local_file(const std::string& encoded) {
    fs::path path = percent_decode(encoded);
    bool allowed = false;
    {
      std::lock_guard lk(srv_->file_mu);
      allowed = path.is_absolute() && srv_->file_allowed && srv_->file_allowed(path);
    }
    if (!allowed) return text_response(http::status::forbidden, "Forbidden: the file is outside the asset scope\n");
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return text_response(http::status::not_found, "Not found\n");
    auto size = fs::file_size(path, ec);
    if (ec) return text_response(http::status::not_found, "Not found\n");
    std::ifstream in(path, std::ios::binary);
    if (!in) return text_response(http::status::not_found, "Not found\n");

    Response res{http::status::ok, req_.version()};
    std::uint64_t first = 0, last = size ? size - 1 : 0;
    if (auto h = req_.find(http::field::range); h != req_.end()) {
      auto range = parse_range(std::string(h->value()), size);
      if (!range) {
        Response bad = text_response(http::status::range_not_satisfiable, "Range not satisfiable\n");
        bad.set(http::field::content_range, fmt::format("bytes */{}", size));
        return bad;
      }
      first = range->first;
      last = range->second;
      res.result(http::status::partial_content);
      res.set(http::field::content_range, fmt::format("bytes {}-{}/{}", first, last, size));
    }
    std::string body;
    if (size > 0) {
      body.resize(last - first + 1);
      in.seekg(static_cast<std::streamoff>(first));
      in.read(body.data(), static_cast<std::streamsize>(body.size()));
      body.resize(static_cast<std::size_t>(in.gcount()));
    }
    res.set(http::field::content_type, context::mime_type(path.filename().string()));
    res.set(http::field::accept_ranges, "bytes");
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(req_.keep_alive());
    finish_body(res, std::move(body));
    return res;
  }

  void finish_body(Response& res, std::string body) {
    if (req_.method() == http::verb::head) {
      res.content_length(body.size());
    } else {
      res.body() = std::move(body);
      res.prepare_payload();
    }
  }

  void send(Response res) {
    auto sp = std::make_shared<Response>(std::move(res));
    bool head = req_.method() == http::verb::head;
    auto self = shared_from_this();
    auto done = [self, sp](beast::error_code ec, std::size_t) {
      if (ec) return;
      if (sp->need_eof()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->do_read();
    };
    if (head) {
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
  tcp::endpoint ep(net::ip::make_address("127.0.0.1"), port);
  s.acceptor.emplace(s.ioc);
  s.acceptor->open(ep.protocol());
  s.acceptor->set_option(net::socket_base::reuse_address(true));
  s.acceptor->bind(ep);
  s.acceptor->listen(net::socket_base::max_listen_connections);
  s.port = s.acceptor->local_endpoint().port();

  std::weak_ptr<Impl> weak = impl_;
  s.sink = s.app.events().add_page_sink(
      [weak](const std::optional<std::string>& target, const std::string& event, const json& payload) {
        auto srv = weak.lock();
        if (!srv) return;
        auto message = std::make_shared<const std::string>(
            to_wire(json{{"t", "event"}, {"event", event}, {"payload", payload}}));
        net::post(srv->ioc, [weak, target, event, message] {
          if (auto s = weak.lock()) s->deliver_event(target, event, message);
        });
      });
  s.sink_installed = true;
  s.do_accept();
  s.thread = std::thread([&s] { s.ioc.run(); });
}

void Server::stop() {
  if (!impl_) return;
  auto& s = *impl_;
  if (s.sink_installed) {
    s.app.events().remove_page_sink(s.sink);
    s.sink_installed = false;
  }
  if (s.thread.joinable()) {
    net::post(s.ioc, [&s] {
      beast::error_code ignored;
      if (s.acceptor) s.acceptor->close(ignored);
      s.sockets.clear();
    });
    s.ioc.stop();
    s.thread.join();
  }
}

unsigned short Server::port() const { return impl_->port; }
const std::string& Server::token() const { return impl_->token; }
std::string Server::origin() const { return impl_->origin(); }

std::string Server::page_url(const std::string& label, const std::string& url) const {
  return build_page_url(origin(), label, token(), url);
}

void Server::set_file_access(std::function<bool(const fs::path&)> allowed) {
  std::lock_guard lk(impl_->file_mu);
  impl_->file_allowed = std::move(allowed);
}

}  // namespace kivo::testhost
