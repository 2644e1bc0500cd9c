// Monitor ids, the monitor an output opens on, the list the pages get, what
// the watcher counts as a change and where outputs go after one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "output/displays.hpp"
#include "output/outputs.hpp"
#include "output_fixture.hpp"

using namespace kivo;
using namespace kivo::output;
using test::monitor;

namespace {

// The three rectangles lie side by side: kLeft ends at x 1920 where kRight begins, and kRight ends
// at 1920 + 1920 = 3840 where kFar begins, so x alone tells them apart.
const Rect kLeft{0, 0, 1920, 1080}, kRight{1920, 0, 1920, 1080}, kFar{3840, 0, 1280, 1024};

// Builds the Monitors value by hand, without a host. The first entry flagged primary is copied
// into m.primary; with no flagged entry it stays empty, which is how the tables below set up a
// desktop without a primary.
Monitors of(std::vector<MonitorInfo> list) {
  Monitors m;
  m.list = std::move(list);
  // Walks m.list and not the parameter, whose contents were moved out just above.
  for (auto& i : m.list)
    if (i.primary && !m.primary) m.primary = i;
  return m;
}

}  // namespace

// The number is the text between the first dash and the next one, whatever stands before the dash:
// "x-2" gives 2 and "monitor-2-b" gives 2. That text must be a whole number, with one leading plus
// allowed, or the result is 1: "monitor--3" has nothing between its dashes and "monitor-2.5" has a
// rest. The last pair is the 64-bit limit: the largest value is kept and one more falls back to 1.
// A written 0 stays 0.
TEST(MonitorIds, NumberTable) {
  const struct {
    const char* id;
    std::uint64_t number;
  } cases[] = {
      {"monitor-3", 3},  {"x-2", 2},          {"monitor-2-b", 2}, {"monitor-0", 0},
      {"monitor-", 1},   {"monitor-abc", 1},  {"2", 1},           {"monitor-+1", 1},
      {"monitor-+", 1},  {"monitor-+7", 7},   {"monitor--3", 1},  {"monitor-2.5", 1},
      {"monitor-18446744073709551615", 18446744073709551615ull}, {"monitor-18446744073709551616", 1},
  };
  for (auto& c : cases) EXPECT_EQ(monitor_number(c.id), c.number) << c.id;
}

// An id picks by its place in the list, counted from one, with 0 read as the first. Without an id,
// or with a number past the end, the pick is the first monitor that is not the primary, then the
// primary, then the first of the list when none is primary. So "monitor-7" with two monitors gives
// HDMI-1, the same as no id.
TEST(MonitorChoice, Table) {
  auto primary = monitor(0, "DP-1", kLeft, 1.0, true);
  auto other = monitor(1, "HDMI-1", kRight);
  auto third = monitor(2, "HDMI-2", kFar);
  auto twin = monitor(1, "DP-1", kRight);  // the primary's name at another place
  const struct {
    const char* what;
    std::vector<MonitorInfo> list;
    std::optional<std::string> id;
    std::optional<std::string> want;  // "name@x", or none
  } cases[] = {
      {"no id: the monitor that is not the primary", {primary, other}, std::nullopt, "HDMI-1@1920"},
      {"no id, only the primary", {primary}, std::nullopt, "DP-1@0"},
      {"the id counts in the host's order, primary or not", {other, primary}, "monitor-2", "DP-1@0"},
      {"monitor-0 is the first", {primary, other}, "monitor-0", "DP-1@0"},
      {"an id without a number is the first", {other, primary}, "monitor-abc", "HDMI-1@1920"},
      {"an id without a dash is the first", {other, primary}, "2", "HDMI-1@1920"},
      {"an id past the list falls back to the default", {primary, other}, "monitor-7", "HDMI-1@1920"},
      {"the third", {primary, other, third}, "monitor-3", "HDMI-2@3840"},
      {"no primary: the first", {third, other}, std::nullopt, "HDMI-2@3840"},
      {"no monitors: no target", {}, "monitor-1", std::nullopt},
      {"same name elsewhere is another monitor", {primary, twin}, std::nullopt, "DP-1@1920"},
      {"same place and name is the primary again", {primary, monitor(1, "DP-1", kLeft)}, std::nullopt, "DP-1@0"},
  };
  for (auto& c : cases) {
    // The primary is worked out again from the flags of each case's list, so a list without a
    // flagged entry runs the "no primary" path.
    auto got = choose_monitor(of(c.list), c.id);
    // Has to stop the test on a mismatch, because *c.want below must not be read when the case
    // expects no monitor.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (got) {
      // The x position is part of the text because the twin has the primary's name; a name alone
      // could not show which of the two was chosen.
      EXPECT_EQ(got->name + "@" + std::to_string(got->geometry.x), *c.want) << c.what;
    }
  }
}

