// The output-window commands against the fake window host: opening and
// re-seating, the status broadcasts, closing, the controls, the console's
// focus, the calling window's commands and zoom.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "core/log.hpp"
#include "output_fixture.hpp"

using namespace kivo;
using test::monitor;
using Calls = std::vector<std::string>;

namespace {

// The expected status, with a key for each output whether open or not, as the broadcast sends it.
json status(bool main, bool stage, bool lowerthird) {
  return {{"main", main}, {"stage", stage}, {"lowerthird", lowerthird}};
}

// Collects the status broadcasts in the order sent, since the recorder was last cleared. The
// target is checked here, so each test that reads statuses also checks that they went to every
// page.
std::vector<json> statuses(const test::OutputFixture& f) {
  std::vector<json> out;
  for (auto& h : f.pages.heard("window_status_update")) {
    EXPECT_EQ(h.target, "*") << "the status goes to every page";
    out.push_back(h.payload);
  }
  return out;
}

// A primary 1920x1080 and a 2560x1440 projector at scale 1.25 to its right.
void two_monitors(test::OutputFixture& f) {
  // The scaled projector makes the two kinds of units differ: its physical x of 1920 is 1536 in
  // logical units. A mix-up would go unnoticed at scale 1.0.
  f.host.screens = {monitor(0, "DP-1", {0, 0, 1920, 1080}, 1.0, true),
                    monitor(1, "HDMI-1", {1920, 0, 2560, 1440}, 1.25)};
  f.host.add("main");
}

}  // namespace

