#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/dispatcher.hpp"
#include "support/test_app.hpp"

using namespace kivo;

namespace {

// A command whose body echoes what it read, used to exercise the readers.
void add_probe(Dispatcher& d) {
  d.add({"probe_text", Kind::window_thread, [](Call& c) -> Result<json> { return json(c.text("name")); }});
  d.add({"probe_i32", Kind::window_thread, [](Call& c) -> Result<json> { return json(c.i32("count")); }});
  d.add({"probe_u32", Kind::window_thread, [](Call& c) -> Result<json> { return json(c.u32("count")); }});
  d.add({"probe_opt", Kind::window_thread, [](Call& c) -> Result<json> {
           auto v = c.opt_text("maybe");
           return v ? json(*v) : json("none");
         }});
  d.add({"probe_two", Kind::window_thread, [](Call& c) -> Result<json> {
           auto a = c.text("first");
           auto b = c.i32("second");
           return json::array({a, b});
         }});
  d.add({"probe_bytes", Kind::window_thread, [](Call& c) -> Result<json> { return json(c.bytes("buffer").size()); }});
  d.add({"probe_record", Kind::window_thread, [](Call& c) -> Result<json> {
           auto r = c.record("item");
           return json::array({r.text("title"), r.i32("order")});
         }});
  d.add({"probe_value", Kind::window_thread, [](Call& c) -> Result<json> { return c.value("data"); }});
  d.add({"probe_nothing", Kind::window_thread, [](Call&) -> Result<json> { return json(nullptr); }});
  d.add({"probe_throw", Kind::window_thread, [](Call&) -> Result<json> { throw std::runtime_error("boom"); }});
  d.add({"probe_async", Kind::async_task, [](Call& c) -> Result<json> {
           auto n = c.i32("count");
           return json(std::to_string(n) + " on a worker");
         }});
  d.add({"probe_async_throw", Kind::async_task, [](Call&) -> Result<json> { throw std::logic_error("async boom"); }});
  d.add({"probe_fail", Kind::window_thread, [](Call&) -> Result<json> { return fail("Body said no"); }});
}

struct Case {
  const char* command;
  const char* args;
  bool ok;
  const char* expect;  // reply as JSON text, or the error text
};

TEST(Dispatcher, ArgumentAndErrorTable) {
  test::TestApp t;
  add_probe(t.dispatcher());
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
      {"probe_two", R"({"first":1,"second":"x"})", false,
       "invalid args `first` for command `probe_two`: invalid type: integer `1`, expected a string"},
      {"probe_bytes", R"({"buffer":[0,255,7]})", true, "3"},
      {"probe_bytes", R"({"buffer":[0,256]})", false,
       "invalid args `buffer` for command `probe_bytes`: invalid value: integer `256`, expected u8"},
      {"probe_record", R"({"item":{"title":"a","order":2,"x":0}})", true, R"(["a",2])"},
      {"probe_record", R"({"item":["a",2]})", true, R"(["a",2])"},
      {"probe_record", R"({"item":{"title":"a"}})", false,
       "invalid args `item` for command `probe_record`: missing field `order`"},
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
    ASSERT_EQ(r.has_value(), c.ok) << (r ? r->dump() : r.error());
    if (c.ok) EXPECT_EQ(r->dump(), c.expect);
    else EXPECT_EQ(r.error(), c.expect);
  }
  // The next call after a failure works as usual.
  EXPECT_EQ(t.invoke("probe_text", {{"name", "again"}})->get<std::string>(), "again");
}

TEST(Dispatcher, BytesPayloadIsRefusedByKey) {
  test::TestApp t;
  add_probe(t.dispatcher());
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
  std::atomic<bool> main_seen{false}, worker_seen{false};
  t.dispatcher().add({"where_main", Kind::window_thread, [&](Call& c) -> Result<json> {
                        main_seen = c.app().main_thread().is_current();
                        return json(nullptr);
                      }});
  t.dispatcher().add({"where_async", Kind::async_task, [&](Call& c) -> Result<json> {
                        worker_seen = !c.app().main_thread().is_current();
                        return json(nullptr);
                      }});
  ASSERT_TRUE(t.invoke("where_main"));
  ASSERT_TRUE(t.invoke("where_async"));
  EXPECT_TRUE(main_seen);
  EXPECT_TRUE(worker_seen);
}

}  // namespace