TEST(DisplayList, IdsLabelsBoundsAndThePrimary) {
  // Two nameless monitors: only the one at the primary's place is primary.
  auto a = monitor(0, "", {0, 0, 2560, 1440}, 1.25, true);
  auto b = monitor(1, "", {2560, 0, 1920, 1080}, 1.0);
  // Both names are empty here, so the place is what has to decide which entry is marked primary.
  json list = display_list(of({a, b}));
  ASSERT_EQ(list.size(), 2u);
  // The bounds stay in the monitor's own pixels: 2560x1440 is not divided by the scale of 1.25,
  // which is passed along beside it. The empty name becomes the label "Unknown Display".
  EXPECT_EQ(list[0], json::parse(R"({"id":"monitor-1","label":"Unknown Display","scaleFactor":1.25,"isPrimary":true,
                                     "bounds":{"x":0,"y":0,"width":2560,"height":1440}})"));
  // Ids count from one, so the entry at index 1 is "monitor-2", the same counting that
  // choose_monitor uses to read an id back.
  EXPECT_EQ(list[1]["id"], "monitor-2");
  EXPECT_EQ(list[1]["isPrimary"], false);
  EXPECT_EQ(list[1]["bounds"]["x"], 2560);

  // Without a primary nothing is primary.
  b.name = "HDMI-1";
  // With the flag gone, of() leaves the primary empty, and the list must cope with having nothing
  // to compare its entries to.
  a.primary = false;
  json none = display_list(of({a, b}));
  EXPECT_EQ(none[0]["isPrimary"], false);
  EXPECT_EQ(none[1]["label"], "HDMI-1");
}

// Position and size are both divided by the scale: at 1.25, x 1920 becomes 1536 and 2560x1440
// becomes 2048x1152. A negative x, for a monitor left of the origin, keeps its sign. The
// rectangles are compared as text through the fake's rect().
TEST(PhysicalToLogical, ScaledMonitor) {
  EXPECT_EQ(test::FakeWindows::rect(to_logical({1920, 0, 2560, 1440}, 1.25)), test::FakeWindows::rect(Rect{1536, 0, 2048, 1152}));
  EXPECT_EQ(test::FakeWindows::rect(to_logical({-1920, 0, 1920, 1080}, 1.0)), test::FakeWindows::rect(Rect{-1920, 0, 1920, 1080}));
  EXPECT_EQ(test::FakeWindows::rect(to_logical({0, 0, 3840, 2160}, 2.0)), test::FakeWindows::rect(Rect{0, 0, 1920, 1080}));
}