// No monitor is asked for in the first call, so the window goes to the projector, the first
// monitor that is not the primary.
TEST(OpenProjection, NewWindowsOnAScaledMonitor) {
  test::OutputFixture f;
  two_monitors(f);

  // The lower third: built in logical units, then placed, sized and made full screen in physical pixels.
  ASSERT_EQ(f.invoke("window_open_projection", {{"outputType", "lowerthird"}}), json(nullptr));
  auto lt = f.host.window("projection-lowerthird");
  // The pointer is read right after this, so a window that was not created must end the test.
  ASSERT_TRUE(lt);
  const WindowConfig& c = lt->config;
  EXPECT_EQ(c.url, "index.html#projection?type=lowerthird");
  EXPECT_EQ(c.title, "Kivo Lower Third");
  EXPECT_TRUE(c.transparent);
  // The window is created hidden and without focus. It is shown by the last of its own calls
  // below, after it has been placed and made full screen.
  EXPECT_FALSE(c.visible);
  EXPECT_FALSE(c.focus);
  // The monitor's rectangle divided by 1.25: 1920 becomes 1536, 2560 becomes 2048 and 1440 becomes
  // 1152.
  EXPECT_EQ(test::FakeWindows::rect({*c.x, *c.y, c.width, c.height}), "2048x1152+1536+0");
  // This is the monitor's index, counted from zero; the same projector is "monitor-2" as an id.
  EXPECT_EQ(c.monitor, 1);
  // The position and bounds after creation are physical pixels, 2560x1440 at 1920, unlike the
  // logical values in the config. The order matters as well: "show" comes last.
  EXPECT_EQ(f.host.calls_to("projection-lowerthird"),
            (Calls{"create", "position 1920,0", "bounds 2560x1440+1920+0", "fullscreen on", "on top", "show"}));
  EXPECT_EQ(f.host.calls().back(), "focus main") << "the console keeps the focus";

  // The audience window: no transparency and no size request of its own.
  ASSERT_EQ(f.invoke("window_open_projection", {{"monitorId", "monitor-2"}, {"outputType", nullptr}}), json(nullptr));
  // A null outputType counts as not given, which means the audience window.
  auto main = f.host.window("projection-main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->config.title, "Kivo Projection");
  EXPECT_FALSE(main->config.transparent);
  EXPECT_EQ(f.host.calls_to("projection-main"), (Calls{"create", "position 1920,0", "fullscreen on", "on top", "show"}));

  // An explicit id wins over the default choice, so the stage display may be put on the primary
  // monitor.
  ASSERT_EQ(f.invoke("window_open_projection", {{"outputType", "stage"}, {"monitorId", "monitor-1"}}), json(nullptr));
  EXPECT_EQ(f.host.window("projection-stage")->config.title, "Kivo Stage Display");
  // Entry 0 is "create", so entry 1 is the first placement, at the primary's origin.
  EXPECT_EQ(f.host.calls_to("projection-stage")[1], "position 0,0");

  // One broadcast per opening, each with the state of all outputs, so the values add up from one
  // open output to three.
  EXPECT_EQ(statuses(f), (std::vector<json>{status(false, false, true), status(true, false, true), status(true, true, true)}));
}

TEST(OpenProjection, ReseatingAnOpenWindow) {
  test::OutputFixture f;
  two_monitors(f);
  // Creates the window and sends the first broadcast. Only the host's calls are cleared after it,
  // so the status counts below include this one.
  ASSERT_EQ(f.invoke("window_open_projection", {}), json(nullptr));
  f.host.clear_calls();

  // Open again: no second window, moved to the default choice, full screen and on top again.
  ASSERT_EQ(f.invoke("window_open_projection", {{"outputType", "main"}}), json(nullptr));
  // The exact list also shows what must not happen: there is no "create". Full screen is left
  // before the bounds are set and entered again afterwards. Here the audience window does get full
  // bounds, while on creation it got just a position.
  EXPECT_EQ(f.host.calls(), (Calls{"fullscreen off projection-main", "bounds 2560x1440+1920+0 projection-main",
                                   "fullscreen on projection-main", "on top projection-main", "show projection-main",
                                   "focus main"}));
  EXPECT_EQ(statuses(f).size(), 2u) << "the status is broadcast again";

  // Destroyed by the system: its handler forgets it once, however often it was re-seated.
  f.host.destroy("projection-main");
  // The third broadcast comes from the handler of the destroyed window, after the two from
  // opening, and is waited for because it need not have run when destroy returns.
  ASSERT_TRUE(f.wait_for([&] { return statuses(f).size() == 3; }));
  EXPECT_EQ(statuses(f).back(), status(false, false, false));
  // Gives a second handler time to send its broadcast. If re-seating had added another handler,
  // the count would now be 4 and not 3.
  f.sync();
  EXPECT_EQ(statuses(f).size(), 3u);
}

// Having no monitor to choose is not an error: the window is still created, made full screen and
// shown.
TEST(OpenProjection, WithoutConsoleOrMonitors) {
  test::OutputFixture f;  // no console, no monitors
  ASSERT_EQ(f.invoke("window_open_projection", {{"outputType", "stage"}}), json(nullptr));
  auto w = f.host.window("projection-stage");
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->config.x.has_value()) << "the host's default place";
  EXPECT_FALSE(w->config.monitor.has_value());
  // No position or bounds, since there is no monitor to take them from, and no final "focus main",
  // since there is no console to give the focus back to.
  EXPECT_EQ(f.host.calls(), (Calls{"create projection-stage", "fullscreen on projection-stage",
                                   "on top projection-stage", "show projection-stage"}));
}

TEST(OpenProjection, RefusalsAndFailures) {
  test::OutputFixture f;
  two_monitors(f);
  // Types are matched exactly, so "Main" is refused, and "all" is not a type that can be opened. A
  // number is no monitor id, even if a monitor with that number exists.
  const struct {
    json args;
    const char* error;
  } cases[] = {
      {{{"outputType", "all"}},
       "invalid args `outputType` for command `window_open_projection`: invalid value: string \"all\", expected one of "
       "`main`, `stage`, `lowerthird`"},
      {{{"outputType", "Main"}},
       "invalid args `outputType` for command `window_open_projection`: invalid value: string \"Main\", expected one of "
       "`main`, `stage`, `lowerthird`"},
      {{{"monitorId", 2}},
       "invalid args `monitorId` for command `window_open_projection`: invalid type: integer `2`, expected a string"},
  };
  for (auto& c : cases) EXPECT_EQ(f.invoke("window_open_projection", c.args), Result<json>(fail(c.error))) << c.args;
  // The arguments are checked before the host is touched, so a refused call leaves no half-made
  // window.
  EXPECT_EQ(f.host.calls(), Calls{});

  // Makes the host refuse to create windows, so the command gets past its arguments and fails at
  // the creation itself.
  f.host.fail_create = true;
  EXPECT_EQ(f.invoke("window_open_projection", {}), Result<json>(fail("Failed to create the output window projection-main.")));
  EXPECT_TRUE(statuses(f).empty()) << "nothing registered, nothing broadcast";
  // The asking page gets the status as its reply too, and every page the event.
  ASSERT_EQ(f.invoke("window_request_status"), status(false, false, false));
  // Exactly one broadcast, the one for this request, because the refused and failed openings
  // before it sent none.
  EXPECT_EQ(statuses(f), std::vector<json>{status(false, false, false)});
}

