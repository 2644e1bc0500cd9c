/*
 * The constructor starts one accept thread, which hands each connection to a worker thread of its
 * own running serve. A connection carries a single request and is then closed. Workers and the
 * test thread share the routes and the recorded requests under one mutex, while the counters are
 * atomics. Routes have to be set before the client asks for them, since an unknown target is
 * answered with 404.
 */
#pragma once
// A loopback HTTP service for the web-font tests: answers fixed replies by
// request target, records every request (target and headers) and the highest
// number of requests it was serving at once.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>

namespace kivo::test {

class FontService {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string type = "text/css; charset=utf-8";
    bool no_length = false;  // body delimited by closing the connection
  };
  struct Request {
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  };

  // Port 0 lets the system choose a free port, which is read back for origin(). The acceptor is
  // already listening here, so a client may connect before the thread reaches accept.
  FontService() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  // The accept thread blocks in accept and would not notice the flag alone, so one connection is
  // made to wake it, after the flag is set. It is joined before the workers because it may still
  // be adding to workers_.
  ~FontService() {
    stopping_ = true;
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket wake(io_);
    wake.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
    accept_thread_.join();
    for (auto& t : workers_) t.join();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void route(const std::string& target, Reply reply) {
    std::lock_guard lk(mu_);
    routes_[target] = std::move(reply);
  }

  // Returns a copy, so the caller can walk it while workers go on recording.
  std::vector<Request> requests() const {
    std::lock_guard lk(mu_);
    return requests_;
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (auto& r : requests()) out.push_back(r.target);
    return out;
  }
  int max_in_flight() const { return max_in_flight_; }

 private:
  void accept_loop() {
    while (true) {
      boost::asio::ip::tcp::socket s(io_);
      boost::system::error_code ec;
      acceptor_.accept(s, ec);
      // Tested before the error code, so the wake-up connection ends the loop and gets no worker.
      if (stopping_) return;
      if (ec) continue;
      workers_.emplace_back([this, s = std::move(s)]() mutable { serve(std::move(s)); });
    }
  }

  void serve(boost::asio::ip::tcp::socket s) {
    boost::system::error_code ec;
    boost::asio::streambuf buf;
    boost::asio::read_until(s, buf, "\r\n\r\n", ec);
    if (ec) return;
    std::string head(boost::asio::buffers_begin(buf.data()), boost::asio::buffers_end(buf.data()));
    // read_until may have read past the blank line, so the head is cut there.
    head = head.substr(0, head.find("\r\n\r\n"));
    Request req;
    std::size_t line_end = head.find("\r\n");
    std::string line = head.substr(0, line_end);
    auto sp1 = line.find(' '), sp2 = line.rfind(' ');
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters are taken from position
    // 4: "/a".
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    while (line_end != std::string::npos) {
      std::size_t next = head.find("\r\n", line_end + 2);
      std::string h = head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
      // Advanced before the colon test, or a line without a colon would repeat forever.
      line_end = next;
      auto colon = h.find(':');
      if (colon == std::string::npos) continue;
      std::string name = h.substr(0, colon);
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::string value = h.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      req.headers.emplace_back(name, value);
    }

    int now = ++in_flight_;
    // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
    // this count is stored or another worker has stored one at least as high.
    for (int seen = max_in_flight_; now > seen && !max_in_flight_.compare_exchange_weak(seen, now);) {
    }
    Reply reply;
    {
      std::lock_guard lk(mu_);
      requests_.push_back(req);
      auto it = routes_.find(req.target);
      if (it != routes_.end()) reply = it->second;
      else reply = Reply{404, "<html>not here</html>", "text/html"};
    }
    // Long enough that an overlapping request would be seen in flight.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    out += "Content-Type: " + reply.type + "\r\n";
    if (!reply.no_length) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    --in_flight_;  // before answering: a client in sequence sends its next request only after the answer
    boost::asio::write(s, boost::asio::buffer(out), ec);
    s.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  }

  static std::string reason(int status) {
    switch (status) {
      case 200: return "OK";
      case 404: return "Not Found";
      case 500: return "Internal Server Error";
      default: return "Whatever";
    }
  }

  boost::asio::io_context io_;
  // Declared after io_ because it is built on it and must be destroyed first.
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::vector<std::thread> workers_;  // touched by the accept thread only until it ends
  mutable std::mutex mu_;
  std::map<std::string, Reply> routes_;
  std::vector<Request> requests_;
  std::atomic<int> in_flight_{0};
  std::atomic<int> max_in_flight_{0};
};

}  // namespace kivo::test
