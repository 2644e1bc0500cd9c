#pragma once
// Keeping the console window inside its monitor's work area: the arithmetic,
// the fit itself and the delayed re-fits after the console is revealed.
#include <optional>
#include <string>

#include "core/app.hpp"
#include "core/window_host.hpp"

namespace kivo {

// What one fit decides, in logical units of the monitor (physical / scale).
struct FitPlan {
  double scale = 1.0;  // at least 0.1
  double work_x = 0, work_y = 0, work_w = 0, work_h = 0;
  double frame_x = 0, frame_y = 0, frame_w = 0, frame_h = 0;
  bool spills_bottom = false, too_tall = false, spills_h = false;
  // Set when the window must move: its new outer rectangle (physical pixels)
  // and the inner size it gets (logical).
  std::optional<Rect> outer;
  int inner_w = 0, inner_h = 0;
};

// Only spilling past the bottom or a side, or being taller than the work
// area, counts (with 1 logical unit of tolerance). The outer size shrinks to
// the work area while the inner size stays at least 480 x 360; when the
// window cannot lie inside, its left and top edges win.
FitPlan plan_fit(const Rect& outer, const Rect& work, double scale, FrameSize frame = {});

// The outer bounds (physical pixels) the window should get, or nullopt when it fits.
std::optional<Rect> fitted_bounds(const Rect& outer, const Rect& work, double scale, FrameSize frame = {});

// Shrinks and moves the console window into the work area of its monitor
// (else of the primary monitor) when it spills over; a maximized console is
// left alone. Window thread.
void fit_main_window_to_work_area(App& app, WindowHost& host);

// Fits again after 250, 750 and 1500 ms more (about 0.25 s, 1 s and 2.5 s).
void refit_main_window_later(App& app, WindowHost& host);

}  // namespace kivo
