/*
 * Gives tests a remote server they can start, wait for and talk to over plain sockets. RemoteEnv
 * writes an identity file with a chosen port, subscribes to the port event and sets the server's
 * options; start() then blocks until that event delivers a port. The event handler and the waiting
 * test share the port list under one mutex. On the client side a request is built as text, sent on
 * a fresh connection and parsed back into an HttpResult, whose status stays 0 when no complete
 * header arrived.
 */
#pragma once
// The phone remote server of a test application on 127.0.0.1, a fixture page
// table, and a blocking raw-socket HTTP client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "context/assets.hpp"
#include "core/clock.hpp"
#include "remote/commands.hpp"
#include "remote/identity.hpp"
#include "remote/server.hpp"
#include "support/test_app.hpp"

namespace kivo::test {

// An asset table held in memory.
class MapAssets final : public context::AssetTable {
 public:
  explicit MapAssets(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  // Returns a fresh copy of the bytes, or nullopt for an unknown key; keys must match exactly,
  // leading slash included.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    auto it = files_.find(std::string(key));
    if (it == files_.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
  bool contains(std::string_view key) const override { return files_.contains(std::string(key)); }
  void for_each(const std::function<void(std::string_view, const std::vector<std::uint8_t>&)>& fn) const override {
    for (auto& [k, v] : files_) fn(k, std::vector<std::uint8_t>(v.begin(), v.end()));
  }
  std::vector<std::string> keys() const override {
    std::vector<std::string> out;
    for (auto& [k, v] : files_) out.push_back(k);
    return out;
  }
  std::vector<context::HashSource> page_hashes(std::string_view) const override { return {}; }

 private:
  std::map<std::string, std::string> files_;
};

// A TCP socket listening on 127.0.0.1:port (0: any), closed with the object.
class Listener {
 public:
  // Failure does not throw: the caller has to ask ok(). With port 0 the system picks one, which
  // getsockname then reports.
  explicit Listener(std::uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Old connections of the port in TIME_WAIT do not keep it from being taken.
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  Listener(const Listener&) = delete;
  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::uint16_t port_ = 0;
};

// A port that was free a moment ago, with the next `spare` ports free too.
inline std::uint16_t free_port_run(int spare = 0) {
  // Up to 50 candidates are tried, and 0 is returned when none fits.
  for (int tries = 0; tries < 50; ++tries) {
    std::uint16_t base;
    {
      // The inner scope closes this listener before the port is returned, or the server under test
      // could not bind it.
      Listener l;
      base = l.port();
    }
    // With 10 spare ports a base of 65530 would reach 65540, past the last port, so another one is
    // drawn.
    if (base == 0 || base + spare > 65535) continue;
    bool all = true;
    // Each probe is a temporary, closed again at the end of its statement; the first port in use
    // ends the loop.
    for (int i = 1; i <= spare && all; ++i) all = Listener(static_cast<std::uint16_t>(base + i)).ok();
    if (all) return base;
  }
  return 0;
}

struct HttpResult {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::uint64_t body_bytes = 0;  // counted even when the body is not kept
};

// Returns a descriptor the caller must close, or -1. The receive timeout of 30 seconds keeps a
// silent server from hanging the test: recv then fails and the reader stops.
inline int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// send() may take only part of the data, so the rest is sent again. MSG_NOSIGNAL turns a
// connection closed by the peer into a false result instead of a SIGPIPE that would kill the test.
inline bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one reply from fd. `head`: no body follows whatever the length says.
// `carry` keeps what was read past the reply, for the next one on the connection.
inline HttpResult read_reply(int fd, bool head = false, bool keep_body = true, std::string* carry = nullptr) {
  HttpResult r;
  // Starts with what the previous reply left over and empties `carry`, so the same bytes are not
  // read twice.
  std::string buf = carry ? std::exchange(*carry, {}) : std::string();
  char chunk[65536];
  std::size_t header_end;
  while ((header_end = buf.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    // The connection ended or timed out before the blank line: status stays 0.
    if (n <= 0) return r;
    buf.append(chunk, static_cast<std::size_t>(n));
  }
  std::string head_text = buf.substr(0, header_end);
  buf.erase(0, header_end + 4);
  // "HTTP/1.1 " is nine characters long, so the three digits of the status start at 9.
  r.status = std::stoi(head_text.substr(9, 3));
  std::size_t pos = head_text.find("\r\n");
  // `pos` stands on the line break before each header. The last header has none after it, so
  // `next` is npos and the loop ends after it. A repeated header name keeps its last value.
  while (pos != std::string::npos && pos < head_text.size()) {
    std::size_t next = head_text.find("\r\n", pos + 2);
    std::string line = head_text.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string k = line.substr(0, colon);
      for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string v = line.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      r.headers[k] = v;
    }
    pos = next;
  }
  std::optional<std::uint64_t> length;
  if (auto it = r.headers.find("content-length"); it != r.headers.end()) length = std::stoull(it->second);
  if (head) return r;
  auto take = [&](std::string_view piece) {
    r.body_bytes += piece.size();
    if (keep_body) r.body.append(piece);
  };
  // Bytes beyond the declared length belong to the next reply: with a length of 5 and 8 bytes
  // read, 3 go to `carry`, or are dropped without one.
  if (length && buf.size() > *length) {
    if (carry) *carry = buf.substr(*length);
    buf.resize(*length);
  }
  take(buf);
  // Without a Content-Length the body runs until the server closes the connection. A connection
  // that ends early leaves body_bytes below the declared length, which a test can check.
  while (!length || r.body_bytes < *length) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    take(std::string_view(chunk, static_cast<std::size_t>(n)));
  }
  return r;
}

// One request on its own connection. `raw` is the whole request text.
inline HttpResult http_raw(std::uint16_t port, const std::string& raw, bool head = false, bool keep_body = true) {
  // A refused connection gives an empty result with status 0, like a reply that never came.
  int fd = connect_to(port);
  if (fd < 0) return {};
  send_all(fd, raw);
  HttpResult r = read_reply(fd, head, keep_body);
  ::close(fd);
  return r;
}

inline std::string request_text(std::uint16_t port, const std::string& method, const std::string& target,
                                const std::vector<std::pair<std::string, std::string>>& headers = {},
                                const std::string& body = {}) {
  std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (auto& [k, v] : headers) r += k + ": " + v + "\r\n";
  // A POST without a body still states a length of 0.
  if (!body.empty() || method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // Asking the server to close lets read_reply find the end of a body that has no length.
  r += "Connection: close\r\n\r\n" + body;
  return r;
}

inline HttpResult http(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::vector<std::pair<std::string, std::string>>& headers = {},
                       const std::string& body = {}) {
  // A reply to HEAD may state a length although no body follows; without the flag the reader would
  // wait for those bytes.
  return http_raw(port, request_text(port, method, target, headers, body), method == "HEAD");
}

// Runs the clock at a scale while it lives.
class ClockScale {
 public:
  explicit ClockScale(double s) { Clock::set_scale(s); }
  // Goes back to 1.0, not to the scale before, so an inner object also ends the effect of an outer
  // one.
  ~ClockScale() { Clock::set_scale(1.0); }
};

// A started remote server of a test application, bound on 127.0.0.1.
class RemoteEnv {
  // Declared before the application, so that they outlive its shutdown.
  MapAssets assets_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::uint16_t> ports_;

 public:
  explicit RemoteEnv(std::map<std::string, std::string> pages = {}, std::optional<std::uint16_t> port = std::nullopt,
                     bool announce = false)
      : assets_(std::move(pages)) {
    // The port is settled and written to the identity file here, before any start().
    if (!port) port = free_port_run();
    write_identity(*port);
    // Subscribed before the server can start, so no port event is lost.
    listen_port();
    app.dispatcher().add(remote_commands());
    auto& srv = remote::remote_server(app.app());
    srv.set_options({"127.0.0.1", &assets_, announce});
  }

  TestApp app;

  remote::RemoteServer& server() { return remote::remote_server(app.app()); }
  remote::RemoteServerState& state() { return server().state(); }
  std::filesystem::path library_media() { return app.app().paths().documents / "Kivo" / "Library" / "Media"; }

  // Replaces the file, so a test can call it again before start() to move the server to another
  // port. The stream closes with the statement, leaving the text complete on disk.
  void write_identity(std::uint16_t port, const std::string& id = "test-server") {
    std::filesystem::create_directories(app.app().paths().app_data);
    std::ofstream(app.app().paths().app_data / "remote_identity.json") << remote::identity_text(id, port);
  }

  // Starts the server and waits for its bound port (nullopt when it gave up).
  std::optional<std::uint16_t> start(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    {
      std::lock_guard lk(mu_);
      // Ports of an earlier run are forgotten first; otherwise wait_port() would return at once
      // with an old one.
      ports_.clear();
    }
    server().start();
    return wait_port(wait);
  }

  std::optional<std::uint16_t> wait_port(std::chrono::milliseconds wait) {
    std::unique_lock lk(mu_);
    // The condition is checked before waiting, so a port that arrived between start() and this
    // call is not missed. The latest port is returned.
    cv_.wait_for(lk, wait, [&] { return !ports_.empty(); });
    if (ports_.empty()) return std::nullopt;
    return ports_.back();
  }

  std::vector<std::uint16_t> ports() {
    std::lock_guard lk(mu_);
    return ports_;
  }

 private:
  void listen_port() {
    // The handler uses this object's mutex and list, which is why they are declared before `app`:
    // members are destroyed in reverse order, so the application goes first.
    app.app().events().listen("remote_port_changed", [this](const json& p) {
      std::lock_guard lk(mu_);
      ports_.push_back(p.get<std::uint16_t>());
      cv_.notify_all();
    });
  }
};

}  // namespace kivo::test
