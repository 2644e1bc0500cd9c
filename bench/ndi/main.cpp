// NDI output costs per 1920×1080 frame (window capture, then the one-pass
// shrink and channel swap), the same frame's cost while three outputs run, and
// the sustained frame rate of those three outputs, against a private Xvfb and
// the stand-in runtime (which reads every frame it is sent, as a real sender
// would). Run by hand: build/bench/ndi_bench [--seconds 60]
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "ndi/commands.hpp"
#include "ndi/frames.hpp"
#include "ndi/platform.hpp"
#include "ndi/state.hpp"
#include "ndi/standin.hpp"
#include "support/test_app.hpp"
#include "support/xvfb.hpp"

using namespace kivo;
using Clock = std::chrono::steady_clock;

static std::uint32_t open_window(xcb_connection_t* c, const char* title, std::uint16_t w, std::uint16_t h) {
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t id = xcb_generate_id(c);
  std::uint32_t bg = 0x00204060;
  xcb_create_window(c, s->root_depth, id, s->root, 0, 0, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                    XCB_CW_BACK_PIXEL, &bg);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, std::uint32_t(std::strlen(title)), title);
  xcb_map_window(c, id);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return id;
}

static double pct(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

static double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

int main(int argc, char** argv) {
  int seconds = 60;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(2, std::atoi(argv[i + 1]));
  setenv("NDI_RUNTIME_DIR_V6", KIVO_NDI_STANDIN_DIR "/good", 1);
  test::Xvfb x;
  if (!x.ok()) return std::puts("Xvfb did not start"), 1;
  xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
  auto id = open_window(c, "Kivo Projection", 1920, 1080);
  open_window(c, "Kivo Stage Display", 1920, 1080);
  open_window(c, "Kivo Lower Third", 1920, 1080);

  // Per-frame stages on one 1920×1080 window.
  auto sys = ndi::default_window_system()();
  ndi::FrameConverter small, full;
  std::vector<std::uint8_t> small_out, full_out;
  std::vector<double> cap, down, same;
  for (int i = 0; i < 60; ++i) {
    auto t0 = Clock::now();
    auto pic = sys->capture_view(id);
    auto t1 = Clock::now();
    if (!pic) return std::puts("capture failed"), 1;
    small.convert(*pic, {1280, 720}, false, small_out);
    auto t2 = Clock::now();
    full.convert(*pic, pic->size, false, full_out);
    auto t3 = Clock::now();
    cap.push_back(ms_between(t0, t1));
    down.push_back(ms_between(t1, t2));
    same.push_back(ms_between(t2, t3));
  }
  std::printf("per 1920x1080 frame (ms)             p50     p95\n");
  std::printf("  capture                          %6.2f  %6.2f\n", pct(cap, .5), pct(cap, .95));
  std::printf("  shrink + swap to 1280x720 BGRA   %6.2f  %6.2f\n", pct(down, .5), pct(down, .95));
  std::printf("  swap at 1920x1080 (no shrink)    %6.2f  %6.2f\n", pct(same, .5), pct(same, .95));
  std::vector<double> total;
  for (std::size_t i = 0; i < cap.size(); ++i) total.push_back(cap[i] + down[i]);
  std::printf("  capture + shrink to 1280x720     %6.2f  %6.2f  (goal: under 10 ms)\n", pct(total, .5), pct(total, .95));

  // Three outputs for the run's length.
  test::TestApp t;
  t.dispatcher().add(ndi_commands());
  ndi::ndi_state(t.app())->windows = ndi::default_window_system();
  std::size_t before = test::standin_senders().size();
  json outs = json::array();
  const char* types[] = {"main", "stage", "lowerthird"};
  for (int i = 0; i < 3; ++i)
    outs.push_back({{"id", std::to_string(i)}, {"name", types[i]}, {"enabled", true}, {"type", types[i]}, {"resolution", "1920x1080"}});
  auto r = t.invoke("ndi_start_all", {{"outputs", outs}});
  if (!r) return std::printf("start failed: %s\n", r.error().c_str()), 1;
  // Meanwhile one more capture of the audience window, as an output takes it, ten times a second:
  // the cost of a frame while the three feeds share the machine and the X server.
  std::vector<double> loaded;
  {
    ndi::WindowCapture probe("Kivo Projection", {1920, 1080}, false, nullptr, ndi::default_window_system());
    auto end = Clock::now() + std::chrono::seconds(seconds + 2);
    while (Clock::now() < end) {
      auto t0 = Clock::now();
      if (probe.capture_frame()) loaded.push_back(ms_between(t0, Clock::now()));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  (void)t.invoke("ndi_stop_all");
  if (!loaded.empty())
    std::printf("one 1920x1080 frame while three outputs run (ms): p50 %.2f  p95 %.2f  (goal: p95 under 12 ms)\n",
                pct(loaded, .5), pct(loaded, .95));
  auto all = test::standin_senders();
  std::printf("sustained rate, three 1920x1080 outputs over %d s (goal: 30.0 fps each, within 0.2)\n", seconds);
  for (std::size_t i = before; i < all.size(); ++i) {
    const auto& f = all[i].frames;
    // Skip the first second (window lookup, warm-up), count the rest.
    if (f.empty()) continue;
    auto start = f.front().mono_ns + 1'000'000'000;
    auto stop = start + std::int64_t(seconds) * 1'000'000'000;
    std::size_t n = 0;
    std::vector<double> gaps;
    std::int64_t last = -1;
    for (const auto& fr : f) {
      if (fr.mono_ns < start || fr.mono_ns >= stop) continue;
      ++n;
      if (last >= 0) gaps.push_back(double(fr.mono_ns - last) / 1e6);
      last = fr.mono_ns;
    }
    std::printf("  %-22s %6.2f fps   interval p50 %.1f ms  p99 %.1f ms\n", all[i].name.c_str(), double(n) / seconds,
                gaps.empty() ? 0.0 : pct(gaps, .5), gaps.empty() ? 0.0 : pct(gaps, .99));
  }
  xcb_disconnect(c);
  return 0;
}
