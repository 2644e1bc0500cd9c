#pragma once
// An app with every command, the real database and a key file of its own
// (never the desktop's Secret Service), and a loopback AI service double that
// records each request and answers what the test sets.
#include <condition_variable>
#include <mutex>

#include "ai/requests.hpp"
#include "keys/key_store.hpp"
#include "settings/records.hpp"
#include "settings/test_db.hpp"
#include "support/http_server.hpp"

namespace kivo::test {

struct AiApp : CommandApp {
  AiApp() {
    open_test_database(*this);
    keys::use_key_store(app(), {app().paths().app_data, false});
  }
  void settings(const json& record) { ASSERT_TRUE(settings::write_record(app(), "app_general", record)); }
  void store_key(std::string_view name, std::string_view value) {
    auto r = invoke("keys_set", {{"name", name}, {"value", value}});
    ASSERT_TRUE(r) << r.error();
  }
};

// Answers `reply` to every request. While stalled, each request waits until
// the next release() (or 20 s) before its answer goes.
class ServiceDouble {
 public:
  ServiceDouble()
      : server_([this](const HttpRequest&) {
          std::unique_lock lk(mu_);
          const int mine = releases_;
          if (stall_) cv_.wait_for(lk, std::chrono::seconds(20), [&] { return releases_ > mine || !stall_; });
          return reply_;
        }) {}
  ~ServiceDouble() {
    {
      std::lock_guard lk(mu_);
      stall_ = false;
    }
    cv_.notify_all();
  }

  void answer(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    std::lock_guard lk(mu_);
    reply_ = HttpReply{.status = status, .reason = "Reply", .headers = std::move(headers), .body = std::move(body)};
    if (reply_.headers.empty()) reply_.headers.emplace_back("Content-Type", "application/json");
  }
  void answer_json(int status, const json& body) { answer(status, body.dump()); }
  void stall() {
    std::lock_guard lk(mu_);
    stall_ = true;
  }
  void release() {
    {
      std::lock_guard lk(mu_);
      ++releases_;
    }
    cv_.notify_all();
  }
  std::string url(const std::string& path = "") const { return server_.url(path); }
  std::vector<HttpRequest> requests() { return server_.requests(); }
  HttpRequest last() {
    auto all = server_.requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? HttpRequest{} : all.back();
  }
  json last_body() { return json::parse(last().body); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stall_ = false;
  int releases_ = 0;
  HttpReply reply_;
  HttpServer server_;
};

inline json chat_answer(const json& content) { return {{"choices", json::array({{{"message", {{"content", content}}}}})}}; }

}  // namespace kivo::test
