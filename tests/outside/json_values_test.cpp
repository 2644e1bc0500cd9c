// What a JSON text's values take once built, counted from the text before
// anything is built, and the limits that count serves: a text may build only
// a bounded multiple of itself, and a page's call only what its command's
// arguments need.
#include <gtest/gtest.h>
#include <malloc.h>

#include <fstream>
#include <string>

#include "app/commands.hpp"
#include "bridge/page_bridge.hpp"
#include "core/arg_rules.hpp"
#include "core/base64.hpp"
#include "core/json_limits.hpp"
#include "core/wire.hpp"
#include "platform/library_paths.hpp"
#include "support/read_file.hpp"
#include "support/test_app.hpp"

namespace kivo::test {
namespace {

std::size_t heap_in_use() {
  const auto m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

std::string list_of(std::string_view unit, std::size_t n) {
  std::string s = "[";
  s.reserve(n * (unit.size() + 1) + 2);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ',';
    s += unit;
  }
  return s + "]";
}

// Records as the pages send them.
const std::string kVerse =
    R"({"id":"MYV:John:3:16","version":"MYV","book":"John","chapter":3,"verse":16,"text":"For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not perish, but have everlasting life.","translation":"MYV"})";
const std::string kMediaItem =
    R"({"id":"m-1700000000000-abc","name":"Sunrise.jpg","type":"image","url":"file:///home/u/Documents/Kivo/Library/Media/images/Sunrise.jpg","size":1234567,"createdAt":1700000000000,"thumbnail":null,"duration":0})";
const std::string kSlideElement =
    R"({"x":10,"y":20,"w":300,"h":50,"rot":0,"type":"text","text":"Hello","fontSize":48,"bold":true,"color":"#ffffff"})";

TEST(JsonValues, TheCountIsNeverBelowWhatTheParserBuilds) {
  std::string members = "{";
  for (int i = 0; i < 100000; ++i) members += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  members += "}";
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"small numbers", list_of("0", 400000)},
      {"empty objects", list_of("{}", 200000)},
      {"empty lists", list_of("[]", 200000)},
      {"empty texts", list_of("\"\"", 200000)},
      {"long texts", list_of("\"" + std::string(100, 't') + "\"", 20000)},
      {"long names", list_of("{\"" + std::string(40, 'k') + "\":\"a\\u00e9\\n\"}", 20000)},
      {"members", members},
      {"verses", list_of(kVerse, 20000)},
      {"media items", list_of(kMediaItem, 20000)},
      {"slide elements", list_of(kSlideElement, 20000)},
      {"nested", "{\"a\":[[1,2,{\"b\":[true,false,null,-1.5e3]}],\"x\"],\"c\":{}}"},
  };
  for (const auto& [what, text] : texts) {
    SCOPED_TRACE(what);
    const JsonCount count = json_count(text);
    const std::size_t before = heap_in_use();
    json v = json::parse(text);
    const std::size_t real = heap_in_use() - before;
    EXPECT_GE(count.built, real);
    EXPECT_LE(count.built, 3 * real + 4096) << "a count far above the truth would refuse good texts";
    EXPECT_EQ(json_built_size(v), count.built) << "the text and the value are counted alike";
  }
  EXPECT_EQ(json_count("[0,1,{\"a\":\"b\"}]").values, 5u);
  EXPECT_TRUE(json_count(std::string(300, '[')).too_deep);
}

TEST(JsonValues, ATextBuildsABoundedMultipleOfItself) {
  // The pages' densest records fit; texts of nothing but tiny values do not.
  for (const auto& unit : {kVerse, kMediaItem, kSlideElement}) {
    const std::string text = list_of(unit, 50000);
    EXPECT_EQ(json_over_limits(text), std::nullopt) << unit;
  }
  const std::string zeros = list_of("0", 10u << 20);
  auto refused = parse_json_bounded(zeros);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The JSON text holds 10485761 values, which would take 321 MiB in memory (at most 240 MiB for this text).");
  EXPECT_FALSE(parse_json_bounded(list_of("{}", 1u << 20)));
  // A short text may always build a little.
  EXPECT_TRUE(parse_json_bounded(list_of("{}", 1000)));
  // A reader's own cap.
  EXPECT_EQ(parse_json_bounded("[0,0,0]", JsonLimits{8, 100, 64}).error(),
            "The JSON text holds 4 values, which would take 176 bytes in memory (at most 64 bytes for this text).");
  EXPECT_EQ(json_top_level_text(R"({"id":3,"args":{"cmd":"inner"},"cmd" : "logger_log"})", "cmd"), "logger_log");
  EXPECT_EQ(json_top_level_text(R"({"cmd":"a\"b"})", "cmd"), std::nullopt);
  EXPECT_EQ(json_top_level_text(R"({"cmd":5})", "cmd"), std::nullopt);
  EXPECT_EQ(json_top_level_text(R"(["cmd","x"])", "cmd"), std::nullopt);
}

