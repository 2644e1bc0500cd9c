// The projection relays: which value goes, to which windows, how many copies,
// and when a full state is handed to the phone server.
#include <gtest/gtest.h>

#include "output_fixture.hpp"

using namespace kivo;

namespace {

using Heard = std::vector<std::string>;  // "target event payload"

// Flattens what the recorder heard to one text per message, in the order sent, so a case checks
// target, event, payload and order with a single comparison. An event without a value shows as
// "null".
Heard heard(const test::OutputFixture& f) {
  Heard out;
  for (auto& h : f.pages.heard()) out.push_back(h.target + " " + h.event + " " + h.payload.dump());
  return out;
}

// A full state. The phones get the inner payload, {"live":1}, without the envelope or the gsc
// beside it, while the relay passes the whole message on unchanged.
const json kSync = json::parse(R"({"type":"CMD","data":{"type":"SYNC","action":"DISPLAY","payload":{"live":1},"gsc":4}})");

}  // namespace

// Each message is relayed as given, and may then be handed off as "broadcast-state". The hand-off
// needs an object under data whose type is exactly "SYNC" and which has a payload key. A target of
// "*-main" is every page but the calling one, which is "main" here; "*" includes the caller.
TEST(Relays, ValuesTargetsAndTheFullStateHandOff) {
  const json obj = {{"a", 1}};
  // The messages from here to data_text each miss one condition of the hand-off: the case of the
  // type, the type itself, the payload key, and data being an object. null_payload meets them all,
  // since a key holding null is still present, so a null is handed off.
  const json lower = json::parse(R"({"type":"CMD","data":{"type":"sync","payload":{"live":1}}})");
  const json bible = json::parse(R"({"type":"CMD","data":{"type":"BIBLE","payload":{"v":1}}})");
  const json no_payload = json::parse(R"({"type":"CMD","data":{"type":"SYNC"}})");
  const json data_text = json::parse(R"({"type":"CMD","data":"SYNC"})");
  const json null_payload = json::parse(R"({"type":"CMD","data":{"type":"SYNC","payload":null}})");
  const json key = json::parse(R"({"type":"CMD","action":"REMOTE_NEXT"})");
  const struct {
    const char* what;
    std::vector<const char*> open;  // output types open
    const char* command;
    json args;
    // Holds the messages in the order they must be sent: the relay comes before the hand-off, and
    // initial data sends the state before the response.
    Heard want;
  } cases[] = {
      {"nothing given: null, no hand-off", {"main", "stage"}, "sync_projection_data", json::object(),
       {"*-main sync_projection_data null"}},
      {"the message under payload", {"main"}, "sync_projection_data", {{"payload", obj}},
       {"*-main sync_projection_data " + obj.dump()}},
      {"a key request", {}, "sync_projection_data", {{"data", key}}, {"*-main sync_projection_data " + key.dump()}},
      {"a full state goes to the phones too", {"lowerthird"}, "sync_projection_data", {{"data", kSync}},
       {"*-main sync_projection_data " + kSync.dump(), R"(* broadcast-state {"live":1})"}},
      {"lower-case type: relayed only", {}, "sync_projection_data", {{"data", lower}}, {"*-main sync_projection_data " + lower.dump()}},
      {"no inner payload: relayed only", {}, "sync_projection_data", {{"data", no_payload}},
       {"*-main sync_projection_data " + no_payload.dump()}},
      {"inner data a text: relayed only", {}, "sync_projection_data", {{"data", data_text}},
       {"*-main sync_projection_data " + data_text.dump()}},
      {"a null inner payload is handed off", {}, "sync_projection_data", {{"data", null_payload}},
       {"*-main sync_projection_data " + null_payload.dump(), "* broadcast-state null"}},
      {"Bible data with no output open reaches nobody", {}, "sync_bible_data", {{"data", bible}}, {}},
      {"Bible data reaches the one open output once", {"stage"}, "sync_bible_data", {{"data", bible}},
       {"projection-stage sync_bible_data " + bible.dump()}},
      {"a full state through the Bible relay is handed off, outputs or not", {}, "sync_bible_data", {{"data", kSync}},
       {R"(* broadcast-state {"live":1})"}},
      {"initial data goes to the outputs, state first", {"main", "stage"}, "sync_initial_data_response", {{"data", obj}},
       {"projection-main,projection-stage sync_projection_data " + obj.dump(),
        "projection-main,projection-stage sync_initial_data_response " + obj.dump()}},
      {"an initial-data request from a starting output goes to every page", {"main"}, "sync_request_initial_data",
       json::object(), {"* sync_request_initial_data null"}},
      {"a phone's next request carries its text", {}, "sync_request_initial_data", {{"payload", "next"}},
       {R"(* sync_request_initial_data "next")"}},
      {"media status goes to every page", {"main"}, "projection_media_status",
       {{"data", {{"currentTime", 3.5}, {"duration", 10}, {"isPlaying", true}}}},
       {R"(* projection_media_status {"currentTime":3.5,"duration":10,"isPlaying":true})"}},
      {"game state goes to the outputs only", {"main", "lowerthird"}, "sync_game_state", {{"data", obj}},
       {"projection-main,projection-lowerthird sync_game_state " + obj.dump()}},
  };
  // Each case has its own fixture, so neither open windows nor heard messages carry over to the
  // next.
  for (auto& c : cases) {
    test::OutputFixture f;
    f.host.add("main");
    // The open outputs matter to the commands that address outputs by label, such as
    // sync_bible_data, which sends nothing when none is open. sync_projection_data goes to
    // "*-main" with or without them.
    for (auto t : c.open) f.host.add(std::string("projection-") + t);
    // The reply is null in every case, including the one where the message reached nobody.
    ASSERT_EQ(f.invoke(c.command, c.args), json(nullptr)) << c.what;
    EXPECT_EQ(heard(f), c.want) << c.what;
  }
  // One message, once: the same message under both keys is refused and relays nothing.
  test::OutputFixture f;
  f.host.add("projection-main");
  // payload is a second name for data, which is why the error calls it a duplicate of `data`
  // although the two keys differ.
  EXPECT_EQ(f.invoke("sync_projection_data", {{"data", kSync}, {"payload", kSync}}).error(),
            "invalid args `data` for command `sync_projection_data`: duplicate field `data`");
  // The arguments are refused before anything is sent, so neither the relay nor the hand-off of
  // kSync happens.
  EXPECT_TRUE(heard(f).empty());
}

