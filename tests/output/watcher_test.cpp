// The display watcher: the first check announces the monitors and fits the
// console; later checks act only on a change, and then also re-seat the outputs.
#include <gtest/gtest.h>

#include "core/log.hpp"
#include "output/displays.hpp"
#include "output_fixture.hpp"

using namespace kivo;
using test::monitor;

namespace {

const MonitorInfo kLaptop = monitor(0, "eDP-1", {0, 0, 1920, 1080}, 1.0, true);
const MonitorInfo kProjector = monitor(1, "HDMI-1", {1920, 0, 1280, 720});

}  // namespace

TEST(DisplayWatcher, FirstCheckChangesAndQuietChecks) {
  test::OutputFixture f;
  test::LogLines lines;
  f.host.screens = {kLaptop};
  f.host.add("main", {0, 600, 1280, 800});  // spills past the bottom of the work area
  f.host.add("projection-main", {0, 0, 1920, 1080});
  auto watcher = std::make_shared<output::DisplayWatcher>(f.app(), f.host);
  auto check = [&] {
    f.app().post([&] { watcher->check(); });
    f.sync();
  };

  check();
  auto changed = f.pages.heard("window_display_changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].target, "*");
  EXPECT_EQ(changed[0].payload, output::display_list(output::read_monitors(f.host)));
  EXPECT_EQ(lines.count("[Monitor Watcher] Display monitor configuration changed."), 1);
  EXPECT_EQ(f.host.calls_to("main"), std::vector<std::string>{"bounds 1280x800+0+240"}) << "the console is fitted";
  EXPECT_TRUE(f.host.calls_to("projection-main").empty()) << "the first check moves no output";

  f.host.clear_calls();
  for (int i = 0; i < 3; ++i) check();
  EXPECT_EQ(f.pages.heard("window_display_changed").size(), 1u);
  EXPECT_EQ(lines.count("configuration changed"), 1);
  EXPECT_TRUE(f.host.calls().empty());

  // A projector comes: announced, console fitted, the audience window moves to it.
  f.host.set_screens({kLaptop, kProjector});
  check();
  changed = f.pages.heard("window_display_changed");
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[1].payload.size(), 2u);
  EXPECT_EQ(f.host.calls_to("projection-main"),
            (std::vector<std::string>{"fullscreen off", "position 1920,0", "fullscreen on"}));
  EXPECT_EQ(lines.count("[FitWorkArea] work 1920x1040 @(0,0) scale 1.00"), 2) << "fitted at each announcement only";
}

TEST(DisplayWatcher, RunsOnTheClock) {
  test::ScaledClock fast(0.005);  // 2 s become 10 ms
  test::OutputFixture f;
  f.host.set_screens({kLaptop});
  f.host.add("projection-stage", {0, 0, 1920, 1080});
  auto watcher = output::start_display_watcher(f.app(), f.host);
  ASSERT_TRUE(f.wait_for([&] { return f.pages.heard("window_display_changed").size() == 1; }));
  f.host.set_screens({kLaptop, kProjector});
  ASSERT_TRUE(f.wait_for([&] { return f.pages.heard("window_display_changed").size() == 2; }));
  ASSERT_TRUE(f.wait_for([&] { return f.host.window("projection-stage")->bounds.x == 1920; }));
  watcher->stop();
}
