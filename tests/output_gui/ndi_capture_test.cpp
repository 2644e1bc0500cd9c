// NDI outputs fed from the program's own output windows: the GTK/WebKit stage
// display and lower third, opened by the output command, are found by title,
// captured at 30 frames a second and sent to the stand-in runtime; the lower
// third keeps its alpha where its page is transparent.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/desktop.hpp"
#include "ndi/frames.hpp"
#include "ndi/standin.hpp"
#include "pages.hpp"

using namespace kivo;

namespace {

const bool kRuntimeFolder = setenv("NDI_RUNTIME_DIR_V6", KIVO_NDI_STANDIN_DIR "/good", 1) == 0;

void serve_output_pages(host::HostOptions& o, const AppPaths&) { o.serve_app = test::output_page; }

json output(const std::string& id, const std::string& type) {
  return {{"id", id}, {"name", id}, {"enabled", true}, {"type", type}, {"resolution", "640x360"}};
}

const test::StandinSender* sender(const std::vector<test::StandinSender>& all, const std::string& name) {
  for (const auto& s : all)
    if (s.name == name && !s.destroyed) return &s;
  return nullptr;
}

}  // namespace

TEST(NdiWindowCapture, TheProgramsStageAndLowerThirdWindowsAreSent) {
  ASSERT_TRUE(kRuntimeFolder);
  test::Desktop d(serve_output_pages);
  WindowConfig console = d.window("main", "index.html");
  ASSERT_TRUE(d.host().create_window(console));
  ASSERT_EQ(d.invoke("window_open_projection", {{"outputType", "stage"}}), json(nullptr));
  ASSERT_EQ(d.invoke("window_open_projection", {{"outputType", "lowerthird"}}), json(nullptr));
  ASSERT_TRUE(d.wait_reports({"projection-stage/painted", "projection-lowerthird/painted"}, 60));
  d.run_until([] { return false; }, 1);  // let the last frame reach the windows

  json outs = json::array({output("Stage", "stage"), output("LT", "lowerthird")});
  ASSERT_EQ(d.invoke("ndi_start_all", {{"outputs", outs}, {"streamName", "Kivo"}}), json(nullptr));
  // Frames are captured off the window thread while the windows keep running.
  auto enough = [&] {
    auto all = test::standin_senders();
    auto* s = sender(all, "Kivo (Stage)");
    auto* l = sender(all, "Kivo (LT)");
    return s && l && s->frames.size() >= 40 && l->frames.size() >= 40;
  };
  ASSERT_TRUE(d.run_until(enough, 30)) << "40 frames of each output";
  const auto all = test::standin_senders();
  const auto& stage = *sender(all, "Kivo (Stage)");
  const auto& lower = *sender(all, "Kivo (LT)");

  // Each window, as large as its monitor, is scaled down into 640×360 with its shape kept.
  auto fitted = [&](const char* label) {
    GdkWindow* g = gtk_widget_get_window(static_cast<GtkWidget*>(d.host().native_window(label)));
    return ndi::fit_size({std::uint32_t(gdk_window_get_width(g)), std::uint32_t(gdk_window_get_height(g))}, {640, 360});
  };
  const std::pair<const test::StandinSender*, ndi::Size> sent[] = {{&stage, fitted("projection-stage")},
                                                                  {&lower, fitted("projection-lowerthird")}};
  for (const auto& [s, size] : sent) {
    const auto& f = s->frames.back();
    EXPECT_TRUE(size.width <= 640 && size.height <= 360 && (size.width == 640 || size.height == 360)) << s->name;
    EXPECT_EQ(f.xres, int(size.width)) << s->name;
    EXPECT_EQ(f.yres, int(size.height)) << s->name;
    EXPECT_EQ(f.line_stride, f.xres * 4) << s->name;
    EXPECT_EQ(double(f.frame_rate_n) / f.frame_rate_d, 30.0) << s->name;
    // Sent no faster than 30 a second, and held near it.
    auto span = s->frames[31].mono_ns - s->frames[1].mono_ns;
    EXPECT_GT(span, 900'000'000) << s->name;
    EXPECT_LT(span, 2'000'000'000) << s->name;
  }
  // The stage display is opaque: black in the middle, red along the bottom.
  const auto& sf = stage.frames.back();
  EXPECT_EQ(std::vector<int>(sf.center_pixel, sf.center_pixel + 4), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(sf.alpha_min, 255);
  // The lower third is see-through above its bar and opaque on it.
  const auto& lf = lower.frames.back();
  EXPECT_EQ(lf.center_pixel[3], 0);
  EXPECT_EQ(lf.first_pixel[3], 0);
  EXPECT_EQ(lf.alpha_min, 0);
  EXPECT_EQ(lf.alpha_max, 255);

  ASSERT_EQ(d.invoke("ndi_stop_all", json::object()), json(nullptr));
}
