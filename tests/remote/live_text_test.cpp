// The console's live state read from its text (push_live_text) against the same state built and
// pushed as a value (push_live_state): the phones' record must come out byte for byte the same,
// whether a phone is paired when the state comes or pairs afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_limits.hpp"
#include "remote/relays.hpp"
#include "remote/state.hpp"

using namespace kivo;
using namespace kivo::remote;

namespace {

// A picture the phones get as an image route, and a data URL they get as null.
const std::string kPicture = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// Live states as the console's text may carry them; each differs from the one before it.
std::vector<std::string> live_states() {
  return {
      // The bare state, as the projection relay hands it on.
      R"({"liveItem":"song-1","liveTab":"songs","liveSlide":3,"isProjecting":true,"isBlackout":false,"isClear":false,)"
      R"("liveOverrideText":"","resolvedContent":{"type":"song","title":"Amazing Grace","slides":[{"id":"s0","text":"a"}]},)"
      R"("backgroundImage":"kivo-file://localhost/bg.jpg","projectorStyle":{"fontSize":64}})",
      // The envelope form, with white space everywhere and members in any order.
      " {\n \"payload\" : { \"liveTab\" : \"bible\" ,\t\"liveSlide\" : 0 , \"resolvedContent\" : { \"z\" : 1 , \"a\" : [ 1 , 2 ] } } ,"
      " \"type\" : \"SYNC\" } ",
      // Odd numbers: exponents, minus zero, past int64, tiny and huge doubles, trailing zeros.
      R"({"type":"CMD","payload":{"liveSlide":1e2,"resolvedContent":{"n":[-0,0.10,1.5e-7,12345678901234567890,)"
      R"(-9223372036854775808,1E+300,2.50,1.0,-1e-320]}}})",
      // Escapes and unicode, written escaped and raw, in values and in nested names.
      R"({"liveItem":"\u00e9\ud83d\ude00\/\"\\\n\t\u0001\u2028","liveOverrideText":")"
      "\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x98\x80 \xE2\x80\xAE"  // raw UTF-8, a bidi override last
      R"(","resolvedContent":)"
      R"({"t\u00e9xt":"a\u0000b","é":"x"}})",
      // Nested deep, names given twice (the last counts), a null, an empty object and list.
      R"({"resolvedContent":{"a":{"b":{"c":[[[{"d":null}]]],"b":{}}},"a":{"kept":[[],{}]}},"liveItem":"x","liveItem":"y2"})",
      // Missing keys: only what is given changes.
      R"({"liveTab":"media"})",
      // Values the phone rows refuse or rewrite: a picture becomes a route, other data URLs null,
      // a page media address the local-media route, and content that is no object.
      "{\"resolvedContent\":{\"type\":\"image\",\"image\":\"" + kPicture +
          "\",\"slideHtml\":\"data:text/html,<b>x</b>\",\"mediaUrl\":\"kivo-file://localhost/home/op/v.mp4\","
          "\"deep\":[\"data:audio/mp3;base64,AAAA\"]},\"liveItem\":{\"not\":\"text\"}}",
      R"({"resolvedContent":"just text","isPlaying":true})",
      // The play state nested in the media status, and a top-level one that is no boolean.
      R"({"isPlaying":"yes","mediaStatus":{"isPlaying":false,"position":12.5}})",
      R"({"mediaStatus":{"isPlaying":true},"selectedBibleVersion":"KJV","isVoiceEnabled":true,"queueItemId":null})",
      // An envelope whose type is written with escapes, and one whose payload is no object.
      R"({"type":"\u0053YNC","payload":{"liveSlide":42}})",
      R"({"type":"SYNC","payload":[1,2,3]})",
      // Not the envelope: a type that is no SYNC keeps the object itself as the state.
      R"({"type":"OTHER","payload":{"liveSlide":7},"liveSlide":8})",
  };
}

struct Relay {
  RemoteServerState state;
  std::int64_t now = 1000;
  explicit Relay(bool paired) {
    state.now_ms = [this] { return now; };
    if (paired) state.set_device("phone-1", "Phone");
  }
};

