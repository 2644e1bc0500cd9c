#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: one thread, one request per
// connection, a handler that builds each reply. Replies can be cut short to
// imitate a dropped connection. The connection layer is replaceable (TLS in
// update/tls_server.hpp).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kivo::test {

struct HttpRequest {
  std::string method;
  std::string target;                         // path and query
  std::map<std::string, std::string> headers; // lower-case names
  std::string body;                           // as long as its Content-Length says
};

struct HttpReply {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool send_length = true;                    // false: no Content-Length, close ends the body
  std::optional<std::size_t> cut_after;       // send this many body bytes, then drop the connection
  std::size_t chunk = 4096;                   // body is written in pieces of this size
};

// One accepted connection as the server reads and writes it.
class HttpConnection {
 public:
  virtual ~HttpConnection() = default;
  virtual long read(char* data, std::size_t size) = 0;          // <= 0: closed or failed
  virtual bool write(const char* data, std::size_t size) = 0;   // false: the peer is gone
};

// The plain socket; the server closes it.
class PlainConnection final : public HttpConnection {
 public:
  explicit PlainConnection(int fd) : fd_(fd) {}
  long read(char* data, std::size_t size) override { return ::recv(fd_, data, size, 0); }
  bool write(const char* data, std::size_t size) override {
    while (size) {
      ssize_t w = ::send(fd_, data, size, MSG_NOSIGNAL);
      if (w <= 0) return false;
      data += w;
      size -= static_cast<std::size_t>(w);
    }
    return true;
  }

 private:
  int fd_;
};

class HttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;
  // Makes the connection on an accepted socket; nullptr drops it (a failed handshake).
  using Opener = std::function<std::unique_ptr<HttpConnection>(int fd)>;

  explicit HttpServer(Handler h, Opener open = {}, std::string scheme = "http")
      : handler_(std::move(h)), open_(std::move(open)), scheme_(std::move(scheme)) {
    if (!open_) open_ = [](int fd) { return std::make_unique<PlainConnection>(fd); };
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  ~HttpServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "") const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<HttpRequest> requests() {
    std::lock_guard lk(mu_);
    return seen_;
  }
  // How many requests asked for this target.
  std::size_t count(const std::string& target) {
    std::lock_guard lk(mu_);
    return static_cast<std::size_t>(std::ranges::count_if(seen_, [&](const HttpRequest& r) { return r.target == target; }));
  }

 private:
  void loop() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) {
        if (stop_) return;
        continue;
      }
      // A stuck peer must not hang the test: give up on it after a few seconds.
      timeval tv{5, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      if (auto conn = open_(c)) serve(*conn, c);
      ::close(c);
    }
  }

  void serve(HttpConnection& conn, int c) {
    std::string buf;
    char tmp[4096];
    while (buf.find("\r\n\r\n") == std::string::npos) {
      long n = conn.read(tmp, sizeof tmp);
      if (n <= 0) return;
      buf.append(tmp, static_cast<std::size_t>(n));
    }
    HttpRequest req;
    std::size_t eol = buf.find("\r\n");
    std::string first = buf.substr(0, eol);
    auto sp1 = first.find(' '), sp2 = first.rfind(' ');
    req.method = first.substr(0, sp1);
    req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = eol + 2;
    while (true) {
      std::size_t e = buf.find("\r\n", pos);
      if (e == pos || e == std::string::npos) break;
      std::string line = buf.substr(pos, e - pos);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string k = line.substr(0, colon);
        for (auto& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string v = line.substr(colon + 1);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        req.headers[k] = v;
      }
      pos = e + 2;
    }
    if (auto cl = req.headers.find("content-length"); cl != req.headers.end()) {
      const std::size_t want = std::stoul(cl->second);
      std::string rest = buf.substr(buf.find("\r\n\r\n") + 4);
      while (rest.size() < want) {
        long n = conn.read(tmp, sizeof tmp);
        if (n <= 0) break;
        rest.append(tmp, static_cast<std::size_t>(n));
      }
      req.body = rest.substr(0, want);
    }
    {
      std::lock_guard lk(mu_);
      seen_.push_back(req);
    }
    HttpReply r = handler_(req);
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
    for (auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
    if (r.send_length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!conn.write(head.data(), head.size())) return;
    std::size_t limit = r.cut_after ? std::min(*r.cut_after, r.body.size()) : r.body.size();
    for (std::size_t off = 0; off < limit; off += r.chunk) {
      std::size_t n = std::min(r.chunk, limit - off);
      if (!conn.write(r.body.data() + off, n)) return;
    }
    if (r.cut_after) ::shutdown(c, SHUT_RDWR);
  }

  Handler handler_;
  Opener open_;
  std::string scheme_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<HttpRequest> seen_;
};

}  // namespace kivo::test
