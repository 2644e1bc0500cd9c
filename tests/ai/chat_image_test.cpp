// The chat and image commands and the page client's requests against a
// loopback AI service double.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "ai/ai_app.hpp"

using namespace kivo;
using namespace std::chrono_literals;
using test::chat_answer;

namespace {

// Each test gets a fresh service double and a fresh app whose settings point at it. The helpers
// fill in what a command needs, so a test passes only the arguments it is about.
class AiCommands : public testing::Test {
 protected:
  void SetUp() override {
    // The port belongs to this double, so the base address has to be written anew for each test.
    t.settings({{"aiBaseUrl", ai.url("/api/v1")}, {"theme", "default-dark"}});
    // The default answer suits chat calls; a test about images or failures sets its own.
    ai.answer_json(200, chat_answer("fine"));
  }
  Result<json> chat(json args) {
    // Indexing turns the null value that `chat({})` passes into an object, so the `contains` test
    // below works on an object in every case.
    args["model"] = "m/1";
    args["prompt"] = "Hello";
    // Only a default, so that a test can send a key of its own; `image` overwrites the key each
    // time.
    if (!args.contains("apiKey")) args["apiKey"] = "k-1";
    return t.invoke("kivo_openrouter_chat", args);
  }
  Result<json> image(json args) {
    args["model"] = "img/1";
    args["prompt"] = "A hill";
    args["apiKey"] = "k-1";
    return t.invoke("kivo_openrouter_image", args);
  }

  // Declared before the app, so it is built first and destroyed last: the service is there for as
  // long as the app lives.
  test::ServiceDouble ai;
  test::AiApp t;
};

TEST_F(AiCommands, ChatBodyAndHeaders) {
  const json user = {{"role", "user"}, {"content", "Hello"}};
  struct Case {
    json args;
    json messages;
    json temperature;
  };
  // An absent and a null option mean the same: temperature 0.75 and no system message. Zero and
  // the empty text are values, so 0 is sent as 0 and an empty system text still makes a message,
  // ahead of the user's.
  const Case cases[] = {
      {json::object(), json::array({user}), 0.75},
      {{{"temperature", nullptr}, {"system", nullptr}}, json::array({user}), 0.75},
      {{{"temperature", 0}}, json::array({user}), 0.0},
      {{{"temperature", 1.25}, {"system", ""}}, json::array({{{"role", "system"}, {"content", ""}}, user}), 1.25},
      {{{"system", "Be brief"}}, json::array({{{"role", "system"}, {"content", "Be brief"}}, user}), 0.75},
  };
  for (const auto& c : cases) {
    auto r = chat(c.args);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "fine");
    json body = ai.last_body();
    // The whole body is compared, so a field sent in addition fails the test as well.
    EXPECT_EQ(body, (json{{"model", "m/1"}, {"messages", c.messages}, {"temperature", c.temperature}})) << c.args;
  }
  // The headers do not depend on the cases, so the last request stands for all of them.
  auto req = ai.last();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/api/v1/chat/completions");
  EXPECT_EQ(req.headers["authorization"], "Bearer k-1");
  EXPECT_EQ(req.headers["http-referer"], "https://kivodex.app");
  EXPECT_EQ(req.headers["x-title"], "Kivodex");
  EXPECT_EQ(req.headers["content-type"], "application/json");
}

TEST_F(AiCommands, ChatAddressSettings) {
  // A text is the whole address, used as it stands; any other value is no setting.
  const std::pair<json, std::string> cases[] = {
      {ai.url("/custom/endpoint?x=1"), "/custom/endpoint?x=1"},
      {5, "/api/v1/chat/completions"},
      {nullptr, "/api/v1/chat/completions"},
  };
  for (const auto& [setting, target] : cases) {
    // The base address is set in every case, so a wrong fallback shows in the target instead of as
    // a failed call.
    t.settings({{"aiBaseUrl", ai.url("/api/v1")}, {"aiChatUrl", setting}, {"refererUrl", "https://church.example"}});
    ASSERT_TRUE(chat({}));
    EXPECT_EQ(ai.last().target, target) << setting;
    EXPECT_EQ(ai.last().headers["http-referer"], "https://church.example");
  }
}

