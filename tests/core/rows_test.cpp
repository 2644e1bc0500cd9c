// Table rows that list their arguments, commands that answer later, and the
// small shared rules (nesting cap, percent-encoding, the URL policy).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "app/commands.hpp"
#include "app/events.hpp"
#include "app/menu.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "core/percent.hpp"
#include "core/url_policy.hpp"
#include "support/test_app.hpp"

using namespace kivo;
using A = ArgType;

namespace {

// The row is the contract for both sides: the caller's arguments are checked against it before the
// body starts, and the body's own reads are held to it as well. `extra` is never read by the body,
// yet a wrong type in it stops the call.
TEST(Rows, ListedArgumentsAreCheckedBeforeTheBodyAndBoundWhatItReads) {
  test::TestApp t;
  int ran = 0;
  t.dispatcher().add({"listed", Kind::window_thread,
                      [&](Call& c) -> Result<json> {
                        ++ran;
                        return json::array({c.text("name"), c.opt_i32("count").value_or(-1)});
                      },
                      ArgList{{"name", A::text}, {"count", A::i32, false}, {"extra", A::bytes, false}}});
  // The next two rows break the contract from inside: this one reads a key it does not list, the
  // other reads an i32 as text. Both must fail even though the caller sent the key.
  t.dispatcher().add({"reads_past", Kind::window_thread, [](Call& c) -> Result<json> { return json(c.text("other")); },
                      ArgList{{"name", A::text}}});
  t.dispatcher().add({"reads_otherwise", Kind::window_thread,
                      [](Call& c) -> Result<json> { return json(c.text("count")); }, ArgList{{"count", A::i32, false}}});
  struct Case {
    const char* command;
    json args;
    Result<json> want;
  };
  const Case cases[] = {
      {"listed", {{"name", "a"}, {"count", 2}}, json::array({"a", 2})},
      {"listed", {{"name", "a"}, {"count", nullptr}}, json::array({"a", -1})},
      // An argument the body never reads is still checked, before it runs.
      {"listed", {{"name", "a"}, {"extra", {1, 300}}},
       fail("invalid args `extra` for command `listed`: invalid type: sequence, expected bytes")},
      {"listed", json::object(),
       fail("invalid args `name` for command `listed`: command listed missing required key name")},
      {"reads_past", {{"name", "a"}, {"other", "b"}}, fail("command reads_past reads `other`, which its table row does not list")},
      {"reads_otherwise", {{"count", 1}},
       fail("command reads_otherwise reads `count` as text, but its table row lists it as optional i32")},
  };
  for (const auto& c : cases) EXPECT_EQ(t.invoke(c.command, c.args), c.want) << c.command << " " << c.args.dump();
  // Only the first two cases get as far as the body of `listed`; a higher count would mean that it
  // ran on arguments that had been refused.
  EXPECT_EQ(ran, 2);

  auto table = t.dispatcher().describe();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0], (json{{"name", "listed"},
                            {"kind", "window_thread"},
                            {"args",
                             {{{"key", "name"}, {"type", "text"}, {"required", true}},
                              {{"key", "count"}, {"type", "i32"}, {"required", false}},
                              {{"key", "extra"}, {"type", "bytes"}, {"required", false}}}},
                            {"reply", nullptr}}));
}

// An alias, a list of fields and a reply type show up in the description only when the row gives
// them; the test above has none of these, and its reply is null. The second member of TypeSpec
// comes out as `nullable`.
TEST(Rows, DescribeShowsAliasesFieldsAndReplies) {
  test::TestApp t;
  t.dispatcher().add({"saved", Kind::window_thread, [](Call&) -> Result<json> { return json("x"); },
                      ArgList{{"payload", A::record, true, "",
                               {{"sourcePath", A::text, false, "source_path"}, {"buffer", A::bytes, false}}}},
                      TypeSpec{A::text, true}});
  EXPECT_EQ(t.dispatcher().describe()[0],
            (json{{"name", "saved"},
                  {"kind", "window_thread"},
                  {"args",
                   {{{"key", "payload"},
                     {"type", "record"},
                     {"required", true},
                     {"fields",
                      {{{"key", "sourcePath"}, {"type", "text"}, {"required", false}, {"alias", "source_path"}},
                       {{"key", "buffer"}, {"type", "bytes"}, {"required", false}}}}}}},
                  {"reply", {{"type", "text"}, {"nullable", true}}}}));
}

