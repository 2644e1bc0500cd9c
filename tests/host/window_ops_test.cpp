// Window operations of the GTK host on a real display.
#include <gtest/gtest.h>

#include "desktop.hpp"

using namespace kivo;

TEST(WindowOps, ShowHideBoundsZoomFullscreenAndTheLastWindow) {
  test::Desktop d;
  auto mons = d.host().monitors();
  ASSERT_EQ(mons.size(), 1u);
  EXPECT_EQ(mons[0].geometry.width, 1280);
  EXPECT_EQ(mons[0].geometry.height, 800);
  EXPECT_TRUE(mons[0].primary);

  auto cfg = d.window("projection-main", "bridge.html");
  cfg.visible = false;
  cfg.zoom = 1.5;
  ASSERT_TRUE(d.host().create_window(cfg));
  EXPECT_FALSE(d.host().create_window(cfg)) << "labels are unique";
  EXPECT_EQ(d.host().labels(), std::vector<std::string>{"projection-main"});
  EXPECT_EQ(d.host().is_visible("projection-main"), false);
  EXPECT_EQ(d.host().zoom("projection-main"), 1.5);
  d.host().set_zoom("projection-main", 0.8);
  EXPECT_EQ(d.host().zoom("projection-main"), 0.8);

  d.host().show("projection-main");
  EXPECT_EQ(d.host().is_visible("projection-main"), true);
  d.host().set_bounds("projection-main", {100, 50, 640, 360});
  ASSERT_TRUE(d.run_until([&] {
    auto b = d.host().bounds("projection-main");
    return b && b->x == 100 && b->y == 50 && b->width == 640 && b->height == 360;
  }, 10)) << "bounds did not take";
  EXPECT_EQ(d.host().monitor_of("projection-main")->index, 0);

  d.host().set_fullscreen("projection-main", true);
  EXPECT_EQ(d.host().is_fullscreen("projection-main"), true);
  d.host().set_fullscreen("projection-main", false);
  EXPECT_EQ(d.host().is_fullscreen("projection-main"), false);

  d.host().set_title("projection-main", "Audience");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d.host().native_window("projection-main"))), "Audience");
  d.host().hide("projection-main");
  EXPECT_EQ(d.host().is_visible("projection-main"), false);

  bool last_closed = false;
  d.host().on_last_window_closed([&] { last_closed = true; });
  ASSERT_TRUE(d.host().create_window(d.window("main", "bridge.html")));
  d.host().close("projection-main");
  EXPECT_FALSE(d.host().exists("projection-main"));
  EXPECT_FALSE(last_closed);
  d.host().close("main");
  EXPECT_TRUE(last_closed) << "the loop ends with the last window";
  EXPECT_FALSE(d.host().is_visible("main").has_value());
}
