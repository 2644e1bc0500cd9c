// The AssemblyAI streaming token, minted by the core with the stored key.
#include <gtest/gtest.h>

#include "ai/ai_app.hpp"

using namespace kivo;

namespace {

TEST(SpeechToken, SendsTheStoredKeyAndAnswersTheToken) {
  test::ServiceDouble service;
  test::AiApp t;
  // The address comes from the settings, so the command talks to the local double and each request
  // can be inspected.
  t.settings({{"assemblyAiTokenUrl", service.url("/v3/token")}});

  // Without a stored key the command fails before anything is sent, which the empty request list
  // confirms.
  auto none = t.invoke("kivo_assemblyai_token");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No AssemblyAI key is stored: add one in Settings → Voice Controls");
  EXPECT_TRUE(service.requests().empty());

  t.store_key("assemblyai", "aai-permanent-key");
  service.answer_json(200, {{"token", "short-lived-token"}, {"expires_in_seconds", 60}});
  auto r = t.invoke("kivo_assemblyai_token");
  ASSERT_TRUE(r) << r.error();
  // The service's expires_in_seconds comes back as expiresInSeconds. The whole object is compared,
  // so an extra field would fail here.
  EXPECT_EQ(*r, (json{{"expiresInSeconds", 60}, {"token", "short-lived-token"}}));
  auto req = service.last();
  EXPECT_EQ(req.method, "GET");
  // With no argument the lifetime sent is 60 seconds.
  EXPECT_EQ(req.target, "/v3/token?expires_in_seconds=60");
  // The key is the entire header value, with no scheme word before it.
  EXPECT_EQ(req.headers["authorization"], "aai-permanent-key");

  ASSERT_TRUE(t.invoke("kivo_assemblyai_token", {{"expiresInSeconds", 300}}));
  EXPECT_EQ(service.last().target, "/v3/token?expires_in_seconds=300");
  // 601 is one past the upper bound, so it is refused.
  auto too_long = t.invoke("kivo_assemblyai_token", {{"expiresInSeconds", 601}});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "The streaming token's lifetime must be between 1 and 600 seconds");

  // A JSON error text is appended to the status, an HTML body is left out, and a 200 without a
  // token still fails.
  const std::pair<std::pair<int, std::string>, std::string> failures[] = {
      {{401, R"({"error":"Invalid API key"})"}, "The AssemblyAI token request failed (HTTP 401): Invalid API key"},
      {{503, "<html>down</html>"}, "The AssemblyAI token request failed (HTTP 503)"},
      {{200, R"({"expires_in_seconds":60})"}, "The AssemblyAI token answer holds no token"},
  };
  for (const auto& [answer, error] : failures) {
    service.answer(answer.first, answer.second);
    auto f = t.invoke("kivo_assemblyai_token");
    ASSERT_FALSE(f) << answer.second;
    EXPECT_EQ(f.error(), error);
  }

  t.settings({{"assemblyAiTokenUrl", "http://streaming.example/v3/token"}});
  auto plain = t.invoke("kivo_assemblyai_token");
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().find("must use https"), std::string::npos) << plain.error();
}

}  // namespace