TEST_F(AiCommands, ChatAnswers) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> reply;  // else the error starts with `error`
    std::string error;
  };
  // An error object without a message gives the fixed text, while an empty message is passed on as
  // an empty error. An empty content is a valid reply, but a missing one or a list of parts is
  // not, and 201 counts as success like 200.
  const Case cases[] = {
      // A refused key says so in words a page can tell apart from a missing song, whatever the body.
      {401, R"({"error":{"message":"No auth credentials found","code":401}})", {},
       "The AI service refused the key as unauthorized (HTTP 401): No auth credentials found"},
      {401, "<html>Unauthorized</html>", {}, "The AI service refused the key as unauthorized (HTTP 401)"},
      {400, R"({"error":{"message":""}})", {}, ""},
      {502, "<html><body>Bad gateway</body></html>", {}, "error decoding response body (HTTP 502"},
      {200, "not json", {}, "error decoding response body (HTTP 200"},
      {429, R"({"error":{"code":429}})", {}, "OpenRouter chat request failed"},
      {200, R"({"choices":[]})", {}, "Failed to extract chat content from response"},
      {200, R"({"choices":[{"message":{}}]})", {}, "Failed to extract chat content from response"},
      {200, R"({"choices":[{"message":{"content":[{"type":"text","text":"x"}]}}]})", {}, "Failed to extract chat content from response"},
      {200, R"({"choices":[{"message":{"content":""}}]})", "", ""},
      {201, R"({"choices":[{"message":{"content":"made"}}]})", "made", ""},
  };
  for (const auto& c : cases) {
    ai.answer(c.status, c.body);
    auto r = chat({});
    if (c.reply) {
      ASSERT_TRUE(r) << c.body << ": " << r.error();
      EXPECT_EQ(*r, *c.reply);
    } else {
      ASSERT_FALSE(r) << c.body;
      // For bodies that are not JSON only the start of the error is fixed here; the other errors
      // must match to the letter, the empty one included.
      if (c.status == 502 || c.body == "not json") EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
      else EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST_F(AiCommands, ImageBodyAndAnswers) {
  ai.answer_json(200, {{"choices", json::array({{{"message", {{"images", json::array({{{"image_url", {{"url", "data:image/png;base64,AAA"}}}}})}}}}})}});
  // The empty reference between the two others must vanish: three go in, and two pictures follow
  // the text in the request.
  auto r = image({{"referenceImages", json::array({"data:a", "", "data:b"})}, {"aspectRatio", "21:9"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "data:image/png;base64,AAA");
  json text = {{"type", "text"}, {"text", "A hill"}};
  auto picture = [](const char* url) { return json{{"type", "image_url"}, {"image_url", {{"url", url}}}}; };
  EXPECT_EQ(ai.last_body(), (json{{"model", "img/1"},
                                  {"modalities", {"image", "text"}},
                                  {"messages", json::array({{{"role", "user"}, {"content", {text, picture("data:a"), picture("data:b")}}}})},
                                  {"image_config", {{"aspect_ratio", "21:9"}}}}));
  // Null, empty and absent options must all give the same request: no image settings, and a
  // content list that holds the text alone.
  for (json args : {json{{"referenceImages", nullptr}, {"aspectRatio", ""}}, json{{"referenceImages", json::array()}, {"aspectRatio", nullptr}}, json::object()}) {
    ASSERT_TRUE(image(args));
    json body = ai.last_body();
    EXPECT_FALSE(body.contains("image_config")) << args;
    EXPECT_EQ(body["messages"][0]["content"], json::array({text})) << args;
  }

  // What the model wrote is added to the error only when it is a text with something in it; the 7
  // and the empty content leave the bare sentence. A picture address that is a number counts as no
  // picture.
  const std::pair<json, std::string> failures[] = {
      {{{"choices", json::array({{{"message", {{"images", json::array()}, {"content", ""}}}}})}}, "Image model returned no image."},
      {{{"choices", json::array({{{"message", {{"content", "I cannot draw that"}}}}})}}, "Image model returned no image. I cannot draw that"},
      {{{"choices", json::array({{{"message", {{"images", json::array({{{"image_url", {{"url", 5}}}}})}, {"content", 7}}}}})}}, "Image model returned no image."},
      {{{"choices", json::array()}}, "Failed to read message from image response"},
      {{{"error", {{"code", 500}}}}, "OpenRouter image request failed"},
  };
  for (const auto& [answer, error] : failures) {
    // The table holds no status; an answer with an error object goes out as 500, the others as
    // 200.
    ai.answer_json(answer.contains("error") ? 500 : 200, answer);
    auto f = image(json::object());
    ASSERT_FALSE(f) << answer;
    EXPECT_EQ(f.error(), error);
  }
  // Any URL the service gives is the reply; whether it is a picture is the caller's check.
  ai.answer_json(200, {{"choices", json::array({{{"message", {{"images", json::array({{{"image_url", {{"url", "https://cdn.example/p.png"}}}}})}}}}})}});
  EXPECT_EQ(*image(json::object()), "https://cdn.example/p.png");
}

TEST_F(AiCommands, AnAnswerOverTheCallersBoundIsRefusedAndSaysSo) {
  t.store_key("ai", "sk-bound");
  // 40 KiB of text lies between the two bounds used below, so the same answer is too large at 32
  // KiB and fits at 64 KiB with its JSON around it.
  const std::string big(40 * 1024, 'a');
  const json flood = chat_answer(big);
  // The page command is given no key argument; it uses the one stored above.
  auto fetch = [&](json args) {
    args["url"] = ai.url("/api/v1/chat/completions");
    args["method"] = "POST";
    args["body"] = "{}";
    return t.invoke("kivo_ai_fetch", args);
  };
  struct Case {
    const char* what;
    std::function<Result<json>(json)> call;
  };
  // One table takes all three commands through the same two calls, so the refusal must be worded
  // alike for each.
  const Case calls[] = {
      {"chat", [&](json a) { return chat(a); }},
      {"image", [&](json a) { return image(a); }},
      {"page", fetch},
  };
  for (const auto& c : calls) {
    ai.answer_json(200, flood);
    auto over = c.call({{"maxAnswerBytes", 32 * 1024}});
    ASSERT_FALSE(over) << c.what;
    EXPECT_EQ(over.error(), "The AI service's answer is larger than 32 KiB, the most this request takes; nothing of it was used") << c.what;
    // Within the bound the answer is read as before.
    auto within = c.call({{"maxAnswerBytes", 64 * 1024}});
    // The image call has no check here: the answer holds no picture, so it fails within the bound
    // too, for another reason.
    if (std::string_view(c.what) == "chat") {
      EXPECT_EQ(*within, big);
    } else if (std::string_view(c.what) == "page") {
      EXPECT_EQ((*within)["status"], 200);
    }
  }
  // The bound is named in the largest unit that holds it whole.
  EXPECT_EQ(ai::answer_too_large(3 << 20), "The AI service's answer is larger than 3 MiB, the most this request takes; nothing of it was used");
  // 1000 is no multiple of 1024 and stays in bytes, while 3 << 20 divides evenly twice and is
  // named in MiB.
  EXPECT_EQ(ai::answer_too_large(1000), "The AI service's answer is larger than 1000 bytes, the most this request takes; nothing of it was used");
}

TEST_F(AiCommands, TheStoredKeyGoesWhenThePageSendsNone) {
  // Called directly, because the `chat` helper would add a key.
  auto none = t.invoke("kivo_openrouter_chat", {{"model", "m"}, {"prompt", "p"}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), ai::kNoAiKey);
  // The missing key must be noticed before anything goes out.
  EXPECT_TRUE(ai.requests().empty());

  t.store_key("ai", "sk-stored-123");
  ASSERT_TRUE(t.invoke("kivo_openrouter_chat", {{"model", "m"}, {"prompt", "p"}}));
  EXPECT_EQ(ai.last().headers["authorization"], "Bearer sk-stored-123");
  EXPECT_FALSE(t.invoke("kivo_openrouter_image", {{"model", "m"}, {"prompt", "p"}}));  // the answer holds no image
  EXPECT_EQ(ai.last().headers["authorization"], "Bearer sk-stored-123");
  // A key the page does send is used as given.
  ASSERT_TRUE(chat({{"apiKey", "given"}}));
  EXPECT_EQ(ai.last().headers["authorization"], "Bearer given");
}

TEST_F(AiCommands, PlainHttpOnlyToThisComputer) {
  // In the address with an @, the loopback number is only user information and the host is the
  // name behind it, so it is refused. The allowed ones show that the name, IPv6 loopback and the
  // whole 127 block count as this computer.
  const std::pair<std::string, bool> cases[] = {
      {"http://example.com/v1/chat/completions", false},
      {"http://10.1.2.3:8080/chat", false},
      {"ftp://127.0.0.1/chat", false},
      {"not an address", false},
      {"http://127.0.0.1@example.com/chat", false},
      {"http://localhost:1/chat", true},
      {"http://[::1]:1/chat", true},
      {"http://127.8.9.10:1/chat", true},
  };
  for (const auto& [url, allowed] : cases) {
    t.settings({{"aiChatUrl", url}});
    auto r = chat({});
    ASSERT_FALSE(r) << url;  // nothing listens at the allowed ones either
    // Every call fails, so the wording tells a refusal by rule from a connection that found nobody
    // at port 1.
    const bool refused = r.error().find("must use https") != std::string::npos || r.error().find("not a valid URL") != std::string::npos;
    EXPECT_EQ(refused, !allowed) << url << ": " << r.error();
  }
  EXPECT_TRUE(ai.requests().empty());
  t.settings({{"aiChatUrl", "http://example.com/v1/chat/completions"}});
  EXPECT_EQ(chat({}).error(), "The address of the AI chat request \"http://example.com/v1/chat/completions\" must use https (plain http only to this computer)");
  t.settings({{"aiBaseUrl", ai.url("/api/v1")}});
  // A line break inside the key would begin a new header line in the request, so the call has to
  // fail before anything is sent.
  auto key_with_newline = chat({{"apiKey", "k\r\nX-Injected: 1"}});
  ASSERT_FALSE(key_with_newline);
  EXPECT_NE(key_with_newline.error().find("control character"), std::string::npos) << key_with_newline.error();
  EXPECT_TRUE(ai.requests().empty());
}

TEST_F(AiCommands, AStalledServiceEndsByTimeOutOrCancel) {
  // Stays on for the whole test: each request that arrives waits for a later release, or for the
  // double's own 20 s.
  ai.stall();
  auto shorter = ai::timeouts(t.app());
  // Shorter than the double's wait, so the client's limit ends the call; 1500 ms is named as 1.5
  // s.
  shorter.chat = 1500ms;
  ai::set_timeouts(t.app(), shorter);
  auto timed_out = chat({});
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), "The AI chat request timed out after 1.5 s");
  // Frees only requests that are already waiting; the next one stalls again.
  ai.release();  // the double's answer to the abandoned request

  // Long enough that the cancel, not the limit, ends the second call.
  shorter.chat = 60s;
  ai::set_timeouts(t.app(), shorter);
  // The call blocks until it ends, so it runs on another thread while this one waits for the
  // double to record a second request and then cancels it by its id.
  auto running = std::async(std::launch::async, [&] { return chat({{"requestId", "lyrics-1"}}); });
  while (ai.requests().size() < 2) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(t.invoke("kivo_ai_cancel", {{"requestId", "lyrics-1"}}));
  auto cancelled = running.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "The AI chat request was cancelled");

  // A cancel that overtakes its request's start still ends it, before anything is sent.
  ASSERT_TRUE(t.invoke("kivo_ai_cancel", {{"requestId", "image-7"}}));
  auto early = image({{"requestId", "image-7"}});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "The AI image request was cancelled");
  // Still the time-out and the cancelled chat alone: the image request never reached the service.
  EXPECT_EQ(ai.requests().size(), 2u);
}