TEST(WatcherSnapshot, WhatCountsAsAChange) {
  auto a = monitor(0, "DP-1", kLeft, 1.0, true);
  auto b = monitor(1, "", kRight);
  auto base = monitor_descriptors({a, b});
  // The snapshot stores the fallback label for a nameless monitor, as the display list does, not
  // the empty name.
  EXPECT_EQ(base[1].name, "Unknown Display");
  // Applies one change to fresh copies of both monitors, so no case sees the change of the one
  // before it.
  auto with = [&](auto change) {
    auto x = a, y = b;
    change(x, y);
    return monitor_descriptors({x, y});
  };
  EXPECT_EQ(base, monitor_descriptors({a, b})) << "nothing changed";
  EXPECT_EQ(base, with([](auto&, auto& y) { y.work_area.height = 500; })) << "the work area is not compared";
  EXPECT_NE(base, with([](auto& x, auto&) { x.scale = 1.5; })) << "scale only";
  EXPECT_NE(base, with([](auto& x, auto&) { x.geometry.x = 10; })) << "same size, new place";
  EXPECT_NE(base, with([](auto& x, auto&) { x.name = "DP-2"; })) << "another name";
  // The order counts because monitor ids are places in the list: after a swap "monitor-1" means
  // another screen.
  EXPECT_NE(base, monitor_descriptors({b, a})) << "another order";
  EXPECT_NE(base, monitor_descriptors({a})) << "one fewer";
  // By the floating-point rules NaN is unequal to itself, so a snapshot holding it differs even
  // from its own copy.
  auto nan = with([](auto& x, auto&) { x.scale = std::numeric_limits<double>::quiet_NaN(); });
  EXPECT_NE(nan, nan) << "a scale that is not a number equals nothing";
}

TEST(Reposition, OutputsGoToTheExtendedMonitors) {
  auto p = monitor(0, "DP-1", kLeft, 1.0, true);
  auto e1 = monitor(1, "HDMI-1", kRight), e2 = monitor(2, "HDMI-2", kFar), e3 = monitor(3, "HDMI-3", {5120, 0, 800, 600});
  // Writes a position the way the fake host records it after "position ", so the expected calls
  // can be built from the monitors.
  auto pos = [](const MonitorInfo& m) { return std::to_string(m.geometry.x) + "," + std::to_string(m.geometry.y); };
  const struct {
    const char* what;
    std::vector<MonitorInfo> list;
    std::string main, stage, lowerthird;  // the position each moves to
  } cases[] = {
      {"one extended: all three", {p, e1}, pos(e1), pos(e1), pos(e1)},
      {"two: stage on the second, lower third on the first", {p, e1, e2}, pos(e1), pos(e2), pos(e1)},
      {"three: each its own", {p, e1, e2, e3}, pos(e1), pos(e2), pos(e3)},
      {"only the primary: all to it", {p}, pos(p), pos(p), pos(p)},
      {"no primary: every monitor is extended", {e2, e1}, pos(e2), pos(e1), pos(e2)},
  };
  // A new fixture per case starts with an empty call record, and all the output windows are open,
  // so each case checks three moves.
  for (auto& c : cases) {
    test::OutputFixture f;
    f.host.screens = c.list;
    for (auto& k : kOutputs) f.host.add(output_label(k.type));
    // The move runs on the window thread. The sync after it is what makes the call record complete
    // before it is read, and keeps the captured fixture alive until the lambda has run.
    f.app().post([&] { reposition_output_windows(f.app(), f.host); });
    f.sync();
    const std::pair<std::string, std::string> want[] = {
        {"projection-main", c.main}, {"projection-stage", c.stage}, {"projection-lowerthird", c.lowerthird}};
    // The three calls are compared in order: full screen is left first, then the window moves,
    // then it is full screen again on the new monitor. With two extended monitors, the lower third
    // shares the first with the audience window.
    for (auto& [label, at] : want)
      EXPECT_EQ(f.host.calls_to(label), (std::vector<std::string>{"fullscreen off", "position " + at, "fullscreen on"}))
          << c.what << ": " << label;
  }

  // No monitors at all: nothing moves.
  test::OutputFixture f;
  // An output is open but the host has no screens. The record must stay empty, without even a
  // "fullscreen off", so the window keeps its state.
  f.host.add("projection-main");
  f.app().post([&] { reposition_output_windows(f.app(), f.host); });
  f.sync();
  EXPECT_TRUE(f.host.calls().empty());
}