TEST(CloseProjection, OneAllAndTheOrder) {
  test::OutputFixture f;
  two_monitors(f);
  ASSERT_EQ(f.invoke("window_open_projection", {{"outputType", "stage"}}), json(nullptr));
  // The reply is the status itself. The request also broadcasts it, which is why the recorder is
  // cleared next.
  EXPECT_EQ(f.invoke("window_request_status"), status(false, true, false));
  f.pages.clear();

  // No argument: the audience window, which is not open; the stage display stays.
  ASSERT_EQ(f.invoke("window_close_projection", {}), json(nullptr));
  EXPECT_TRUE(f.host.exists("projection-stage"));
  // The status is broadcast even though there was nothing to close, and it still shows the stage
  // display as open.
  EXPECT_EQ(statuses(f), std::vector<json>{status(false, true, false)});

  for (auto t : {"main", "lowerthird"}) ASSERT_EQ(f.invoke("window_open_projection", {{"outputType", t}}), json(nullptr));
  // Drops the broadcasts and calls from opening, so that the counts below belong to the one close
  // command.
  f.pages.clear();
  f.host.clear_calls();
  ASSERT_EQ(f.invoke("window_close_projection", {{"outputType", "all"}}), json(nullptr));
  // The windows close in the order main, stage, lower third, although the stage display was opened
  // first.
  EXPECT_EQ(f.host.calls(), (Calls{"close projection-main", "close projection-stage", "close projection-lowerthird"}));
  // The command's one broadcast, then one per destroyed window.
  ASSERT_TRUE(f.wait_for([&] { return statuses(f).size() == 4; }));
  // The first of the four already shows everything closed: the command forgets all three outputs
  // before its own broadcast, and the three destroy handlers then repeat the same state, 1 + 3 =
  // 4.
  for (auto& s : statuses(f)) EXPECT_EQ(s, status(false, false, false));

  // Closing the stage display or the lower third ends only that output.
  ASSERT_EQ(f.invoke("window_open_projection", {{"outputType", "main"}}), json(nullptr));
  ASSERT_EQ(f.invoke("window_open_projection", {{"outputType", "lowerthird"}}), json(nullptr));
  // The audience window is open next to it, so the checks below show that closing one type leaves
  // the other alone.
  ASSERT_EQ(f.invoke("window_close_projection", {{"outputType", "lowerthird"}}), json(nullptr));
  EXPECT_TRUE(f.host.exists("projection-main"));
  EXPECT_FALSE(f.host.exists("projection-lowerthird"));
  ASSERT_TRUE(f.wait_for([&] { return statuses(f).back() == status(true, false, false); }));

  // The argument is an output type, not a window label. Unlike the open command, closing also
  // takes "all", which the message lists last.
  EXPECT_EQ(f.invoke("window_close_projection", {{"outputType", "projection-main"}}),
            Result<json>(fail("invalid args `outputType` for command `window_close_projection`: invalid value: string "
                              "\"projection-main\", expected one of `main`, `stage`, `lowerthird` or `all`")));
  EXPECT_TRUE(f.host.exists("projection-main"));
}

