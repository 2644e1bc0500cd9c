// Window operations of the GTK host on a real display.
#include <gtest/gtest.h>

#include "desktop.hpp"

using namespace kivo;

TEST(WindowOps, ShowHideBoundsZoomFullscreenAndTheLastWindow) {
  test::Desktop d;
  auto mons = d.host().monitors();
  // The test relies on a display with exactly one monitor of 1280 by 800.
  ASSERT_EQ(mons.size(), 1u);
  EXPECT_EQ(mons[0].geometry.width, 1280);
  EXPECT_EQ(mons[0].geometry.height, 800);
  EXPECT_TRUE(mons[0].primary);

  auto cfg = d.window("projection-main", "bridge.html");
  cfg.visible = false;
  cfg.zoom = 1.5;
  ASSERT_TRUE(d.host().create_window(cfg));
  // The same configuration is refused the second time, and the list of labels below shows that the
  // first window is still there, once.
  EXPECT_FALSE(d.host().create_window(cfg)) << "labels are unique";
  EXPECT_EQ(d.host().labels(), std::vector<std::string>{"projection-main"});
  // The answer is an optional. An empty one does not equal false, so this also checks that the
  // window is known.
  EXPECT_EQ(d.host().is_visible("projection-main"), false);
  EXPECT_EQ(d.host().zoom("projection-main"), 1.5);
  d.host().set_zoom("projection-main", 0.8);
  EXPECT_EQ(d.host().zoom("projection-main"), 0.8);

  d.host().show("projection-main");
  EXPECT_EQ(d.host().is_visible("projection-main"), true);
  d.host().set_bounds("projection-main", {100, 50, 640, 360});
  // The window system applies a move and resize in its own time, so the bounds are polled until
  // all four values match.
  ASSERT_TRUE(d.run_until([&] {
    auto b = d.host().bounds("projection-main");
    return b && b->x == 100 && b->y == 50 && b->width == 640 && b->height == 360;
  }, 10)) << "bounds did not take";
  EXPECT_EQ(d.host().monitor_of("projection-main")->index, 0);

  d.host().set_fullscreen("projection-main", true);
  // The state is read straight after the setter without turning the loop, so the host must answer
  // with the state that was asked for.
  EXPECT_EQ(d.host().is_fullscreen("projection-main"), true);
  d.host().set_fullscreen("projection-main", false);
  EXPECT_EQ(d.host().is_fullscreen("projection-main"), false);

  d.host().set_title("projection-main", "Audience");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d.host().native_window("projection-main"))), "Audience");
  d.host().hide("projection-main");
  EXPECT_EQ(d.host().is_visible("projection-main"), false);

  bool last_closed = false;
  d.host().on_last_window_closed([&] { last_closed = true; });
  // A second window is needed so that closing the first one is not yet the last close.
  ASSERT_TRUE(d.host().create_window(d.window("main", "bridge.html")));
  d.host().close("projection-main");
  EXPECT_FALSE(d.host().exists("projection-main"));
  EXPECT_FALSE(last_closed);
  d.host().close("main");
  // No loop runs between close and this check, so the callback has to be called from within close
  // itself.
  EXPECT_TRUE(last_closed) << "the loop ends with the last window";
  // A closed window has no visibility at all, unlike a hidden one, which answers false.
  EXPECT_FALSE(d.host().is_visible("main").has_value());
}

TEST(WindowOps, DroppedFilesReachThePageAndJoinTheScope) {
  test::Desktop d;
  std::filesystem::path dropped = d.root() / "outside" / "photo.txt";
  std::filesystem::create_directories(dropped.parent_path());
  std::ofstream(dropped) << "dropped";

  auto cfg = d.window("main", "links.html");
  // The page's window starts at x 600, clear of the drag source, which is placed at x 50 and is
  // 200 wide.
  cfg.x = 600;
  cfg.y = 100;
  ASSERT_TRUE(d.host().create_window(cfg));
  ASSERT_TRUE(d.wait_reports({"main/ready"}));
  d.eval("main", "__kivoHost.listen('drag_drop', p => __kivoHost.invoke('test_report', {key: 'drop', value: p})); true");

  // A drag source in another window, dragged over by the pointer.
  GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(source), 50, 100);
  gtk_window_set_default_size(GTK_WINDOW(source), 200, 200);
  // The event box has a window of its own, which a GTK drag source needs to receive the button
  // press.
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(source), box);
  GtkTargetEntry target{const_cast<char*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  // The signal handler gets a pointer to this string, so it must live until the drag is over.
  std::string uri = "file://" + dropped.string();
  // The plus sign turns the lambda into a plain function pointer, the form G_CALLBACK can cast. It
  // works because the lambda captures nothing.
  auto on_get = +[](GtkWidget*, GdkDragContext*, GtkSelectionData* sel, guint, guint, gpointer data) {
    const gchar* uris[] = {static_cast<std::string*>(data)->c_str(), nullptr};
    gtk_selection_data_set_uris(sel, const_cast<gchar**>(uris));
  };
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), &uri);
  gtk_widget_show_all(source);
  d.pump_while([&] {
    test::wait_until([] {
      return test::run_capture("xdotool search --onlyvisible --name '^Kivodex$' | wc -l") != "0\n";
    });
    test::run_capture("xdotool mousemove 150 200 mousedown 1");
    // The pointer goes from x 160 to 800 in 17 moves of 40 pixels. GTK starts a drag once the
    // pointer has travelled past a threshold, and the window below must see motion before the
    // drop.
    for (int x = 160; x <= 800; x += 40) test::run_capture("xdotool mousemove " + std::to_string(x) + " 220 sleep 0.03");
    test::run_capture("xdotool mouseup 1");
  });
  ASSERT_TRUE(d.wait_reports({"main/drop"}, 20));
  EXPECT_EQ(d.report("main/drop")["paths"], json::array({dropped.string()}));
  d.eval("main", "fetch(__kivoHost.convertFileSrc(" + json(dropped.string()).dump() +
                     ")).then(r => __kivoHost.invoke('test_report', {key: 'status', value: r.status})); true");
  ASSERT_TRUE(d.wait_reports({"main/status"}));
  EXPECT_EQ(d.report("main/status"), 200);
  // The editors read a dropped text file; a path nobody dropped or picked is refused.
  EXPECT_EQ(d.invoke("file_read_text", {{"filePath", dropped.string()}}), Result<json>(json("dropped")));
  // This file lies in the same folder as the dropped one, so its refusal shows that a drop opens
  // up one path and not the folder around it.
  std::filesystem::path other = d.root() / "outside" / "other.txt";
  std::ofstream(other) << "not dropped";
  auto refused = d.invoke("file_read_text", {{"filePath", other.string()}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("was not dropped or chosen in a file dialog"), std::string::npos) << refused.error();
  // GTK keeps a toplevel window alive until it is destroyed, and the host does not know this one,
  // so the test removes it itself.
  gtk_widget_destroy(source);
}