std::string record_text(const json& record) { return record.dump(); }

}  // namespace

TEST(RemoteLiveText, EachStateGivesThePhonesTheRecordItsBuiltValueGives) {
  for (const std::string& text : live_states()) {
    SCOPED_TRACE(text);
    Relay built(false), owed(false), paired(true);
    push_live_state(built.state, json::parse(text));
    ASSERT_TRUE(push_live_text(owed.state, text).has_value());
    ASSERT_TRUE(push_live_text(paired.state, text).has_value());
    const std::string expected = record_text(built.state.phone_state());
    EXPECT_EQ(record_text(paired.state.phone_state()), expected);
    EXPECT_EQ(record_text(*phones_record(owed.state)), expected);
  }
}

TEST(RemoteLiveText, ASequenceOfStatesEndsAsTheBuiltOneWhenAPhoneComesLate) {
  Relay built(false), owed(false), paired(true), settled(false);
  std::vector<Relay*> all = {&built, &owed, &paired, &settled};
  auto publish = [&](const std::string& text) {
    for (Relay* r : all) r->now += 250;
    push_live_state(built.state, json::parse(text));
    EXPECT_FALSE(push_live_text(paired.state, text).value_or(true));  // no socket server: nothing is sent
    push_live_text(owed.state, text);
    push_live_text(settled.state, text);
    const std::string expected = record_text(built.state.phone_state());
    EXPECT_EQ(record_text(paired.state.phone_state()), expected);
    EXPECT_EQ(record_text(*phones_record(settled.state)), expected);  // a phone pairing after each
  };
  for (const std::string& text : live_states()) {
    SCOPED_TRACE(text);
    publish(text);
  }
  EXPECT_EQ(record_text(*phones_record(owed.state)), record_text(built.state.phone_state()));

  // The first state again is a new record; the same written another way is none, for anyone.
  const std::string first = live_states().front();
  publish(first);
  const json again = built.state.phone_state();
  EXPECT_EQ(again["timestamp"], built.now);
  std::string spaced;
  for (char c : first) spaced += c == ',' ? std::string(" ,\n ") : std::string(1, c);
  publish(spaced);
  EXPECT_EQ(built.state.phone_state(), again);
  // A later change is, and a phone that comes only now gets the same as the others.
  publish(R"({"liveSlide":9})");
  EXPECT_EQ(built.state.phone_state()["timestamp"], built.now);
  EXPECT_EQ(record_text(*phones_record(owed.state)), record_text(built.state.phone_state()));
}

TEST(RemoteLiveText, TextsTheReaderDoesNotTakeAreLeftToTheBuiltPath) {
  // Names written with escapes are only the same names once built; other values are built whole.
  for (const char* text : {R"({"live\u0054ab":"songs"})", R"({"type":"SYNC","payload":{"is\u0050rojecting":true}})",
                           R"({"mediaStatus":{"is\u0050laying":true}})", R"("{\"liveTab\":\"songs\"}")", "[1,2]",
                           "12"}) {
    SCOPED_TRACE(text);
    Relay owed(false);
    EXPECT_FALSE(push_live_text(owed.state, text).has_value());
  }
}

TEST(RemoteLiveText, PublicationsWithNoPhoneBuildNoRecordUntilOneComes) {
  Relay owed(false);
  const std::string before = record_text(owed.state.phone_state());
  push_live_text(owed.state, "{\"liveTab\":\"songs\",\"resolvedContent\":{\"image\":\"" + kPicture + "\"}}");
  // Nothing was made or stored for phones: the record and the picture store are as they were.
  EXPECT_EQ(record_text(owed.state.phone_state()), before);
  EXPECT_EQ(owed.state.live_image_count(), 0u);
  const json record = *phones_record(owed.state);
  EXPECT_EQ(record["liveTab"], "songs");
  EXPECT_EQ(record["timestamp"], 1000);
  EXPECT_EQ(owed.state.live_image_count(), 1u);
  // Made once: asking again finds it made.
  owed.now += 100;
  EXPECT_EQ(record_text(*phones_record(owed.state)), record_text(record));
}
