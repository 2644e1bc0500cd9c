#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/log.hpp"
#include "ndi/commands.hpp"
#include "ndi/state.hpp"
#include "ndi/fake_desktop.hpp"
#include "ndi/standin.hpp"
#include "output/outputs.hpp"
#include "support/test_app.hpp"

namespace kivo {
namespace {

using namespace std::chrono_literals;

// This process loads the good stand-in (the loader tests set their own variables).
const bool kRuntimeFolder = setenv("NDI_RUNTIME_DIR_V6", KIVO_NDI_STANDIN_DIR "/good", 1) == 0;

json output(std::string id, std::string name, bool enabled, std::string type, json resolution = "1920x1080") {
  json o = {{"id", id}, {"name", name}, {"enabled", enabled}, {"type", type}};
  if (!resolution.is_null() || resolution.is_null()) o["resolution"] = resolution;
  return o;
}

// Members are built in the order they are declared, so the sender count is taken before the app
// exists, and the fake desktop outlives the app that reads it.
class NdiSenders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kRuntimeFolder);
    t.dispatcher().add(ndi_commands());
    ndi::ndi_state(t.app())->windows = desk.factory();
    // Events arrive while the test thread sleeps in wait_for, so they come from another thread and
    // the list needs its lock.
    t.app().events().listen("ndi_output_status", [this](const json& p) {
      std::lock_guard lk(mu);
      statuses.push_back(p);
    });
  }
  // Stops the senders while the lock and list their listener uses still exist; both are destroyed
  // before the app.
  void TearDown() override { (void)t.invoke("ndi_stop_all"); }

  // The stand-in senders made since this test began.
  std::vector<test::StandinSender> senders() {
    // With 3 senders recorded before and 5 now, this gives the last 2. The min keeps the start
    // within the list if the record is shorter.
    auto all = test::standin_senders();
    return {all.begin() + std::min(all.size(), before), all.end()};
  }
  std::vector<json> status_events() {
    std::lock_guard lk(mu);
    return statuses;
  }
  template <class F>
  bool wait_for(F&& done, std::chrono::milliseconds limit = 5s) {
    // The condition is tested before the deadline, so one that comes true during the last sleep
    // still counts.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  std::size_t before = test::standin_senders().size();
  test::FakeDesktop desk;
  test::TestApp t;
  std::mutex mu;
  std::vector<json> statuses;
};

TEST_F(NdiSenders, AvailableWithTheStandIn) { EXPECT_EQ(t.invoke("ndi_available"), json(true)); }

TEST_F(NdiSenders, FramesFlowAtThirtyPerSecondWithSizeFormatAndAlpha) {
  desk.open("Kivo Projection", {1280, 720}, {10, 20, 30, 40});
  desk.open("Kivo Lower Third", {1280, 720}, {200, 100, 50, 77});
  json outs = json::array({output("a", "Main", true, "main", "640x480"), output("b", "LT", true, "lowerthird", "0x0"),
                           output("c", "Off", false, "stage")});
  ASSERT_EQ(t.invoke("ndi_start_all", {{"outputs", outs}, {"streamName", "Kivo Output"}}), json(nullptr));
  // Frames 0 to 30 are 30 intervals apart, one second at the full rate, which the pacing check
  // below needs. The disabled output must add no third sender.
  ASSERT_TRUE(wait_for([&] {
    auto s = senders();
    return s.size() == 2 && s[0].frames.size() >= 31 && s[1].frames.size() >= 31;
  }));
  auto s = senders();
  EXPECT_EQ(s[0].name, "Kivo Output (Main)");
  EXPECT_EQ(s[1].name, "Kivo Output (LT)");
  EXPECT_FALSE(s[0].clocked);
  const auto& m = s[0].frames.back();
  // The 1280x720 window is fitted inside 640x480 with its shape kept: the smaller of 640/1280 =
  // 0.5 and 480/720 = 0.67 applies, which gives 640x360.
  EXPECT_EQ(m.xres, 640);
  EXPECT_EQ(m.yres, 360);
  EXPECT_EQ(m.line_stride, 640 * 4);
  EXPECT_EQ(m.fourcc, ndi::kFourccBgra);
  EXPECT_EQ(m.frame_rate_n, 30);
  EXPECT_EQ(m.frame_rate_d, 1);
  EXPECT_EQ(m.frame_format, ndi::kFrameProgressive);
  EXPECT_EQ(m.timecode, ndi::kTimecodeSynthesize);
  // The window's RGBA 10, 20, 30, 40 goes out as BGRA, and the main output's alpha is forced to
  // opaque.
  EXPECT_EQ(std::vector<int>(m.first_pixel, m.first_pixel + 4), (std::vector<int>{30, 20, 10, 255}));
  EXPECT_EQ(m.alpha_min, 255);
  const auto& l = s[1].frames.back();  // "0x0": the window's own size, alpha kept
  EXPECT_EQ(l.xres, 1280);
  EXPECT_EQ(l.yres, 720);
  EXPECT_EQ(std::vector<int>(l.first_pixel, l.first_pixel + 4), (std::vector<int>{50, 100, 200, 77}));
  EXPECT_EQ(l.alpha_max, 77);
  // Pacing: the sender never runs ahead of 30 frames a second (how close it keeps to that rate on a
  // loaded machine is the benchmark's business).
  auto span = s[0].frames[30].mono_ns - s[0].frames[0].mono_ns;
  // Thirty intervals take 1,000,000,000 ns at the nominal rate; the bound allows a tenth less for
  // jitter.
  EXPECT_GT(span, 900'000'000);
}

