#pragma once
// The loopback test server (support/http_server.hpp) over TLS, for the update
// tests, with a certificate made by the test.
#include <openssl/ssl.h>

#include <memory>
#include <stdexcept>

#include "support/http_server.hpp"

namespace kivo::test {

// The TLS side of one connection; the handshake runs when it opens.
class TlsConnection final : public HttpConnection {
 public:
  TlsConnection(SSL_CTX* ctx, int fd) : ssl_(SSL_new(ctx)) { SSL_set_fd(ssl_, fd); }
  ~TlsConnection() override {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
  }
  bool handshake() { return SSL_accept(ssl_) == 1; }
  long read(char* data, std::size_t size) override { return SSL_read(ssl_, data, static_cast<int>(size)); }
  bool write(const char* data, std::size_t size) override {
    return size == 0 || SSL_write(ssl_, data, static_cast<int>(size)) > 0;
  }

 private:
  SSL* ssl_;
};

class TlsServer : public HttpServer {
 public:
  TlsServer(const std::string& cert_file, const std::string& key_file, Handler h)
      : HttpServer(std::move(h), opener(context(cert_file, key_file)), "https") {}

 private:
  static std::shared_ptr<SSL_CTX> context(const std::string& cert_file, const std::string& key_file) {
    std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx.get(), cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("test TLS server: bad certificate");
    return ctx;
  }
  // The context lives as long as the server's opener, past its thread.
  static Opener opener(std::shared_ptr<SSL_CTX> ctx) {
    return [ctx](int fd) -> std::unique_ptr<HttpConnection> {
      auto conn = std::make_unique<TlsConnection>(ctx.get(), fd);
      if (!conn->handshake()) return nullptr;
      return conn;
    };
  }
};

}  // namespace kivo::test
