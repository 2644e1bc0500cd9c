// The page bridge on its own: the messages of one page in, replies and events
// out, whichever host carries them.
#include <gtest/gtest.h>

#include "bridge/page_bridge.hpp"
#include "bridge/page_script.hpp"
#include "support/test_app.hpp"

using namespace kivo;
using bridge::Bridge;

namespace {

struct Link final : bridge::PageLink {
  std::vector<json> events;
  void deliver(const std::shared_ptr<const std::string>& text) override { events.push_back(json::parse(*text)); }
};

// A bridge on the window thread of a test app, with one helper per step.
struct Fixture {
  test::TestApp t;
  std::unique_ptr<Bridge> b = t.main().call([&] { return std::make_unique<Bridge>(t.app()); });
  ~Fixture() {
    t.main().call([&] { b.reset(); });
  }
  Bridge::PageId open(const std::string& label, std::shared_ptr<Link> link) {
    return t.main().call([&] { return b->open_page(label, link); });
  }
  // The reply to one message, or null when none came.
  json send(Bridge::PageId page, const std::string& text, context::PageOrigin origin = context::PageOrigin::app) {
    auto got = std::make_shared<std::promise<json>>();
    t.main().post([&, page, text, origin, got] {
      b->receive(page, text, origin, [got](std::string answer) { got->set_value(json::parse(answer)); });
    });
    auto f = got->get_future();
    // The commands here answer on the window thread: once it has run the message, any answer is in.
    settle();
    if (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return nullptr;
    return f.get();
  }
  // The same, the text held as a host holds it: by the message, which the bridge lets go.
  json send_held(Bridge::PageId page, std::shared_ptr<const std::string> text) {
    auto got = std::make_shared<std::promise<json>>();
    t.main().post([&, page, text = std::move(text), got]() mutable {
      const std::string_view view = *text;
      b->receive(page, bridge::Message{view, std::move(text)}, context::PageOrigin::app,
                 [got](std::string answer) { got->set_value(json::parse(answer)); });
    });
    auto f = got->get_future();
    settle();
    if (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return nullptr;
    return f.get();
  }
  void settle() { t.main().call([] {}); }
};

json ok(int id, json value) { return {{"t", "reply"}, {"id", id}, {"ok", true}, {"value", std::move(value)}}; }
json err(int id, std::string text) { return {{"t", "reply"}, {"id", id}, {"ok", false}, {"error", std::move(text)}}; }

TEST(PageBridge, MessageTable) {
  Fixture f;
  f.t.dispatcher().add({"probe_echo", Kind::window_thread, [](Call& c) -> Result<json> { return c.value("v"); },
                         ArgList{{"v", ArgType::value}}});
  auto main = f.open("main", std::make_shared<Link>());
  auto splash = f.open("splashscreen", std::make_shared<Link>());
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  struct Case {
    Bridge::PageId page;
    std::string text;
    context::PageOrigin origin;
    json want;
  };
  const auto app = context::PageOrigin::app, other = context::PageOrigin::other;
  const Case cases[] = {
      {main, R"({"id":1,"op":"invoke","cmd":"probe_echo","args":{"v":[1,"a"]}})", app, ok(1, {1, "a"})},
      {main, R"({"id":2,"op":"invoke","cmd":"nothing_here"})", app, err(2, "Command nothing_here not found")},
      {main, R"({"id":3,"op":"invoke","cmd":"probe_echo","args":{"v":)" + deep + "}}", app,
       err(3, "The host refused a message: The JSON text is nested more than 256 levels deep.")},
      {main, R"({"id":4,"op":"invoke","cmd":"probe_echo","args":{"v":1})", app,
       err(4, "The host refused a message: The JSON text is malformed.")},
      {main, R"({"id":5,"op":"teleport"})", app, err(5, "unknown request `teleport`")},
      {main, R"({"id":6,"op":"listen","event":"bad name"})", app, err(6, "invalid event name: bad name")},
      {main, R"({"id":7,"op":"invoke","cmd":"probe_echo","args":{"v":1}})", other,
       err(7, "Command probe_echo not allowed by ACL")},
      {main, R"({"id":8,"op":"emit","event":"x","payload":1})", other, err(8, "Command plugin:event|emit not allowed by ACL")},
      // The splash page may call application commands, not the event bus.
      {splash, R"({"id":9,"op":"invoke","cmd":"probe_echo","args":{"v":2}})", app, ok(9, 2)},
      {splash, R"({"id":10,"op":"listen","event":"ready"})", app, err(10, "Command plugin:event|listen not allowed by ACL")},
      {main, R"({"id":11,"op":"emit_to","event":"x","payload":1})", app, err(11, "emit_to needs a target window label")},
      // Without an id there is no one to answer.
      {main, R"({"op":"invoke","cmd":"probe_echo"})", app, nullptr},
      {main, "[" + deep + "]", app, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(f.send(c.page, c.text, c.origin), c.want) << c.text.substr(0, 80);
}

// A command may read a large argument as its JSON text: the message's parse checks that text and
// builds nothing of it, and the body gets it as written, from the message's own text.
TEST(PageBridge, AnArgumentKeptAsTextComesAsWritten) {
  Fixture f;
  std::weak_ptr<const std::string> message;
  bool held_in_body = false;
  f.t.dispatcher().add({"probe_kept", Kind::window_thread,
                        [&](Call& c) -> Result<json> {
                          held_in_body = !message.expired();
                          return json(std::string(c.json_text("list")));
                        },
                        ArgList{{.key = "list", .type = ArgType::value, .max = 64, .as_text = true}, {"name", ArgType::text, false}}});
  f.t.dispatcher().add({"probe_echo", Kind::window_thread,
                        [&](Call& c) -> Result<json> {
                          held_in_body = !message.expired();
                          return c.value("v");
                        },
                        ArgList{{"v", ArgType::value}}});
  auto main = f.open("main", std::make_shared<Link>());
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  auto call = [](int id, const std::string& args) {
    return R"({"id":)" + std::to_string(id) + R"(,"op":"invoke","cmd":"probe_kept","args":)" + args + "}";
  };
  const std::pair<std::string, json> cases[] = {
      {call(1, R"({"list": [1, {"a":"é"}] ,"name":"n"})"), ok(1, R"([1, {"a":"é"}])")},
      {call(2, R"({"list":"text"})"), ok(2, R"("text")")},
      // Only the member of the arguments object is the argument; the last of that name counts.
      {call(3, R"({"x":{"list":[9]},"list":[3]})"), ok(3, "[3]")},
      {call(4, R"({"list":[1],"list":[4]})"), ok(4, "[4]")},
      {call(5, R"({"name":"n"})"),
       err(5, "invalid args `list` for command `probe_kept`: command probe_kept missing required key list")},
      {call(6, R"({"list":[")" + std::string(70, 'x') + R"("]})"),
       err(6, "invalid args `list` for command `probe_kept`: invalid value: a JSON text of 74 bytes, expected at most 64 "
              "bytes")},
      {call(7, R"({"list":[1,,2]})"), err(7, "The host refused a message: The JSON text is malformed.")},
      {call(8, R"({"list":)" + deep + "}"),
       err(8, "The host refused a message: The JSON text is nested more than 256 levels deep.")},
      // The same key spelt with an escape is the same argument: a second value is refused, not missed.
      {call(9, R"({"list":[1],"li\u0073t":[2]})"),
       err(9, "The host refused a message: The message names the argument `list` more than once.")},
      {call(10, R"({"list":[1],"name":5})"),
       err(10, "invalid args `name` for command `probe_kept`: invalid type: integer `5`, expected a string")},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(f.send(main, text), want) << text.substr(0, 80);

  // The message's text lives on while the body reads from it, and goes with the call; a message
  // with nothing kept goes once it is parsed, before the body runs.
  auto text = std::make_shared<const std::string>(call(11, R"({"list":[11]})"));
  message = text;
  EXPECT_EQ(f.send_held(main, std::move(text)), ok(11, "[11]"));
  EXPECT_TRUE(held_in_body);
  EXPECT_TRUE(message.expired());
  text = std::make_shared<const std::string>(R"({"id":12,"op":"invoke","cmd":"probe_echo","args":{"v":12}})");
  message = text;
  EXPECT_EQ(f.send_held(main, std::move(text)), ok(12, 12));
  EXPECT_FALSE(held_in_body);

  // A caller in the core passes a value: its text is written for the body.
  EXPECT_EQ(*f.t.invoke("probe_kept", {{"list", {1, "é"}}}), json(R"([1,"é"])"));
}

TEST(PageBridge, EventsReachThePagesThatListenInTheirWindowOnly) {
  Fixture f;
  auto console = std::make_shared<Link>(), output = std::make_shared<Link>();
  auto main = f.open("main", console);
  auto stage = f.open("projection-stage", output);
  json native;
  f.t.app().events().listen("from_page", [&](const json& p) { native = p; });

  json handle = f.send(main, R"({"id":1,"op":"listen","event":"news"})")["value"];
  f.send(stage, R"({"id":1,"op":"listen","event":"news"})");
  f.t.main().call([&] {
    f.t.app().events().emit("news", 1);
    f.t.app().events().emit_to("projection-stage", "news", 2);
    f.t.app().events().emit("unheard", 3);
  });
  // From a worker the event is handed to the window thread.
  std::thread([&] { f.t.app().events().emit("news", 4); }).join();
  // Several windows at once, and every window but one: each page that is aimed at hears it once.
  f.t.main().call([&] {
    f.t.app().events().emit_to_each({"main", "projection-stage"}, "news", 6);
    f.t.app().events().emit_except("main", "news", 7);
    f.t.app().events().emit_except("projection-stage", "news", 8);
  });
  f.settle();
  auto payloads = [](const Link& l) {
    std::vector<json> out;
    for (auto& e : l.events) out.push_back(e["payload"]);
    return out;
  };
  EXPECT_EQ(payloads(*console), (std::vector<json>{1, 4, 6, 8}));
  EXPECT_EQ(payloads(*output), (std::vector<json>{1, 2, 4, 6, 7}));
  console->events.resize(2);
  output->events.resize(3);
  EXPECT_EQ(console->events[0], (json{{"t", "event"}, {"event", "news"}, {"payload", 1}}));

  EXPECT_EQ(f.send(main, R"({"id":2,"op":"unlisten","event":"news","handle":)" + handle.dump() + "}"), ok(2, nullptr));
  EXPECT_EQ(f.send(main, R"({"id":3,"op":"emit","event":"from_page","payload":{"a":1}})"), ok(3, nullptr));
  EXPECT_EQ(native, (json{{"a", 1}}));
  f.t.main().call([&] { f.b->close_page(stage); });
  f.t.main().call([&] { f.t.app().events().emit("news", 5); });
  EXPECT_EQ(payloads(*console), (std::vector<json>{1, 4}));
  EXPECT_EQ(payloads(*output), (std::vector<json>{1, 2, 4}));
  EXPECT_EQ(f.send(stage, R"({"id":4,"op":"invoke","cmd":"kivo_get_app_version"})"),
            err(4, "The page that sent this message has gone."));
}

TEST(PageScript, ItsConfigurationCannotEndTheScriptElement) {
  std::string script = bridge::page_script({.label = "</script><b>", .file_base = "x/", .socket_url = "ws://h/"});
  EXPECT_EQ(script.find("</script>"), std::string::npos);
  EXPECT_NE(script.find("\\u003c/script\\u003e"), std::string::npos);
}

}  // namespace