// A long text is checked where it lies, not by the parser: the check takes and refuses exactly what
// the parser does.
TEST(JsonValues, TheGrammarCheckOfALongTextIsTheParsers) {
  const std::string body(100000, 'w');
  const std::vector<std::pair<std::string, bool>> texts = {
      {"\"" + body + "\"", true},
      {"{\"a\":[1,\"" + body + "\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"],\"b\":\"" + body + "\"}", true},
      {"[\"" + body + "\xC3\xA9\"]", true},
      {"\"" + body + "\x01\"", false},
      {"\"" + body + "\\x\"", false},
      {"\"" + body + "\\u12\"", false},
      {"\"" + body + "\\ud83d\"", false},
      {"\"" + body + "\\ude00\"", false},
      {"\"" + body + "\xC3\"", false},
      {"\"" + body + "\xFF\"", false},
      {"\"" + body, false},
      {"\"" + body + "\" x", false},
      {"{\"" + body + "\"}", false},
      {"[\"" + body + "\",]", false},
  };
  for (const auto& [text, ok] : texts) {
    SCOPED_TRACE(text.substr(text.size() > 40 ? text.size() - 40 : 0));
    EXPECT_EQ(json_syntax_ok(text), ok);
    EXPECT_EQ(json::accept(text), ok) << "the parser's own answer";
  }
}

// A page that keeps the event texts it is handed.
struct Page final : bridge::PageLink {
  std::vector<std::string> heard;
  void deliver(const std::shared_ptr<const std::string>& text) override { heard.push_back(*text); }
};

// The real command table behind the page bridge on a test app's window thread.
struct Pages {
  TestApp t;
  std::unique_ptr<bridge::Bridge> b = t.main().call([&] {
    register_all_commands(t.dispatcher());
    return std::make_unique<bridge::Bridge>(t.app());
  });
  bridge::Bridge::PageId main = t.main().call([&] { return b->open_page("main", std::make_shared<Page>()); });
  ~Pages() {
    t.main().call([&] { b.reset(); });
  }
  json send(const std::string& text) { return send_from(main, text); }
  json send_from(bridge::Bridge::PageId page, const std::string& text) { return json::parse(answer_text(page, text)); }
  // The answer as the page is handed it.
  std::string answer_text(bridge::Bridge::PageId page, const std::string& text) {
    std::promise<std::string> got;
    t.main().post([&] {
      b->receive(page, text, context::PageOrigin::app, [&got](std::string answer) { got.set_value(std::move(answer)); });
    });
    return got.get_future().get();
  }
};

std::string call(std::string_view command, std::string_view args) {
  return "{\"id\":1,\"op\":\"invoke\",\"cmd\":\"" + std::string(command) + "\",\"args\":" + std::string(args) + "}";
}

