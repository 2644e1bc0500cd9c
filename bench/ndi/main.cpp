// NDI output costs per 1920×1080 frame (window capture, downscale, channel
// swap) and the sustained frame rate of three outputs at once, against a
// private Xvfb and the stand-in runtime. Run by hand: build/bench/ndi_bench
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

int main() {
  setenv("NDI_RUNTIME_DIR_V6", KIVO_NDI_STANDIN_DIR "/good", 1);
  test::Xvfb x;
  if (!x.ok()) return std::puts("Xvfb did not start"), 1;
  xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
  auto id = open_window(c, "Kivo Projection", 1920, 1080);
  open_window(c, "Kivo Stage Display", 1920, 1080);
  open_window(c, "Kivo Lower Third", 1920, 1080);

  // Per-frame stages on one 1920×1080 window.
  auto sys = ndi::default_window_system()();
  std::vector<double> cap, down, swap;
  for (int i = 0; i < 60; ++i) {
    auto t0 = Clock::now();
    auto pic = sys->capture(id);
    auto t1 = Clock::now();
    auto small = ndi::box_downscale(pic->bytes, pic->size, {1280, 720});
    auto t2 = Clock::now();
    ndi::rgba_to_bgra(pic->bytes, false);
    auto t3 = Clock::now();
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    cap.push_back(ms(t0, t1));
    down.push_back(ms(t1, t2));
    swap.push_back(ms(t2, t3));
  }
  std::printf("per 1920x1080 frame (ms)  p50     p95\n");
  std::printf("  capture               %6.2f  %6.2f\n", pct(cap, .5), pct(cap, .95));
  std::printf("  downscale to 1280x720 %6.2f  %6.2f\n", pct(down, .5), pct(down, .95));
  std::printf("  channel swap          %6.2f  %6.2f\n", pct(swap, .5), pct(swap, .95));
  std::vector<double> total;
  for (std::size_t i = 0; i < cap.size(); ++i) total.push_back(cap[i] + down[i] + swap[i]);
  std::printf("  all three             %6.2f  %6.2f  (goal: under 10 ms)\n", pct(total, .5), pct(total, .95));

  // Three outputs for five seconds.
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
  std::this_thread::sleep_for(std::chrono::seconds(6));
  (void)t.invoke("ndi_stop_all");
  auto all = test::standin_senders();
  std::printf("sustained rate, three 1920x1080 outputs (goal: 30 fps each)\n");
  for (std::size_t i = before; i < all.size(); ++i) {
    const auto& f = all[i].frames;
    // Skip the first second (window lookup, warm-up), count the next five.
    std::size_t n = 0;
    if (f.empty()) continue;
    auto start = f.front().mono_ns + 1'000'000'000;
    for (const auto& fr : f)
      if (fr.mono_ns >= start && fr.mono_ns < start + 5'000'000'000) ++n;
    std::printf("  %-22s %5.1f fps\n", all[i].name.c_str(), double(n) / 5.0);
  }
  xcb_disconnect(c);
  return 0;
}
