/*
 * Works out whether the console window spills out of its monitor's work area and, if so, where it
 * should sit instead. plan_fit is pure arithmetic, so it can be run without a window.
 * fit_main_window_to_work_area feeds it live measurements from the host and applies the rectangle
 * it returns, and refit_main_window_later repeats that on a chain of timers. Input and the
 * resulting outer rectangle are in physical pixels, while the comparisons are made in logical
 * units.
 */
#include "output/fit.hpp"

#include <algorithm>
#include <cmath>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "output/displays.hpp"

namespace kivo {
using namespace std::chrono_literals;

FitPlan plan_fit(const Rect& outer, const Rect& work, double scale, FrameSize frame) {
  FitPlan p;
  // The floor keeps a zero or negative scale from breaking the divisions below.
  const double s = std::max(scale, 0.1);
  p.scale = s;
  p.work_x = work.x / s, p.work_y = work.y / s, p.work_w = work.width / s, p.work_h = work.height / s;
  p.frame_x = outer.x / s, p.frame_y = outer.y / s, p.frame_w = outer.width / s, p.frame_h = outer.height / s;
  constexpr double tol = 1.0;
  p.spills_bottom = p.frame_y + p.frame_h > p.work_y + p.work_h + tol;
  p.too_tall = p.frame_h > p.work_h + tol;
  p.spills_h = p.frame_x < p.work_x - tol || p.frame_x + p.frame_w > p.work_x + p.work_w + tol;
  if (!p.spills_bottom && !p.too_tall && !p.spills_h) return p;

  const double dw = std::max(0, frame.width), dh = std::max(0, frame.height);
  // The minimum inner size is raised by the decoration to give an outer minimum. With work
  // 1920x1040, scale 1, frame 1000x1100 and decoration 0x30, nh is max(min(1100, 1040), 390) =
  // 1040, which leaves an inner height of 1010.
  double nw = std::max(std::min(p.frame_w, p.work_w), 480.0 + dw);
  double nh = std::max(std::min(p.frame_h, p.work_h), 360.0 + dh);
  double nx = p.frame_x, ny = p.frame_y;
  // Order matters: the right and bottom edges are pulled in first so that the left and top checks
  // can override them. With a work width of 400 at x 0 and nw 480, nx becomes -80 here and then 0.
  if (nx + nw > p.work_x + p.work_w) nx = p.work_x + p.work_w - nw;
  if (ny + nh > p.work_y + p.work_h) ny = p.work_y + p.work_h - nh;
  if (nx < p.work_x) nx = p.work_x;  // left and top edges win
  if (ny < p.work_y) ny = p.work_y;
  auto px = [s](double v) { return static_cast<int>(std::lround(v * s)); };
  p.outer = Rect{px(nx), px(ny), px(nw), px(nh)};
  p.inner_w = static_cast<int>(std::lround(nw - dw));
  p.inner_h = static_cast<int>(std::lround(nh - dh));
  return p;
}

std::optional<Rect> fitted_bounds(const Rect& outer, const Rect& work, double scale, FrameSize frame) {
  return plan_fit(outer, work, scale, frame).outer;
}

void fit_main_window_to_work_area(App&, WindowHost& host) {
  const std::string label = output::kConsoleLabel;
  if (!host.exists(label)) return;
  auto monitor = host.monitor_of(label);
  if (!monitor) monitor = output::read_monitors(host).primary;
  if (!monitor) return;
  // An unknown maximized state counts as not maximized.
  if (host.is_maximized(label).value_or(false)) {
    log::info("window", "[FitWorkArea] maximized — OS already constrains it to the work area; leaving alone");
    return;
  }
  auto outer = host.bounds(label);
  if (!outer) return;
  const FrameSize deco = host.decoration_size(label);
  auto p = plan_fit(*outer, monitor->work_area, monitor->scale, deco);
  log::info("window",
            "[FitWorkArea] work {}x{} @({},{}) scale {:.2f} | frame {}x{} @({},{}) decor {}x{} | spills_bottom={} "
            "too_tall={} spills_h={}",
            p.work_w, p.work_h, p.work_x, p.work_y, p.scale, p.frame_w, p.frame_h, p.frame_x, p.frame_y,
            deco.width, deco.height, p.spills_bottom, p.too_tall,
            p.spills_h);
  if (!p.outer) return;
  host.set_bounds(label, *p.outer);
  log::info("window", "[FitWorkArea] re-seated: outer {}x{} @({},{}) via inner {}x{}", p.outer->width / p.scale,
            p.outer->height / p.scale, p.outer->x / p.scale, p.outer->y / p.scale, p.inner_w, p.inner_h);
}

void refit_main_window_later(App& app, WindowHost& host) {
  // 250 ms, then 750 ms more, then 1500 ms more: fits at ~0.25 s, 1 s, 2.5 s.
  App* a = &app;
  // The timers hold plain pointers, so app and host must outlive the last fit.
  WindowHost* h = &host;
  auto fit = [a, h] { a->post([a, h] { fit_main_window_to_work_area(*a, *h); }); };
  // Each further timer is started when the one before it fires, so the delays add up.
  app.runtime().after(Clock::scaled(250ms), [a, fit] {
    fit();
    a->runtime().after(Clock::scaled(750ms), [a, fit] {
      fit();
      a->runtime().after(Clock::scaled(1500ms), [fit] { fit(); });
    });
  });
}

}  // namespace kivo
