// The speech services' addresses: settings with test overrides, only secure
// schemes (plain ones to this computer), and the page policy built from them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ai/ai_app.hpp"
#include "ai/speech_addresses.hpp"
#include "app/page_policy.hpp"

using namespace kivo;

namespace {

// Sets an environment variable for one scope.
struct EnvVar {
  EnvVar(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~EnvVar() { ::unsetenv(name_); }
  const char* name_;
};

TEST(SpeechAddresses, OnlySecureSchemesOrPlainToThisComputer) {
  struct Case {
    const char* url;
    bool socket;
    const char* origin;  // nullptr: refused
  };
  const Case cases[] = {
      {"wss://api.deepgram.com/v1/listen", true, "wss://api.deepgram.com"},
      {"WSS://Speech.Example:8443/v1/listen?x=1", true, "wss://speech.example:8443"},
      {"ws://127.0.0.1:4100/v1/listen", true, "ws://127.0.0.1:4100"},
      {"ws://localhost:4100/v3/ws", true, "ws://localhost:4100"},
      {"ws://[::1]:4100/v3/ws", true, "ws://[::1]:4100"},
      {"ws://speech.example/v1/listen", true, nullptr},
      {"https://api.deepgram.com/v1/listen", true, nullptr},
      {"wss://user:secret@api.deepgram.com/v1/listen", true, nullptr},
      {"https://streaming.assemblyai.com/v3/token", false, "https://streaming.assemblyai.com"},
      {"http://127.0.0.1:9/v3/token", false, "http://127.0.0.1:9"},
      {"http://streaming.example/v3/token", false, nullptr},
      {"wss://streaming.assemblyai.com/v3/token", false, nullptr},
      {"not a url", true, nullptr},
      {"", true, nullptr},
  };
  for (const auto& c : cases) {
    auto r = ai::speech_origin(c.url, c.socket, "test address");
    if (c.origin) {
      ASSERT_TRUE(r) << c.url << ": " << r.error();
      EXPECT_EQ(*r, c.origin) << c.url;
    } else {
      EXPECT_FALSE(r) << c.url << " was let through as " << *r;
    }
  }
  auto plain = ai::speech_origin("ws://speech.example/v1/listen", true, "Deepgram listen address");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(),
            "The Deepgram listen address \"ws://speech.example/v1/listen\" must use wss (plain ws only to this computer)");
}

TEST(SpeechAddresses, SettingsThenOverridesAndThePageAnswer) {
  test::AiApp t;
  auto answer = t.invoke("kivo_speech_addresses");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (json{{"assemblyAiStreamingUrl", {{"url", "wss://streaming.assemblyai.com/v3/ws"}}},
                           {"deepgramListenUrl", {{"url", "wss://api.deepgram.com/v1/listen"}}}}));

  t.settings({{"deepgramListenUrl", "ws://speech.example/v1/listen"},
              {"assemblyAiStreamingUrl", "wss://aai.example/v3/ws"},
              {"assemblyAiTokenUrl", "https://aai.example/v3/token"}});
  answer = t.invoke("kivo_speech_addresses");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["assemblyAiStreamingUrl"], (json{{"url", "wss://aai.example/v3/ws"}}));
  EXPECT_EQ((*answer)["deepgramListenUrl"]["url"], "ws://speech.example/v1/listen");
  EXPECT_EQ((*answer)["deepgramListenUrl"]["error"],
            "The Deepgram listen address \"ws://speech.example/v1/listen\" must use wss (plain ws only to this computer)");
  EXPECT_EQ(ai::assemblyai_token_url(t.app()), "https://aai.example/v3/token");

  EnvVar dg("KIVO_DEEPGRAM_LISTEN_URL", "wss://127.0.0.1:4100/v1/listen");
  EnvVar token("KIVO_ASSEMBLYAI_TOKEN_URL", "http://127.0.0.1:4101/v3/token");
  answer = t.invoke("kivo_speech_addresses");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["deepgramListenUrl"], (json{{"url", "wss://127.0.0.1:4100/v1/listen"}}));
  EXPECT_EQ(ai::assemblyai_token_url(t.app()), "http://127.0.0.1:4101/v3/token");
}

TEST(SpeechAddresses, ThePagePolicyAdmitsTheSocketsSetAtStart) {
  // Nothing stored yet (no database file): the built-in services.
  {
    test::TestApp fresh;
    const auto o = page_origins_at_start(fresh.app().paths());
    EXPECT_EQ(o.speech_sources, (std::vector<std::string>{"wss://api.deepgram.com", "https://api.deepgram.com",
                                                          "wss://streaming.assemblyai.com",
                                                          "https://streaming.assemblyai.com"}));
  }
  test::AiApp t;
  t.settings({{"deepgramListenUrl", "ws://127.0.0.1:4100/v1/listen"},
              {"assemblyAiStreamingUrl", "ws://speech.example/v3/ws"},  // refused: left out
              {"assemblyAiTokenUrl", "https://token.example/v3/token"}});  // the core's own request
  auto o = page_origins_at_start(t.app().paths());
  EXPECT_EQ(o.speech_sources, (std::vector<std::string>{"ws://127.0.0.1:4100", "http://127.0.0.1:4100"}));

  EnvVar aai("KIVO_ASSEMBLYAI_STREAMING_URL", "wss://localhost:4102/v3/ws");
  o = page_origins_at_start(t.app().paths());
  EXPECT_EQ(o.speech_sources, (std::vector<std::string>{"ws://127.0.0.1:4100", "http://127.0.0.1:4100",
                                                        "wss://localhost:4102", "https://localhost:4102"}));
  const std::string policy = context::content_security_policy(o);
  EXPECT_NE(policy.find("connect-src 'self' https://kivodex.app https://openrouter.ai ws://127.0.0.1:4100 "
                        "http://127.0.0.1:4100 wss://localhost:4102 https://localhost:4102 https://api.anthropic.com"),
            std::string::npos)
      << policy;
  EXPECT_EQ(policy.find("speech.example"), std::string::npos);
  EXPECT_EQ(policy.find("token.example"), std::string::npos);
}

}  // namespace