// The cases run on one window and build on each other. It is full screen after opening, so the
// first toggle leaves full screen and the second enters it again. Changing the order of the rows
// changes the expected values.
TEST(ControlProjection, Table) {
  test::OutputFixture f;
  two_monitors(f);
  ASSERT_EQ(f.invoke("window_open_projection", {{"outputType", "stage"}}), json(nullptr));
  test::LogLines logs;
  const struct {
    const char* command;
    Calls calls;
    bool fullscreen_after;
  } cases[] = {
      {"toggle-fullscreen", {"fullscreen off"}, false},
      {"toggle-fullscreen", {"fullscreen on"}, true},
      {"exit-fullscreen", {"fullscreen off"}, false},
      {"enter-fullscreen", {"fullscreen on"}, true},
      {"minimize", {"minimize"}, true},
      {"Minimize", {}, true},
  };
  for (auto& c : cases) {
    // Clears the calls but not the window's state, so a row sees its own calls and the full-screen
    // state left by the row before.
    f.host.clear_calls();
    ASSERT_EQ(f.invoke("window_control_projection", {{"command", c.command}, {"outputType", "stage"}}), json(nullptr));
    EXPECT_EQ(f.host.calls_to("projection-stage"), c.calls) << c.command;
    EXPECT_EQ(f.host.window("projection-stage")->fullscreen, c.fullscreen_after) << c.command;
  }
  // Commands are case-sensitive. An unknown one replies null like the others, makes no call on the
  // host and leaves this log line as its trace.
  EXPECT_EQ(logs.count("[window] Unknown projection control: Minimize"), 1);
  EXPECT_TRUE(f.host.exists("projection-stage")) << "a minimized output stays open";
  // The one broadcast is the one from opening the window.
  EXPECT_EQ(statuses(f).size(), 1u) << "controls change no registry state";

  // An output that is not open: nothing, no error.
  f.host.clear_calls();
  // Without outputType the command means the audience window, which was not opened in this test.
  EXPECT_EQ(f.invoke("window_control_projection", {{"command", "minimize"}}), json(nullptr));
  EXPECT_EQ(f.host.calls(), Calls{});
  EXPECT_EQ(f.invoke("window_control_projection", {{"outputType", "stage"}}),
            Result<json>(fail("invalid args `command` for command `window_control_projection`: command "
                              "window_control_projection missing required key command")));
}

TEST(ControlProjection, ClearAndBlackoutReachEveryPageOnce) {
  test::OutputFixture f;
  two_monitors(f);
  for (auto t : {"main", "stage"}) ASSERT_EQ(f.invoke("window_open_projection", {{"outputType", t}}), json(nullptr));
  // The command names the stage display, but the clear event still goes to every page, the console
  // included.
  ASSERT_EQ(f.invoke("window_control_projection", {{"command", "toggle-clear"}, {"outputType", "stage"}}), json(nullptr));
  ASSERT_EQ(f.invoke("window_control_projection", {{"command", "toggle-blackout"}}), json(nullptr));
  // One copy each shows that the event is sent once to all, not once more for each open output.
  for (auto page : {"main", "projection-main", "projection-stage"}) {
    EXPECT_EQ(f.pages.copies(page, "remote_command_toggle_clear"), 1) << page;
    EXPECT_EQ(f.pages.copies(page, "remote_command_toggle_blackout"), 1) << page;
  }
  EXPECT_EQ(f.pages.heard("remote_command_toggle_clear")[0].payload, json(nullptr));
}

TEST(FocusDashboard, PinnedForHalfASecond) {
  // Declared before the fixture so that it is destroyed after it: the old scale comes back when
  // the app is gone. At 0.01 the half second lasts about 5 ms.
  test::ScaledClock fast(0.01);
  test::OutputFixture f;
  f.host.add("main");
  f.host.set_always_on_top("main", true);  // pinned before: unpinned afterwards all the same
  f.host.clear_calls();
  // Called twice in a row, so that the second call may arrive while the first pin is still waiting
  // for its end. Both calls have their own unpin, so two are expected.
  ASSERT_EQ(f.invoke("window_focus_dashboard"), json(nullptr));
  ASSERT_EQ(f.invoke("window_focus_dashboard"), json(nullptr));
  auto count = [&](const std::string& call) { return std::ranges::count(f.host.calls(), call); };
  // The unpin comes from a timer after the command has replied, so it has to be waited for.
  ASSERT_TRUE(f.wait_for([&] { return count("not on top main") == 2; }));
  EXPECT_EQ(count("show main"), 2);
  EXPECT_EQ(count("focus main"), 2);
  EXPECT_EQ(count("on top main"), 2);
  // The last call must be an unpin, or the console would stay above the other windows for good.
  EXPECT_EQ(f.host.calls().back(), "not on top main");
  EXPECT_FALSE(f.host.window("main")->on_top);

  // Without a console another window of the program comes forward.
  test::OutputFixture g;
  g.host.add("projection-stage");
  ASSERT_EQ(g.invoke("window_focus_dashboard"), json(nullptr));
  // Four calls make up the whole run: show, focus, pin and the later unpin.
  ASSERT_TRUE(g.wait_for([&] { return g.host.calls().size() == 4; }));
  EXPECT_EQ(g.host.calls_to("projection-stage"), (Calls{"show", "focus", "on top", "not on top"}));

  test::OutputFixture none;
  // With no window at all there is nothing to bring forward, and the command still succeeds.
  EXPECT_EQ(none.invoke("window_focus_dashboard"), json(nullptr));
}