TEST(PageMessages, ACallBuildsNoMoreThanItsCommandsArgumentsNeed) {
  Pages p;
  const std::string filler = list_of("0", 1u << 20);  // 2 MiB of text, 32 MiB once built
  const std::vector<std::pair<const char*, std::string>> hostile = {
      {"logger_log", R"({"level":"info","message":"m","data":)" + filler + "}"},
      {"kivo_ai_fetch", R"({"url":"https://x","method":"POST","body":"{}","headers":)" + filler + "}"},
      {"media_save_backup", R"({"mediaItems":)" + filler + "}"},
      {"sync_projection_data", R"({"data":)" + filler + "}"},
      {"sync_projection_data", R"({"payload":)" + filler + "}"},
      {"bookmarks_save_backup", R"({"bookmarks":)" + filler + "}"},
      {"sync_game_state", R"({"data":)" + filler + "}"},
  };
  for (const auto& [command, args] : hostile) {
    SCOPED_TRACE(command);
    const json reply = p.send(call(command, args));
    EXPECT_FALSE(reply.at("ok").get<bool>());
    const std::string error = reply.at("error");
    EXPECT_TRUE(error.starts_with("The host refused a message: The JSON text holds ")) << error;
    EXPECT_NE(error.find(" values, which would take 33 MiB in memory (at most "), std::string::npos) << error;
  }
  // Within the message's bound but past the argument's own cap: refused before the body.
  const json over = p.send(call("logger_log", R"({"level":"info","message":"m","data":)" + list_of("0", 8500) + "}"));
  EXPECT_EQ(over.at("error"), "invalid args `data` for command `logger_log`: invalid value: a value that takes 272080 bytes in "
                              "memory, expected at most 256 KiB");
  const json long_line = p.send(call("logger_log", R"({"level":"info","message":")" + std::string(70000, 'm') + "\"}"));
  EXPECT_EQ(long_line.at("error"),
            "invalid args `message` for command `logger_log`: invalid value: a text of 70000 bytes, expected at most 64 KiB");
  EXPECT_TRUE(p.send(call("logger_log", R"({"level":"info","message":"[Test] fine","data":{"a":[1,2,3]}})")).at("ok").get<bool>());

  // A Bible's verses stay text and are read one verse at a time: a list of tiny values fails on its
  // first element, and one element holds only what a verse may.
  const std::string head = R"({"id":"P","name":"P","filename":"P.json","timestamp":1,"bookCount":1,"verses":)";
  EXPECT_EQ(p.send(call("bible_import_verses", head + filler + "}")).at("error"),
            "invalid args `verses` for command `bible_import_verses`: invalid type: integer `0`, expected struct "
            "BibleVerseInput");
  EXPECT_EQ(p.send(call("bible_import_verses", head + R"([{"book":"John","notes":)" + filler + "}]}")).at("error"),
            "invalid args `verses` for command `bible_import_verses`: Element 1 of the list holds more than 4096 values.");

  // A whole Bible as the pages send it, and a long media list, are within their commands' bounds.
  const std::string bible =
      R"({"id":"MYV","name":"MYV","filename":"MYV.json","timestamp":1,"bookCount":66,"verses":)" + list_of(kVerse, 31102) + "}";
  auto read = p.t.dispatcher().read_call("bible_import_verses", bible, false);
  ASSERT_TRUE(read) << read.error();
  ASSERT_NE(read->texts.find("verses"), nullptr);
  EXPECT_EQ(read->texts.find("verses")->size(), bible.size() - bible.find('[') - 1);
  const std::string media = R"({"mediaItems":)" + list_of(kMediaItem, 20000) + "}";
  EXPECT_EQ(json_over_limits(media, p.t.dispatcher().message_limits("media_save_backup", media.size())), std::nullopt);
}

// A value a command only stores or relays is never built: the bookmark list is written as it came,
// re-indented, and the console's live state goes to the other pages, and its inner state to the
// phones' listeners, as the text the console wrote. The door stays a built value's.
TEST(PageMessages, AStoredOrRelayedValueGoesOnAsTheTextItCameAs) {
  Pages p;
  const std::string marks = R"( [ {"title":"A \"q\" \u00e9","id":"1","slide":3,"order":0.5,"tags":[ ],"meta":{}} ,)"
                            R"({"zeta":null,"alpha":"\u0001\n","n":[1,{"k":[2]}]}] )";
  std::filesystem::create_directories(platform::library_paths(p.t.app()).library);
  ASSERT_EQ(p.send(call("bookmarks_save_backup", R"({"bookmarks":)" + marks + "}")).at("value"), true);
  EXPECT_EQ(read_file(platform::library_paths(p.t.app()).bookmarks_json),
            "[\n"
            "  {\n"
            "    \"title\": \"A \\\"q\\\" \\u00e9\",\n"
            "    \"id\": \"1\",\n"
            "    \"slide\": 3,\n"
            "    \"order\": 0.5,\n"
            "    \"tags\": [],\n"
            "    \"meta\": {}\n"
            "  },\n"
            "  {\n"
            "    \"zeta\": null,\n"
            "    \"alpha\": \"\\u0001\\n\",\n"
            "    \"n\": [\n"
            "      1,\n"
            "      {\n"
            "        \"k\": [\n"
            "          2\n"
            "        ]\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "]");
  EXPECT_EQ(p.send(call("bookmarks_load_backup", "{}")).at("value"), json::parse(marks));

  auto output = std::make_shared<Page>();
  const auto stage = p.t.main().call([&] { return p.b->open_page("projection-stage", output); });
  for (const char* event : {"sync_projection_data", "broadcast-state"})
    ASSERT_TRUE(p.send_from(stage, std::string(R"({"id":2,"op":"listen","event":")") + event + "\"}").at("ok").get<bool>());
  auto heard = [&] { return p.t.main().call([&] { return std::exchange(output->heard, {}); }); };
  const std::string state = R"({"type":"CMD","data":{"payload":{"z":1, "a":"\u00e9"},"type":"SYNC"}})";
  ASSERT_TRUE(p.send(call("sync_projection_data", R"({"data":)" + state + "}")).at("ok").get<bool>());
  EXPECT_EQ(heard(), (std::vector<std::string>{
                         R"({"event":"sync_projection_data","payload":)" + state + R"(,"t":"event"})",
                         R"({"event":"broadcast-state","payload":{"z":1, "a":"\u00e9"},"t":"event"})"}));
  // Under its other key, and not a full state: relayed only.
  ASSERT_TRUE(p.send(call("sync_projection_data", R"({"payload":{"type":"CMD","data":{"type":"sync","payload":1}}})")).at("ok").get<bool>());
  EXPECT_EQ(heard(), (std::vector<std::string>{
                         R"({"event":"sync_projection_data","payload":{"type":"CMD","data":{"type":"sync","payload":1}},"t":"event"})"}));
  // Both keys at once, or past the state's cap: refused as a built value is, and nothing relayed.
  EXPECT_EQ(p.send(call("sync_projection_data", R"({"data":1,"payload":2})")).at("error"),
            "invalid args `data` for command `sync_projection_data`: duplicate field `data`");
  const std::string over =
      p.send(call("sync_projection_data", R"({"data":")" + std::string(33u << 20, 'x') + "\"}")).at("error");
  EXPECT_TRUE(over.starts_with("invalid args `data` for command `sync_projection_data`: invalid value: a value that takes "))
      << over;
  EXPECT_TRUE(over.ends_with(" bytes in memory, expected at most 32 MiB")) << over;
  EXPECT_TRUE(heard().empty());
}

