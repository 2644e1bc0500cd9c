/*
 * Drives commands through the dispatcher of a test application and compares the reply, or the
 * exact error text, with what a page would receive. A set of probe commands reads arguments of
 * each kind and echoes them, so one table can cover conversion, missing keys, aliases and
 * exceptions. Further tests check which thread a body runs on, the refusal of a row without an
 * argument list, and the wire form of bytes. Commands have to be added before they are invoked,
 * and each dispatcher test builds its own application, so no registration carries over to the
 * next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/dispatcher.hpp"
#include "core/wire.hpp"
#include "support/test_app.hpp"

using namespace kivo;

namespace {

using A = ArgType;

// A command whose body echoes what it read, used to exercise the readers.
void add_probe(Dispatcher& d) {
  // The body does no checking of its own. The argument list beside it lets the dispatcher refuse a
  // missing or mistyped `name` with a full error text, so the reader can hand back a plain value.
  d.add({"probe_text", Kind::window_thread, [](Call& c) -> Result<json> { return json(c.text("name")); },
         ArgList{{"name", A::text}}});
  d.add({"probe_i32", Kind::window_thread, [](Call& c) -> Result<json> { return json(c.i32("count")); },
         ArgList{{"count", A::i32}}});
  d.add({"probe_u32", Kind::window_thread, [](Call& c) -> Result<json> { return json(c.u32("count")); },
         ArgList{{"count", A::u32}}});
  // The false marks the argument as optional and "payload" is its alias. An absent key and an
  // explicit null both arrive as an empty optional, hence "none" for either.
  d.add({"probe_opt", Kind::window_thread,
         [](Call& c) -> Result<json> {
           auto v = c.opt_text("maybe");
           return v ? json(*v) : json("none");
         },
         ArgList{{"maybe", A::text, false, "payload"}}});
  // With both arguments wrong, as in {"first":1,"second":"x"}, the error names `first`: the
  // arguments are reported in the order of the row.
  d.add({"probe_two", Kind::window_thread,
         [](Call& c) -> Result<json> {
           auto a = c.text("first");
           auto b = c.i32("second");
           return json::array({a, b});
         },
         ArgList{{"first", A::text}, {"second", A::i32}}});
  // Returning the bytes reversed proves that they were really decoded; a plain echo would also
  // pass if the wire text were handed through. AP8H is 00 FF 07, which reversed is 07 FF 00, or
  // B/8A.
  d.add({"probe_bytes", Kind::window_thread,
         [](Call& c) -> Result<json> {
           auto b = c.bytes("buffer");
           return json::binary(std::vector<std::uint8_t>(b.rbegin(), b.rend()));
         },
         ArgList{{"buffer", A::bytes}}});
  // A record may come as an object, by field name or alias, or as an array by position: ["a",2]
  // fills title and then order. The nested list sets that position, so reordering its fields
  // changes what an array means.
  d.add({"probe_record", Kind::window_thread,
         [](Call& c) -> Result<json> {
           auto r = c.record("item");
           return json::array({r.text("title"), r.i32("order")});
         },
         ArgList{{"item", A::record, true, "", {{"title", A::text, true, "name"}, {"order", A::i32}}}}});
  d.add({"probe_value", Kind::window_thread, [](Call& c) -> Result<json> { return c.value("data"); },
         ArgList{{"data", A::value}}});
  // An empty argument list is not the same as none: it registers a command without arguments, and
  // extra keys in the call are ignored.
  d.add({"probe_nothing", Kind::window_thread, [](Call&) -> Result<json> { return json(nullptr); }, ArgList{}});
  d.add({"probe_throw", Kind::window_thread, [](Call&) -> Result<json> { throw std::runtime_error("boom"); },
         ArgList{}});
  d.add({"probe_async", Kind::async_task,
         [](Call& c) -> Result<json> {
           auto n = c.i32("count");
           return json(std::to_string(n) + " on a worker");
         },
         ArgList{{"count", A::i32}}});
  d.add({"probe_async_throw", Kind::async_task, [](Call&) -> Result<json> { throw std::logic_error("async boom"); },
         ArgList{}});
  d.add({"probe_fail", Kind::window_thread, [](Call&) -> Result<json> { return fail("Body said no"); }, ArgList{}});
}

// The args are a std::string because one row builds its text at run time.
struct Case {
  const char* command;
  std::string args;
  bool ok;
  std::string expect;  // reply as JSON text, or the error text
};

TEST(Dispatcher, ArgumentAndErrorTable) {
  test::TestApp t;
  add_probe(t.dispatcher());
  // The long text is 199 x's, a two-byte character and 100000 y's, so 199 + 2 + 100000 = 100201
  // bytes. The quoted start ends before the two-byte character, so no half of it is printed. For
  // i32 the rows sit on both sides of the limit: 2147483647 passes and 2147483648 is refused as a
  // bad value, while 1.5 is refused as a bad type.
  const Case cases[] = {
      {"probe_text", R"({"name":"x","extra":1})", true, R"("x")"},
      {"probe_text", R"({})", false,
       "invalid args `name` for command `probe_text`: command probe_text missing required key name"},
      {"probe_text", R"({"name":null})", false,
       "invalid args `name` for command `probe_text`: invalid type: null, expected a string"},
      {"probe_text", R"({"name":5})", false,
       "invalid args `name` for command `probe_text`: invalid type: integer `5`, expected a string"},
      {"probe_text", R"({"Name":"x"})", false,
       "invalid args `name` for command `probe_text`: command probe_text missing required key name"},
      {"probe_i32", R"({"count":2147483647})", true, "2147483647"},
      {"probe_i32", R"({"count":2147483648})", false,
       "invalid args `count` for command `probe_i32`: invalid value: integer `2147483648`, expected i32"},
      {"probe_i32", R"({"count":1.5})", false,
       "invalid args `count` for command `probe_i32`: invalid type: floating point `1.5`, expected i32"},
      {"probe_u32", R"({"count":-1})", false,
       "invalid args `count` for command `probe_u32`: invalid value: integer `-1`, expected u32"},
      {"probe_opt", R"({"maybe":null})", true, R"("none")"},
      {"probe_opt", R"({})", true, R"("none")"},
      // The alias the row lists is the same argument; both at once is refused.
      {"probe_opt", R"({"payload":"p"})", true, R"("p")"},
      {"probe_opt", R"({"maybe":"m","payload":"p"})", false,
       "invalid args `maybe` for command `probe_opt`: duplicate field `maybe`"},
      {"probe_two", R"({"first":1,"second":"x"})", false,
       "invalid args `first` for command `probe_two`: invalid type: integer `1`, expected a string"},
      // Bytes travel as base64 in the wire object and come back the same way.
      {"probe_bytes", R"({"buffer":{"$bytes":"AP8H"}})", true, R"({"$bytes":"B/8A"})"},
      {"probe_bytes", R"({"buffer":{"$bytes":""}})", true, R"({"$bytes":""})"},
      {"probe_bytes", R"({"buffer":[0,255,7]})", false,
       "invalid args `buffer` for command `probe_bytes`: invalid type: sequence, expected bytes"},
      {"probe_bytes", R"({"buffer":{"$bytes":"A@=="}})", false,
       "invalid args `buffer` for command `probe_bytes`: invalid value: the bytes are not base64 text, expected bytes"},
      {"probe_bytes", R"({"buffer":{"$bytes":"AA==","x":1}})", false,
       "invalid args `buffer` for command `probe_bytes`: invalid type: map, expected bytes"},
      {"probe_record", R"({"item":{"title":"a","order":2,"x":0}})", true, R"(["a",2])"},
      {"probe_record", R"({"item":["a",2]})", true, R"(["a",2])"},
      {"probe_record", R"({"item":{"title":"a"}})", false,
       "invalid args `item` for command `probe_record`: missing field `order`"},
      {"probe_record", R"({"item":{"name":"b","order":1}})", true, R"(["b",1])"},
      {"probe_record", R"({"item":{"title":"a","name":"b","order":1}})", false,
       "invalid args `item` for command `probe_record`: duplicate field `title`"},
      {"probe_record", R"({"item":{"title":"a","order":"x"}})", false,
       "invalid args `item` for command `probe_record`: invalid type: string \"x\", expected i32"},
      // A long text in the wrong place is named by its start and size, not echoed whole.
      {"probe_record", R"({"item":{"title":"a","order":")" + std::string(199, 'x') + "\u00e9" + std::string(100'000, 'y') + R"("}})",
       false,
       "invalid args `item` for command `probe_record`: invalid type: string \"" + std::string(199, 'x') +
           "\"\u2026 (100201 bytes), expected i32"},
      {"probe_value", R"({"data":null})", true, "null"},
      {"probe_nothing", R"({"state":1,"app":2})", true, "null"},
      {"probe_throw", R"({})", false, "boom"},
      {"probe_fail", R"({})", false, "Body said no"},
      {"probe_async", R"({"count":3})", true, R"("3 on a worker")"},
      {"probe_async", R"({})", false,
       "invalid args `count` for command `probe_async`: command probe_async missing required key count"},
      {"probe_async_throw", R"({})", false, "async boom"},
      {"Probe_text", R"({})", false, "Command Probe_text not found"},
      {"probe_text ", R"({})", false, "Command probe_text  not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto r = t.invoke(c.command, json::parse(c.args));
    // This has to stop the test on a mismatch, because the lines after it read the reply or the
    // error according to c.ok, and the wrong one of the two must not be touched.
    ASSERT_EQ(r.has_value(), c.ok) << (r ? wire_text(*r) : r.error());
    if (c.ok) EXPECT_EQ(wire_text(*r), c.expect);
    else EXPECT_EQ(r.error(), c.expect);
  }
  // The next call after a failure works as usual.
  EXPECT_EQ(t.invoke("probe_text", {{"name", "again"}})->get<std::string>(), "again");
}

TEST(Dispatcher, BytesPayloadIsRefusedByKey) {
  test::TestApp t;
  add_probe(t.dispatcher());
  // The promise carries the reply from the window thread to the test. The posted lambda refers to
  // locals, which stay alive because get() blocks until the reply is set. The final true marks the
  // call as one with a bytes payload, which has no keys to look up.
  std::promise<Result<json>> p;
  t.main().post([&] {
    t.dispatcher().invoke("probe_text", json(nullptr), "main", [&](Result<json> r) { p.set_value(r); }, true);
  });
  auto r = p.get_future().get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `name` for command `probe_text`: command probe_text expected a value for key name but the "
            "IPC call used a bytes payload");
}

TEST(Dispatcher, WindowThreadBodiesRunOnTheWindowThreadAndAsyncOnWorkers) {
  test::TestApp t;
  // Both flags start false and are set inside the bodies, so a body that never ran fails the test
  // as well. They are atomic because another thread writes them; invoke() returns once the reply
  // is there, so they can be read straight after it.
  std::atomic<bool> main_seen{false}, worker_seen{false};
  t.dispatcher().add({"where_main", Kind::window_thread,
                      [&](Call& c) -> Result<json> {
                        main_seen = c.app().main_thread().is_current();
                        return json(nullptr);
                      },
                      ArgList{}});
  t.dispatcher().add({"where_async", Kind::async_task,
                      [&](Call& c) -> Result<json> {
                        worker_seen = !c.app().main_thread().is_current();
                        return json(nullptr);
                      },
                      ArgList{}});
  ASSERT_TRUE(t.invoke("where_main"));
  ASSERT_TRUE(t.invoke("where_async"));
  EXPECT_TRUE(main_seen);
  EXPECT_TRUE(worker_seen);
}

TEST(Dispatcher, RefusesARowWithoutAnArgumentList) {
  test::TestApp t;
  auto body = [](Call&) -> Result<json> { return json(nullptr); };
  // Caught by hand instead of with EXPECT_THROW because the message must name the command. The
  // refused row must also leave nothing behind, which has() checks afterwards.
  try {
    t.dispatcher().add({"unlisted", Kind::window_thread, body});
    FAIL() << "a row without an argument list was registered";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "command has no argument list: unlisted");
  }
  EXPECT_FALSE(t.dispatcher().has("unlisted"));
  EXPECT_THROW(t.dispatcher().add(deferred_command("later", [](Call&, Responder) {}, std::nullopt)), std::logic_error);
  t.dispatcher().add({"listed", Kind::window_thread, body, ArgList{}});
  EXPECT_TRUE(t.invoke("listed", {{"anything", 1}}));
}

TEST(WireText, WritesBytesAsBase64ObjectsAndEverythingElseAsJson) {
  json v = {{"a", json::binary({1, 2, 3})}, {"b", json::array({json::binary({}), "t", 1.5, nullptr})}};
  EXPECT_EQ(wire_text(v), R"({"a":{"$bytes":"AQID"},"b":[{"$bytes":""},"t",1.5,null]})");
  // The lone byte FF is not valid UTF-8 and goes out as EF BF BD, the replacement character, so
  // the reply stays valid JSON.
  EXPECT_EQ(wire_text(json::object({{"x", "a\xff"}})), "{\"x\":\"a\xef\xbf\xbd\"}");
  // The result has two layers: the outer one says whether decoding worked, the inner one whether
  // the value was a bytes object at all. A plain array such as [1,2] is therefore no error, just
  // an empty inner value.
  auto back = wire_bytes(json::parse(R"({"$bytes":"AQID"})"));
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(*wire_bytes(json::array({1, 2})));
}

}  // namespace