TEST(CallingWindow, FullscreenAndPin) {
  test::OutputFixture f;
  f.host.add("projection-main");
  // The window starts out not full screen, so three toggles give on, off and on.
  for (bool want : {true, false, true}) {
    ASSERT_EQ(f.invoke("window_toggle_fullscreen", {}, "projection-main"), json(nullptr));
    EXPECT_EQ(f.host.window("projection-main")->fullscreen, want);
  }

  // The loop left the window in full screen. It is reset so that the check below can show that
  // pinning itself turns full screen on.
  f.host.set_fullscreen("projection-main", false);
  ASSERT_EQ(f.invoke("window_set_always_on_top", {{"enabled", true}}, "projection-main"), json(nullptr));
  EXPECT_TRUE(f.host.window("projection-main")->on_top);
  EXPECT_TRUE(f.host.window("projection-main")->fullscreen);
  ASSERT_EQ(f.invoke("window_set_always_on_top", {{"enabled", false}}, "projection-main"), json(nullptr));
  EXPECT_FALSE(f.host.window("projection-main")->on_top);
  // Unpinning also leaves full screen: the two states are switched together in both directions.
  EXPECT_FALSE(f.host.window("projection-main")->fullscreen);

  f.host.clear_calls();
  EXPECT_EQ(f.invoke("window_set_always_on_top", {{"enabled", "yes"}}, "projection-main"),
            Result<json>(fail("invalid args `enabled` for command `window_set_always_on_top`: invalid type: string "
                              "\"yes\", expected a boolean")));
  // The flag must be a real boolean; the number 1 is not taken as true.
  EXPECT_EQ(f.invoke("window_set_always_on_top", {{"enabled", 1}}, "projection-main").has_value(), false);
  // Neither refused call reached the host, so pin and full screen are as they were.
  EXPECT_EQ(f.host.calls(), Calls{});
  // These commands act on the window that calls them, so a caller the host does not know is an
  // error, unlike controlling an output that is closed.
  EXPECT_EQ(f.invoke("window_toggle_fullscreen", {}, "nowhere"), Result<json>(fail("The window nowhere is not open.")));
}

TEST(Zoom, OnlyTheCallingWindowWithinRange) {
  test::OutputFixture f;
  f.host.add("main");
  f.host.add("projection-main");
  // The call comes from "main", the fixture's default window, and the zoom of the output beside it
  // must stay at 1.0.
  ASSERT_EQ(f.invoke("window_set_zoom", {{"zoomFactor", 1.25}}), json(nullptr));
  EXPECT_EQ(f.host.window("main")->zoom, 1.25);
  EXPECT_EQ(f.host.window("projection-main")->zoom, 1.0);
  // Both ends of the range are allowed values.
  for (double ok : {0.25, 5.0}) {
    ASSERT_EQ(f.invoke("window_set_zoom", {{"zoomFactor", ok}}), json(nullptr));
    EXPECT_EQ(f.host.window("main")->zoom, ok);
  }
  // Values just outside both limits, then zero and a negative one. They are refused, not moved to
  // the nearest limit.
  for (json bad : {json(0.2), json(5.5), json(0), json(-1)}) {
    auto r = f.invoke("window_set_zoom", {{"zoomFactor", bad}});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "invalid args `zoomFactor` for command `window_set_zoom`: invalid value: " + describe_json(bad) +
                             ", expected a zoom factor from 0.25 to 5");
  }
  // 5.0 is the last value accepted in the loop above the refusals.
  EXPECT_EQ(f.host.window("main")->zoom, 5.0) << "a refused zoom changes nothing";
  // A number written as text is not converted.
  EXPECT_FALSE(f.invoke("window_set_zoom", {{"zoomFactor", "2"}}));
  // Resetting goes back to 1.0 from the 5.0 left by the last accepted call.
  ASSERT_EQ(f.invoke("window_reset_zoom", {}), json(nullptr));
  EXPECT_EQ(f.host.window("main")->zoom, 1.0);
}