TEST_F(NdiSenders, RestartTearsDownFirstAndStopEndsEverySender) {
  desk.open("Kivo Projection", {64, 36}, {1, 2, 3, 4});
  std::vector<std::string> lines;
  std::mutex lm;
  auto sink = log::add_sink([&](log::Level, std::string_view, std::string_view m) {
    std::lock_guard lk(lm);
    if (m.find("[NDI-OUT]") != std::string_view::npos) lines.emplace_back(m);
  });
  json one = json::array({output("a", "One", true, "main")});
  // A null streamName here and a missing one in the next start both fall back to "Kivo".
  ASSERT_EQ(t.invoke("ndi_start_all", {{"outputs", one}, {"streamName", nullptr}}), json(nullptr));
  json two = json::array({output("b", "Two", true, "main")});
  ASSERT_EQ(t.invoke("ndi_start_all", {{"outputs", two}}), json(nullptr));
  ASSERT_EQ(t.invoke("ndi_stop_all"), json(nullptr));
  log::remove_sink(sink);
  auto s = senders();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].name, "Kivo (One)");
  EXPECT_TRUE(s[0].destroyed);
  EXPECT_TRUE(s[1].destroyed);
  std::lock_guard lk(lm);
  // Gives the index of the first line that contains the text, or -1. A missing line would pass as
  // the smaller side of a comparison, so the first one is checked to exist; the later ones fail by
  // themselves, since -1 is not above it.
  auto at = [&](const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos) return int(i);
    return -1;
  };
  ASSERT_GE(at("Torn down sender: Kivo (One)"), 0);
  EXPECT_LT(at("Torn down sender: Kivo (One)"), at("Sender live: \"Kivo (Two)\""));
  EXPECT_LT(at("Sender live: \"Kivo (Two)\""), at("Torn down sender: Kivo (Two)"));
}