// Every row of the program's table lists its arguments (the dispatcher
// refuses one that does not), every listed record lists its fields, and every
// event name the core emits by name is one of the event table's.
TEST(Rows, TheProgramsTablesAreComplete) {
  test::TestApp t;
  register_all_commands(t.dispatcher());
  // A std::function, because the lambda has to call itself for records nested in records, which a
  // plain auto lambda cannot do by its own name.
  std::function<void(const json&, const std::string&)> records_listed = [&](const json& args, const std::string& at) {
    for (const auto& a : args) {
      if (a["type"] == "record") EXPECT_TRUE(a.contains("fields")) << at << " " << a["key"];
      if (a.contains("fields")) records_listed(a["fields"], at);
    }
  };
  for (const auto& row : t.dispatcher().describe()) {
    ASSERT_TRUE(row["args"].is_array()) << row["name"];
    records_listed(row["args"], row["name"]);
  }

  std::set<std::string> events;
  for (const auto& e : event_table()) events.insert(e.name);
  EXPECT_NO_THROW(describe_events(event_table()));
  const auto menu = build_app_menu();
  for (const auto& sub : *menu)
    for (const auto& entry : sub.entries)
      if (auto ev = entry.kind == MenuEntry::Kind::item ? menu_event(entry.id) : std::nullopt) EXPECT_TRUE(events.contains(ev->name)) << entry.id << " emits " << ev->name;

  // The pattern finds event names written as literals: in events().emit or emit_to with an
  // optional first argument, in the emit helpers that take the app first, in forward( and after
  // Event =. Group 1 is the name. A name held in a variable, or put on the line after the call, is
  // not seen, so a new way of emitting needs its own alternative here.
  const std::regex emitted(
      R"re((?:events\(\)\.emit(?:_to)?\((?:[^;"()]*,\s*)?|\bemit(?:_app_wide|_to_output_windows|_everywhere)?\(\s*(?:\*?a|app_?|c\.app\(\))\s*,\s*|forward\(|Event\s*=\s*)"([^"]+)")re");
  std::size_t seen = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(std::filesystem::path(KIVO_SOURCE_DIR) / "src")) {
    if (file.path().extension() != ".cpp") continue;
    std::ifstream in(file.path());
    // Line by line: the library's matcher recurses per character.
    for (std::string line; std::getline(in, line);) {
      for (std::sregex_iterator m(line.begin(), line.end(), emitted), end; m != end; ++m) {
        ++seen;
        EXPECT_TRUE(events.contains((*m)[1])) << file.path().filename() << " emits " << (*m)[1];
      }
    }
  }
  // Without this floor the scan would pass with nothing checked if the pattern stopped matching
  // the sources.
  EXPECT_GT(seen, 40u);
}

TEST(Deferred, AnswersLaterFromAnyThreadOnceAndClosedWhenDropped) {
  test::TestApp t;
  std::optional<Responder> held;
  // The body only starts the work, and its return value is not the reply. Keeping a copy of the
  // responder in `held` is what leaves the call open after the body has returned.
  t.dispatcher().add(deferred_command("later", [&](Call& c, Responder r) {
    if (c.opt_bool("drop").value_or(false)) return;  // the responder goes unanswered
    if (c.opt_bool("throw").value_or(false)) throw std::runtime_error("started badly");
    held = r;
  }, ArgList{{"drop", A::boolean, false}, {"throw", A::boolean, false}}));

  // The body has returned; the answer comes from a worker, once.
  std::promise<Result<json>> answer;
  t.main().post([&] {
    t.dispatcher().dispatch("later", json::object(), "main", [&](Result<json> r) { answer.set_value(std::move(r)); });
  });
  // An empty call that waits for the window thread, so that the dispatch posted before it has run
  // and `held` is set when the next line looks.
  t.main().call([] {});
  ASSERT_TRUE(held.has_value());
  // The second answer must be swallowed by the responder. If it reached the callback, set_value
  // would throw on the promise already satisfied, and an exception leaving a thread ends the
  // program.
  std::thread([r = *held] {
    r(json("done"));
    r(json("again"));
  }).join();
  EXPECT_EQ(answer.get_future().get(), Result<json>(json("done")));
  held.reset();

  // When the body returns without keeping the responder, the caller still gets an error and is not
  // left waiting.
  EXPECT_EQ(t.invoke("later", {{"drop", true}}), Result<json>(fail("channel closed")));
  EXPECT_EQ(t.invoke("later", {{"throw", true}}), Result<json>(fail("started badly")));
  EXPECT_EQ(t.invoke("later", {{"drop", "yes"}}).error(),
            "invalid args `drop` for command `later`: invalid type: string \"yes\", expected a boolean");
}

// Depth is counted on the text, so 100000 brackets are turned away without the parser ever
// recursing into them. In the string case, 1000 brackets and one escaped quote give 1001
// characters; the escaped quote must not be taken for the end of the string, or the brackets would
// be counted wrongly.
TEST(JsonLimits, DeepTextIsRefusedBeforeParsingAndDeepValuesAreSeen) {
  auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(parse_json_bounded(nested(256)));
  EXPECT_EQ(parse_json_bounded(nested(257)).error(), "The JSON text is nested more than 256 levels deep.");
  EXPECT_EQ(parse_json_bounded(nested(100000)).error(), "The JSON text is nested more than 256 levels deep.");
  // Brackets inside strings are text.
  EXPECT_EQ(parse_json_bounded("[\"" + std::string(1000, '[') + "\\\"\"]")->at(0).get<std::string>().size(), 1001u);
  EXPECT_EQ(parse_json_bounded("{\"a\":").error(), "The JSON text is malformed.");

  json deep = json::array();
  // Wrapping 300 times around the first array gives 301 levels, past the cap of 256. Moving the
  // value inwards avoids copying the whole nest at each step.
  for (int i = 0; i < 300; ++i) deep = json::array({std::move(deep)});
  EXPECT_TRUE(json_deeper_than(deep));
  EXPECT_FALSE(json_deeper_than(*parse_json_bounded(nested(256))));
}