// Unlike sync_projection_data, these two commands do not take the value under payload, and leaving
// data out is an error, not a null.
TEST(Relays, RequiredData) {
  test::OutputFixture f;
  for (auto cmd : {"sync_initial_data_response", "sync_game_state"}) {
    auto r = f.invoke(cmd, {{"payload", 1}});
    // Stops here if the call succeeded, because the next check reads the error of the result.
    ASSERT_FALSE(r) << cmd;
    EXPECT_EQ(r.error(), std::string("invalid args `data` for command `") + cmd + "`: command " + cmd +
                             " missing required key data");
  }
  EXPECT_TRUE(heard(f).empty());
  // A null is a value there.
  f.host.add("projection-main");
  // The requirement is on the key, not the value: data set to null passes the check and is relayed
  // as null.
  ASSERT_EQ(f.invoke("sync_game_state", {{"data", nullptr}}), json(nullptr));
  EXPECT_EQ(heard(f), Heard{"projection-main sync_game_state null"});
}

// How many copies each page hears of one console message, with all three
// outputs open (the numbers the output pages rely on): one, and none of its
// own messages for the console.
TEST(Relays, CopiesPerWindow) {
  // Counts what a given page hears, not what was sent: one message to "*-main" is a single send
  // but one copy for each output page.
  test::OutputFixture f;
  f.host.add("main");
  for (auto t : {"main", "stage", "lowerthird"}) f.host.add(std::string("projection-") + t);
  ASSERT_EQ(f.invoke("sync_projection_data", {{"data", kSync}}), json(nullptr));
  // The value 1 is not a full state, so the single "broadcast-state" expected below comes from
  // kSync alone.
  ASSERT_EQ(f.invoke("sync_bible_data", {{"data", 1}}), json(nullptr));
  ASSERT_EQ(f.invoke("sync_request_initial_data"), json(nullptr));
  // The console is the caller of all three commands. It has no copy of the projection message,
  // which leaves out its sender, nor of the Bible data, which names the outputs. It hears its own
  // initial-data request because that goes to "*".
  const struct {
    const char* event;
    int console, each_output;
  } want[] = {
      {"sync_projection_data", 0, 1},  {"sync_bible_data", 0, 1}, {"sync_request_initial_data", 1, 1},
      {"broadcast-state", 1, 1},
  };
  for (auto& w : want) {
    EXPECT_EQ(f.pages.copies("main", w.event), w.console) << w.event;
    for (auto out : {"projection-main", "projection-stage", "projection-lowerthird"})
      EXPECT_EQ(f.pages.copies(out, w.event), w.each_output) << w.event << " " << out;
  }
  // An output's own request reaches the console once, and not the output that sent it.
  ASSERT_EQ(f.invoke("sync_projection_data", {{"data", {{"type", "CMD"}, {"action", "REMOTE_NEXT"}}}}, "projection-main"), json(nullptr));
  // The console had none of these before, as the sender of the first one, so this copy is the
  // output's request.
  EXPECT_EQ(f.pages.copies("main", "sync_projection_data"), 1);
  // This one copy is the console's earlier message. A count of 2 would mean that the output's own
  // request came back to it.
  EXPECT_EQ(f.pages.copies("projection-main", "sync_projection_data"), 1);
}
