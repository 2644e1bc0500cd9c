// The HTTP client against a loopback server.
#include <gtest/gtest.h>

#include <set>

#include "assets/http.hpp"
#include "support/http_server.hpp"

using namespace kivo;

namespace {

// A port nothing listens on.
int closed_port() {
  test::HttpServer probe([](const test::HttpRequest&) { return test::HttpReply{}; });
  return probe.port();
}

}  // namespace

TEST(HttpClient, EmptyHeaderValueDropsLibcurlsOwnAndCompressionCanBeLeftOut) {
  test::HttpServer srv([](const test::HttpRequest&) { return test::HttpReply{}; });
  http::Client client;
  ASSERT_TRUE(client.ok());
  http::Request plain;
  plain.url = srv.url("/a");
  http::Request bare = plain;
  bare.headers = {{"Accept", ""}};
  bare.user_agent = "Agent/1";
  bare.accept_compressed = false;
  http::StreamHandlers none;
  // One client, one request after the other, each with its own options.
  for (const auto* req : {&plain, &bare, &plain}) ASSERT_TRUE(client.stream(*req, none));
  auto seen = srv.requests();
  ASSERT_EQ(seen.size(), 3u);
  auto names = [](const test::HttpRequest& r) {
    std::set<std::string> out;
    for (auto& [k, v] : r.headers) out.insert(k);
    return out;
  };
  EXPECT_EQ(names(seen[0]), (std::set<std::string>{"host", "accept", "accept-encoding"}));
  EXPECT_EQ(names(seen[1]), (std::set<std::string>{"host", "user-agent"}));
  EXPECT_EQ(seen[1].headers["user-agent"], "Agent/1");
  EXPECT_EQ(names(seen[2]), names(seen[0]));
}

TEST(HttpClient, FailuresCarryTheStatusThatHadArrived) {
  test::HttpServer srv([](const test::HttpRequest& r) {
    test::HttpReply reply;
    reply.body = std::string(10000, 'x');
    if (r.target == "/cut") reply.cut_after = 100;
    if (r.target == "/gone") {
      reply.status = 404;
      reply.reason = "Not Found";
      reply.cut_after = 100;
    }
    return reply;
  });
  http::Client client;
  http::StreamHandlers none;
  http::Request req;

  req.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  auto refused = client.stream(req, none);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 0);
  EXPECT_NE(refused.error().message.find("127.0.0.1"), std::string::npos) << refused.error().message;

  for (auto [path, status] : {std::pair{"/cut", 200L}, std::pair{"/gone", 404L}}) {
    req.url = srv.url(path);
    auto cut = client.stream(req, none);
    ASSERT_FALSE(cut) << path;
    EXPECT_EQ(cut.error().status, status) << path;
  }

  // A handler's refusal is the error, with the status it refused.
  http::StreamHandlers refuse;
  refuse.on_start = [](long, std::optional<std::uint64_t> length) -> Result<void> {
    if (length && *length > 1000) return fail("too long");
    return {};
  };
  req.url = srv.url("/whole");
  auto refused_body = client.stream(req, refuse);
  ASSERT_FALSE(refused_body);
  EXPECT_EQ(refused_body.error().status, 200);
  EXPECT_EQ(refused_body.error().message, "too long");

  // The one-off form keeps its plain error text.
  auto one_off = http::get(req, 100);
  ASSERT_FALSE(one_off);
  EXPECT_EQ(one_off.error(), "response body is too large");
}

// Texts and catalogues carry no digest: a request made over TLS must not be
// redirected to plain http, where anyone on the way could answer it.
TEST(HttpClient, RedirectsNeverLeaveTls) {
  EXPECT_EQ(http::redirect_protocols("https://cdn.example/bible/NIV.json"), "https");
  EXPECT_EQ(http::redirect_protocols("HTTPS://cdn.example/x"), "https");
  EXPECT_EQ(http::redirect_protocols("http://127.0.0.1:8/x"), "http,https");
  // A plain request still follows a plain redirect.
  test::HttpServer srv([](const test::HttpRequest& r) {
    test::HttpReply reply;
    if (r.target == "/old") {
      reply.status = 302;
      reply.reason = "Found";
      reply.headers = {{"Location", "/new"}};
    } else {
      reply.body = "moved here";
    }
    return reply;
  });
  http::Request req;
  req.url = srv.url("/old");
  auto r = http::get(req);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "moved here");
}
