// Capture through a real X server: windows of both depths, found by title and
// sent to the stand-in runtime.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ndi/commands.hpp"
#include "ndi/platform.hpp"
#include "ndi/standin.hpp"
#include "ndi/state.hpp"
#include "support/test_app.hpp"
#include "support/xvfb.hpp"

namespace kivo {
namespace {

using namespace std::chrono_literals;

// Set during static initialisation, ahead of the tests that load the runtime; the last argument
// replaces a value from the environment.
const bool kCaptureRuntimeFolder = setenv("NDI_RUNTIME_DIR_V6", KIVO_NDI_STANDIN_DIR "/good", 1) == 0;

// A top-level window with a title and one fill colour (0xAARRGGBB).
struct XWindow {
  XWindow(xcb_connection_t* c, const char* title, bool argb, std::uint32_t pixel, std::uint16_t w, std::uint16_t h) : c(c) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_visualid_t visual = screen->root_visual;
    std::uint8_t depth = screen->root_depth;
    xcb_colormap_t cmap = screen->default_colormap;
    // Transparency needs a 32-bit visual, while the root window's is usually 24 bits deep. Without
    // one the root's visual and depth stay in use.
    if (argb) {
      for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != 32) continue;
        auto v = xcb_depth_visuals_iterator(d.data);
        if (v.rem) {
          visual = v.data->visual_id;
          depth = 32;
        }
      }
      // X refuses a window whose visual differs from its parent's unless it gets a matching
      // colormap, and one of another depth also needs its border pixel set.
      cmap = xcb_generate_id(c);
      xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, cmap, screen->root, visual);
    }
    id = xcb_generate_id(c);
    // X reads the values in the order of the mask bits: background pixel, border pixel, colormap.
    std::uint32_t values[] = {0, 0, cmap};
    xcb_create_window(c, depth, id, screen->root, 0, 0, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, std::uint32_t(std::strlen(title)), title);
    xcb_map_window(c, id);
    gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, id, XCB_GC_FOREGROUND, &pixel);
    xcb_rectangle_t r{0, 0, w, h};
    xcb_poly_fill_rectangle(c, id, gc, 1, &r);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip: all drawn
  }
  ~XWindow() { close(); }
  void close() {
    // A cleared id marks a closed window, so the destructor does nothing after an early close.
    if (!id) return;
    xcb_destroy_window(c, id);
    // The reply comes back after the server has handled the destroy request, so the window is gone
    // on return.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    id = 0;
  }
  xcb_connection_t* c;
  xcb_window_t id = 0;
  xcb_gcontext_t gc = 0;
};

json capture_output(std::string id, std::string name, std::string type, std::string res) {
  return {{"id", id}, {"name", name}, {"enabled", true}, {"type", type}, {"resolution", res}};
}

// Frames are read through memory shared with the X server where it offers that, else through the
// X connection: both ways give the same pictures.
class NdiX11Capture : public ::testing::TestWithParam<bool> {};

TEST_P(NdiX11Capture, StageAndTransparentLowerThirdAreSentAtThirtyPerSecond) {
  ASSERT_TRUE(kCaptureRuntimeFolder);
  // The false case starts the server without its shared memory extension, which forces capture
  // through the connection.
  test::Xvfb x = GetParam() ? test::Xvfb() : test::Xvfb("1920x1080x24", {"-extension", "MIT-SHM"});
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  XWindow stage(c, "Kivo Stage Display", false, 0x00336699, 640, 360);
  XWindow lower(c, "Kivo Lower Third", true, 0x80402010, 320, 90);  // premultiplied, half transparent

  test::TestApp t;
  t.dispatcher().add(ndi_commands());
  ndi::ndi_state(t.app())->windows = ndi::default_window_system();
  std::vector<json> events;
  std::mutex mu;
  t.app().events().listen("ndi_output_status", [&](const json& p) {
    std::lock_guard lk(mu);
    events.push_back(p);
  });
  std::size_t before = test::standin_senders().size();
  json outs = json::array({capture_output("s", "Stage", "stage", "320x180"), capture_output("l", "LT", "lowerthird", "0x0")});
  ASSERT_EQ(t.invoke("ndi_start_all", {{"outputs", outs}, {"streamName", "X"}}), json(nullptr));
  auto all = test::standin_senders();
  // Waits up to 1000 x 10 ms, ten seconds; the assertions after the loop report a shortfall.
  for (int i = 0; i < 1000; ++i) {
    all = test::standin_senders();
    if (all.size() == before + 2 && all[before].frames.size() >= 35 && all[before + 1].frames.size() >= 35) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(all.size(), before + 2);
  const auto& s = all[before];
  const auto& l = all[before + 1];
  ASSERT_GE(s.frames.size(), 35u);
  ASSERT_GE(l.frames.size(), 35u);
  const auto& sf = s.frames.back();
  EXPECT_EQ(sf.xres, 320);
  EXPECT_EQ(sf.yres, 180);
  // 0x00336699 is red 33, green 66, blue 99, sent as BGRA with the alpha made opaque.
  EXPECT_EQ(std::vector<int>(sf.center_pixel, sf.center_pixel + 4), (std::vector<int>{0x99, 0x66, 0x33, 255}));
  const auto& lf = l.frames.back();
  EXPECT_EQ(lf.xres, 320);
  EXPECT_EQ(lf.yres, 90);
  // 0x80402010 keeps alpha 80 and its premultiplied colours unchanged, just reordered to BGRA.
  EXPECT_EQ(std::vector<int>(lf.center_pixel, lf.center_pixel + 4), (std::vector<int>{0x10, 0x20, 0x40, 0x80}));
  // Never faster than 30 a second (the rate kept under load is the benchmark's business).
  auto span = s.frames[31].mono_ns - s.frames[1].mono_ns;
  EXPECT_GT(span, 900'000'000);

  lower.close();
  // Two events for the windows found and one for the closed one. The lock is dropped before the
  // sleep so the listener can add to the list.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lk(mu);
      if (events.size() == 3) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  // Senders stop before the lock is taken for the rest of the test, since a listener still running
  // would need it.
  ASSERT_EQ(t.invoke("ndi_stop_all"), json(nullptr));
  std::lock_guard lk(mu);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2], (json{{"id", "l"}, {"name", "X (LT)"}, {"windowTitle", "Kivo Lower Third"}, {"live", false}}));
  xcb_disconnect(c);
}

INSTANTIATE_TEST_SUITE_P(Ways, NdiX11Capture, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "SharedMemory" : "XConnection"; });

}  // namespace
}  // namespace kivo
