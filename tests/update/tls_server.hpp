#pragma once
// An HTTPS/1.1 server on 127.0.0.1 for the update tests: one thread, one
// request per connection, replies built by a handler (the types of the plain
// test server), a certificate made by the test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

#include "support/http_server.hpp"

namespace kivo::test {

class TlsServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  TlsServer(const std::string& cert_file, const std::string& key_file, Handler h) : handler_(std::move(h)) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key_file.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("test TLS server: bad certificate");
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  ~TlsServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }

  std::string url(const std::string& path = "") const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<HttpRequest> requests() {
    std::lock_guard lk(mu_);
    return seen_;
  }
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
      timeval tv{5, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) serve(ssl);
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ::close(c);
    }
  }

  void serve(SSL* ssl) {
    std::string buf;
    char tmp[4096];
    while (buf.find("\r\n\r\n") == std::string::npos) {
      int n = SSL_read(ssl, tmp, sizeof tmp);
      if (n <= 0) return;
      buf.append(tmp, static_cast<std::size_t>(n));
    }
    HttpRequest req;
    const std::size_t eol = buf.find("\r\n");
    const std::string first = buf.substr(0, eol);
    const auto sp1 = first.find(' '), sp2 = first.rfind(' ');
    req.method = first.substr(0, sp1);
    req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    for (std::size_t pos = eol + 2;;) {
      const std::size_t e = buf.find("\r\n", pos);
      if (e == pos || e == std::string::npos) break;
      const std::string line = buf.substr(pos, e - pos);
      if (auto colon = line.find(':'); colon != std::string::npos) {
        std::string k = line.substr(0, colon);
        for (auto& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string v = line.substr(colon + 1);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        req.headers[k] = v;
      }
      pos = e + 2;
    }
    {
      std::lock_guard lk(mu_);
      seen_.push_back(req);
    }
    const HttpReply r = handler_(req);
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
    for (auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
    if (r.send_length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (SSL_write(ssl, head.data(), static_cast<int>(head.size())) <= 0) return;
    for (std::size_t off = 0; off < r.body.size(); off += r.chunk) {
      const std::size_t n = std::min(r.chunk, r.body.size() - off);
      if (SSL_write(ssl, r.body.data() + off, static_cast<int>(n)) <= 0) return;
    }
  }

  Handler handler_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<HttpRequest> seen_;
};

}  // namespace kivo::test