TEST_F(NdiSenders, ErrorsOfTheStart) {
  desk.open("Kivo Projection", {64, 36}, {1, 2, 3, 4});
  json keep = json::array({output("k", "Keep", true, "main")});
  ASSERT_EQ(t.invoke("ndi_start_all", {{"outputs", keep}, {"streamName", "S"}}), json(nullptr));
  struct Case {
    json args;
    std::string error;  // a prefix
  };
  // In turn: no outputs, none enabled, two that combine to one sender name, an entry without its
  // enabled field, and a streamName that is a number.
  const Case refused[] = {
      {{{"outputs", json::array()}}, "No NDI output is enabled. Switch on at least one output before starting the broadcast."},
      {{{"outputs", json::array({output("x", "X", false, "main")})}}, "No NDI output is enabled."},
      {{{"outputs", json::array({output("x", "Same", true, "main"), output("y", "Same", true, "stage")})}, {"streamName", "S"}},
       "Two NDI outputs would both be sent as \"S (Same)\". Give each output its own name."},
      {{{"outputs", json::array({json{{"id", "x"}, {"name", "N"}, {"type", "main"}}})}}, "invalid args `outputs`"},
      {{{"outputs", json::array({output("x", "N", true, "main")})}, {"streamName", 5}}, "invalid args `streamName`"},
  };
  for (const auto& c : refused) {
    auto r = t.invoke("ndi_start_all", c.args);
    ASSERT_FALSE(r.has_value()) << c.args.dump();
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
  }
  // Nothing was touched by the refused starts: the first sender still runs.
  auto s = senders();
  // The count and the live flag show that arguments are checked before the running sender is torn
  // down.
  ASSERT_EQ(s.size(), 1u);
  EXPECT_FALSE(s[0].destroyed);

  // One output the runtime refuses: the others run, the answer names it.
  json mixed = json::array({output("a", "Fine", true, "main"), output("b", "me", true, "main")});
  auto r = t.invoke("ndi_start_all", {{"outputs", mixed}, {"streamName", "refuse"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "These NDI outputs did not start: NDIlib_send_create failed for \"refuse (me)\"");
  s = senders();
  ASSERT_EQ(s.size(), 2u);  // the refused one never became a sender
  // These arguments were valid, so the earlier "S (Keep)" sender was torn down even though one
  // output failed.
  EXPECT_TRUE(s[0].destroyed);
  EXPECT_EQ(s[1].name, "refuse (Fine)");
  EXPECT_FALSE(s[1].destroyed);
}

TEST_F(NdiSenders, StatusEventsFollowTheWindow) {
  json outs = json::array({output("stage-1", "Stage", true, "stage")});
  ASSERT_EQ(t.invoke("ndi_start_all", {{"outputs", outs}, {"streamName", "K"}}), json(nullptr));
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(status_events().empty());  // never open: silent
  EXPECT_TRUE(senders()[0].frames.empty());
  // A minimised namesake and a title in other letter case are passed over.
  desk.open("Kivo Stage Display", {32, 32}, {9, 9, 9, 9}, true);
  desk.open("kivo stage display", {32, 32}, {9, 9, 9, 9});
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(status_events().empty());
  auto id = desk.open("Kivo Stage Display", {32, 32}, {1, 1, 1, 1});
  ASSERT_TRUE(wait_for([&] { return status_events().size() == 1; }));
  desk.close(id);
  ASSERT_TRUE(wait_for([&] { return status_events().size() == 2; }));
  // Counted after the closing event, so a frame sent before the window was found gone does not
  // upset the comparison.
  auto sent = senders()[0].frames.size();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(senders()[0].frames.size(), sent);  // closed: no frames
  desk.open("Kivo Stage Display", {32, 32}, {1, 1, 1, 1});
  ASSERT_TRUE(wait_for([&] { return status_events().size() == 3; }));
  auto ev = status_events();
  EXPECT_EQ(ev[0], (json{{"id", "stage-1"}, {"name", "K (Stage)"}, {"windowTitle", "Kivo Stage Display"}, {"live", true}}));
  EXPECT_EQ(ev[1]["live"], false);
  EXPECT_EQ(ev[2]["live"], true);
  ASSERT_EQ(t.invoke("ndi_stop_all"), json(nullptr));
  EXPECT_EQ(status_events().size(), 3u);  // stopping sends none
}

// Each output window of the table is sent from its own window, found by the title of its row, and
// keeps its alpha channel only when its row is transparent; any other type sends the audience's.
TEST_F(NdiSenders, EveryOutputWindowIsSentFromTheWindowItsRowNames) {
  json outs = json::array();
  std::vector<const output::OutputKind*> expected;
  for (const auto& k : output::kOutputs) {
    desk.open(std::string(k.title), {32, 32}, {10, 20, 30, 40});
    outs.push_back(output(std::string(k.type), std::string(k.type), true, std::string(k.type), "0x0"));
    expected.push_back(&k);
  }
  // "Main" differs from the type "main" by its capital, so it matches no row and takes the
  // audience output.
  outs.push_back(output("other", "other", true, "Main", "0x0"));
  expected.push_back(&output::audience_output());
  ASSERT_EQ(t.invoke("ndi_start_all", {{"outputs", outs}, {"streamName", "K"}}), json(nullptr));
  ASSERT_TRUE(wait_for([&] {
    auto s = senders();
    return s.size() == expected.size() && std::all_of(s.begin(), s.end(), [](const auto& x) { return !x.frames.empty(); });
  }));
  ASSERT_TRUE(wait_for([&] { return status_events().size() == expected.size(); }));
  std::map<std::string, std::string> titles;
  // Events of different senders may come in any order, so titles are looked up by output id;
  // senders below are matched by position because they are created in the order of the outputs.
  for (const auto& e : status_events()) titles[e["id"].get<std::string>()] = e["windowTitle"].get<std::string>();
  auto s = senders();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string id = outs[i]["id"];
    EXPECT_EQ(titles[id], expected[i]->title) << id;
    const int alpha = s[i].frames.back().alpha_max;
    // Windows were opened with alpha 40: a transparent row keeps it, an opaque one sends 255.
    EXPECT_EQ(alpha, expected[i]->transparent ? 40 : 255) << id;
  }
}

}  // namespace
}  // namespace kivo