TEST_F(AiCommands, PageRequestsGoOnlyToTheChatAddressWithTheStoredKey) {
  auto fetch = [&](json args) {
    // Address and method are defaults, so each refused case below can change just one of them.
    if (!args.contains("url")) args["url"] = ai.url("/api/v1/chat/completions");
    if (!args.contains("method")) args["method"] = "POST";
    args["body"] = R"({"model":"m","messages":[]})";
    return t.invoke("kivo_ai_fetch", args);
  };
  auto none = fetch(json::object());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), ai::kNoAiKey);

  t.store_key("ai", "sk-page");
  // A failing status with one header the page may see besides the content type, and one it may
  // not.
  ai.answer(429, R"({"error":{"message":"slow down"}})", {{"Content-Type", "application/json"}, {"Retry-After", "2"}, {"Set-Cookie", "a=b"}});
  auto r = fetch({{"headers", {{"Authorization", "Bearer from-the-page"}, {"X-Title", "Kivodex"}, {"Cookie", "c=d"}, {"Content-Type", "application/json"}}},
                  {"requestId", "ai-1"}});
  ASSERT_TRUE(r) << r.error();
  // To the page an HTTP error is an answer, not a failed command: status and body come through
  // unchanged.
  EXPECT_EQ((*r)["status"], 429);
  // Compared as a whole, which proves that the cookie header was dropped.
  EXPECT_EQ((*r)["headers"], (json{{"content-type", "application/json"}, {"retry-after", "2"}}));
  EXPECT_EQ((*r)["body"], R"({"error":{"message":"slow down"}})");
  auto req = ai.last();
  // The page's own authorization is replaced by the stored key and its cookie is left out, while
  // the title header passes.
  EXPECT_EQ(req.headers["authorization"], "Bearer sk-page");
  EXPECT_EQ(req.headers["x-title"], "Kivodex");
  EXPECT_FALSE(req.headers.contains("cookie"));
  EXPECT_EQ(req.body, R"({"model":"m","messages":[]})");

  // Counted before the refused calls, so that the comparison at the end shows none of them was
  // sent.
  const std::size_t sent = ai.requests().size();
  // Each case is wrong in one way: another path on the same service, another host with the right
  // path, another method.
  for (json wrong : {json{{"url", ai.url("/api/v1/embeddings")}}, json{{"url", "https://elsewhere.example/api/v1/chat/completions"}},
                     json{{"method", "GET"}}}) {
    auto refused = fetch(wrong);
    ASSERT_FALSE(refused) << wrong;
    EXPECT_EQ(refused.error(), "Only POST requests to the AI service's chat-completions address " + ai.url("/api/v1/chat/completions") + " are sent");
  }
  EXPECT_EQ(ai.requests().size(), sent);
}

}  // namespace