TEST(JsonLimits, TheLogCommandNeverPrintsADeepValue) {
  test::TestApp t;
  t.dispatcher().add(core_commands());
  std::vector<std::string> lines;
  // The sink writes into a local vector, so it has to be removed before that vector goes away; the
  // lines are searched only after that.
  auto sink = log::add_sink([&](log::Level, std::string_view, std::string_view m) { lines.emplace_back(m); });
  json deep = json::array();
  // Past the nesting cap, and small enough for the log line's data.
  for (int i = 0; i < 1000; ++i) deep = json::array({std::move(deep)});
  // The command must succeed although the data cannot be shown: the message is logged with a note
  // in place of the value.
  EXPECT_TRUE(t.invoke("logger_log", {{"level", "info"}, {"message", "deep"}, {"data", std::move(deep)}}));
  EXPECT_TRUE(t.invoke("logger_log", {{"level", "info"}, {"message", "bytes"}, {"data", std::string("a\xff")}}));
  log::remove_sink(sink);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "deep | Data: (nested too deeply to log)"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "bytes | Data: \"a\xef\xbf\xbd\""), lines.end());
}

// A reply's text is made at its size, and is the library's compact text of the value, bad UTF-8
// replaced; a long one's capacity shows that it never grew by doubling.
TEST(JsonLimits, ReplyTextIsTheCompactTextMadeAtItsSize) {
  json records = json::array();
  for (int i = 0; i < 20000; ++i)
    records.push_back({{"id", "bm_" + std::to_string(i)}, {"text", "Grace \"amazing\"\n\t\u00e9"}, {"order", i}, {"on", i % 2 == 0}});
  const json cases[] = {
      json(nullptr), json(3.25), json("a\xff b"), json::array(), json::object(),
      json{{"bad", std::string("a\xff\xfe")}, {"nested", {{"deep", json::array({1, "x", nullptr})}}}},
      json{{"bookmarks", records}},
  };
  for (const auto& value : cases) {
    // Dumping with replacement is needed for the trace too, since the default dump throws on the
    // cases that hold bad UTF-8.
    SCOPED_TRACE(value.dump(-1, ' ', false, json::error_handler_t::replace).substr(0, 60));
    const std::string text = json_text(value);
    EXPECT_EQ(text, value.dump(-1, ' ', false, json::error_handler_t::replace));
    // Limited to long text because a short string may report more capacity than size from the
    // buffer inside the string object.
    if (text.size() > 4096) EXPECT_EQ(text.capacity(), text.size());
  }
}

TEST(Percent, DecodesWhatItEncodes) {
  // Hex digits count in either case: %4a and %4A are both J. An escape that is cut short or not
  // hex stays as it is, so decoding never fails.
  const std::pair<std::string, std::string> cases[] = {
      {"%2Fhome%2Fa%20b.png", "/home/a b.png"}, {"%41%4a%4A", "AJJ"}, {"%", "%"}, {"%4", "%4"}, {"%zz", "%zz"},
      {"a+b", "a+b"},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
  EXPECT_EQ(percent_decode("a+b", true), "a b");
  // Covers all 256 byte values, the zero byte included, so the round trip must depend neither on
  // the text's encoding nor on a terminator.
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(percent_decode(percent_encode(all)), all);
  EXPECT_EQ(percent_encode("a-b_c.d~e/f"), "a-b_c.d~e%2Ff");
}

TEST(UrlPolicy, OnlyWebMailAndPhoneAddressesOpen) {
  for (const char* ok : {"https://example.org/", "HTTP://example.org", "mailto:a@b.c", "tel:+4912345"})
    EXPECT_TRUE(check_openable_url(ok)) << ok;
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "/etc/passwd", "smb://x/y", "", ":x",
                          " https://example.org"}) {
    // Nothing is trimmed or repaired: an address with a leading space is refused, as are an empty
    // scheme (:x) and an empty address. HTTP in capitals passes, unlike in the window permission
    // check for the opener, which compares with case.
    auto r = check_openable_url(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), std::string("Refused to open \"") + bad + "\": only http, https, mailto and tel addresses are opened.");
  }
  // A web address needs the two slashes as well as the scheme, and mailto, though it may be
  // opened, does not count as one.
  EXPECT_TRUE(is_web_url("https://example.org/x"));
  EXPECT_FALSE(is_web_url("https:example.org"));
  EXPECT_FALSE(is_web_url("mailto:a@b.c"));
}

}  // namespace