// A text or bytes argument kept as text is read straight from the message: the one string (its
// escapes undone) or the one buffer (its base64 decoded) is all that is made of it. Its checks and
// their words are a built value's.
TEST(PageMessages, ATypedTextOrBytesIsReadStraightFromTheMessage) {
  // The reader undoes every escape JSON has, and refuses what is no string.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("q\"b\\s\/f\bf\fn\nr\rt\t")", "q\"b\\s/f\bf\fn\nr\rt\t"},
      {R"("\u00e9\u20AC\ud83d\ude00 \u0000!")", std::string("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \0!", 12)},
      {"\"\xC3\xA9 as written\"", "\xC3\xA9 as written"},
  };
  for (const auto& [literal, expected] : texts) {
    SCOPED_TRACE(literal);
    EXPECT_EQ(arg_rules::read_kept_text(literal, "body", "c"), expected);
  }
  EXPECT_EQ(arg_rules::read_kept_text("null", "body", "c"), std::nullopt);
  for (const char* bad : {"5", "[1]", R"({"a":1})", R"("\ud83d alone")", R"("\ude00")"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(arg_rules::read_kept_text(bad, "body", "c"), ArgError);
  }

  Pages p;
  std::filesystem::create_directories(platform::library_paths(p.t.app()).library);
  std::vector<std::uint8_t> bytes(300000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  const std::string b64 = base64_encode(bytes);
  ASSERT_NE(b64.find('/'), std::string::npos);
  const std::string slide = R"({"payload":{"filename":"kept.png","buffer":{"$bytes":")" + b64 + "\"}}}";
  // The message as read: the bytes are the message's own text, nothing of them in the tree.
  auto read = p.t.dispatcher().read_call("slide_save_file", slide, false);
  ASSERT_TRUE(read) << read.error();
  ASSERT_NE(read->texts.find("payload.buffer"), nullptr);
  EXPECT_EQ(read->texts.find("payload.buffer")->size(), b64.size() + 13);
  EXPECT_EQ(read->message, (json{{"payload", {{"filename", "kept.png"}}}}));
  const auto slides = platform::library_paths(p.t.app()).media / "slides";
  ASSERT_EQ(p.send(call("slide_save_file", slide)).at("value"), (slides / "kept.png").string());
  EXPECT_EQ(read_file(slides / "kept.png"), std::string(bytes.begin(), bytes.end()));
  // Slashes escaped, the record as a sequence of its fields, and a native caller's binary value.
  std::string escaped;
  for (char c : b64) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
  ASSERT_TRUE(p.send(call("slide_save_file", R"({"payload":{"filename":"esc.png","buffer":{"$bytes":")" + escaped + "\"}}}"))
                  .at("ok").get<bool>());
  ASSERT_TRUE(p.send(call("slide_save_file", R"({"payload":["seq.png",null,{"$bytes":")" + b64 + "\"}]}")).at("ok").get<bool>());
  ASSERT_TRUE(p.t.invoke("slide_save_file", {{"payload", {{"filename", "native.png"}, {"buffer", json::binary(bytes)}}}}));
  for (const char* name : {"esc.png", "seq.png", "native.png"})
    EXPECT_EQ(read_file(slides / name), std::string(bytes.begin(), bytes.end())) << name;

  // Refused with the words a built value gets, and nothing written.
  const std::string big_body(33u << 20, 'x');
  const std::vector<std::pair<std::string, std::string>> refused = {
      {call("slide_save_file", R"({"payload":{"filename":"r.png","buffer":"abc"}})"),
       "invalid args `payload` for command `slide_save_file`: invalid type: string \"abc\", expected bytes"},
      {call("slide_save_file", R"({"payload":{"filename":"r.png","buffer":[1,2]}})"),
       "invalid args `payload` for command `slide_save_file`: invalid type: sequence, expected bytes"},
      {call("slide_save_file", R"({"payload":{"filename":"r.png","buffer":{"$bytes":"!!!!"}}})"),
       "invalid args `payload` for command `slide_save_file`: invalid value: the bytes are not base64 text, expected bytes"},
      {call("slide_save_file", R"({"payload":{"filename":"r.png","buffer":{"$bytes":")" + b64 + R"(","x":1}}})"),
       "invalid args `payload` for command `slide_save_file`: invalid type: map, expected bytes"},
      {call("kivo_ai_fetch", R"({"url":"https://x","method":"POST","body":5})"),
       "invalid args `body` for command `kivo_ai_fetch`: invalid type: integer `5`, expected a string"},
      {call("kivo_ai_fetch", R"({"url":"https://x","method":"POST"})"),
       "invalid args `body` for command `kivo_ai_fetch`: command kivo_ai_fetch missing required key body"},
      {call("kivo_ai_fetch", R"({"url":"https://x","method":"POST","body":")" + big_body + "\"}"),
       "invalid args `body` for command `kivo_ai_fetch`: invalid value: a text of 34603008 bytes, expected at most 32 MiB"},
  };
  for (const auto& [message, error] : refused) {
    SCOPED_TRACE(error);
    EXPECT_EQ(p.send(message).at("error"), error);
  }
  EXPECT_FALSE(std::filesystem::exists(slides / "r.png"));
  // A chat request's text is kept too: the tree holds the rest.
  auto fetch = p.t.dispatcher().read_call("kivo_ai_fetch", R"({"url":"u","method":"POST","body":"{\"m\":1}"})", false);
  ASSERT_TRUE(fetch);
  ASSERT_NE(fetch->texts.find("body"), nullptr);
  EXPECT_EQ(*fetch->texts.find("body"), R"("{\"m\":1}")");
  EXPECT_FALSE(fetch->message.contains("body"));
}

// An index file's text goes to the page as the reply's value as it lies in the file (checked once,
// bounded, as it is read), never built; a caller in the core reads it as the value.
TEST(PageMessages, AnIndexFileGoesBackAsItsOwnText) {
  Pages p;
  const auto paths = platform::library_paths(p.t.app());
  std::filesystem::create_directories(paths.library);
  const std::string marks = "[ {\"title\" : \"A \\\"q\\\" \\u00e9\", \"n\":[1, 2.50]},\n  {\"z\":null} ]\n";
  {
    std::ofstream out(paths.bookmarks_json, std::ios::binary);
    out << "\xEF\xBB\xBF" << marks;
  }
  const std::string answer = p.answer_text(p.main, call("bookmarks_load_backup", "{}"));
  EXPECT_NE(answer.find(marks), std::string::npos) << answer;
  EXPECT_EQ(answer.find("\xEF\xBB\xBF"), std::string::npos) << "a byte order mark inside a message";
  EXPECT_EQ(json::parse(answer).at("value"), json::parse(marks));
  auto direct = p.t.main().call([&] {
    std::optional<Result<json>> r;
    p.t.dispatcher().dispatch("bookmarks_load_backup", json::object(), "main", [&](Result<json> v) { r = std::move(v); });
    return std::move(*r);
  });
  ASSERT_TRUE(direct);
  EXPECT_TRUE(direct->is_binary()) << "the reply was built";
  EXPECT_EQ(wire_value(*direct), json::parse(marks));
  EXPECT_EQ(*p.t.invoke("bookmarks_load_backup"), json::parse(marks));
  // Damaged: refused, as before.
  {
    std::ofstream out(paths.bookmarks_json, std::ios::binary);
    out << "[{\"cut";
  }
  EXPECT_FALSE(p.send(call("bookmarks_load_backup", "{}")).at("ok").get<bool>());
}

}  // namespace
}  // namespace kivo::test
