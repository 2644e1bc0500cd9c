/*
 * Works out where a window that spills out of its work area should go, and whether one covers that
 * area, as arithmetic on physical-pixel rectangles.
 */
#include "app/fit.hpp"

#include <algorithm>
#include <cmath>

namespace kivo {

std::optional<Rect> fitted_bounds(const Rect& outer, const Rect& work, double scale, FrameSize frame) {
  const double s = std::max(scale, 0.1);
  const double ox = outer.x / s, oy = outer.y / s, ow = outer.width / s, oh = outer.height / s;
  const double wx = work.x / s, wy = work.y / s, ww = work.width / s, wh = work.height / s;
  constexpr double tol = 1.0;
  const bool spills = oy + oh > wy + wh + tol || ox < wx - tol || ox + ow > wx + ww + tol || oh > wh + tol;
  if (!spills) return std::nullopt;

  // The minimum can exceed the work area, so the result may still spill to the right or downwards.
  double nw = std::max(std::min(ow, ww), 480.0 + frame.width);
  double nh = std::max(std::min(oh, wh), 360.0 + frame.height);
  double nx = ox, ny = oy;
  // At scale 2 with a work area 2000 pixels wide from 0, an outer x of 1200 and width of 1000
  // become 600 and 500; 1100 passes 1000, so x moves to 500, pixel 1000.
  if (nx + nw > wx + ww) nx = wx + ww - nw;
  if (ny + nh > wy + wh) ny = wy + wh - nh;
  if (nx < wx) nx = wx;  // left and top edges win
  if (ny < wy) ny = wy;
  auto px = [s](double v) { return static_cast<int>(std::lround(v * s)); };
  return Rect{px(nx), px(ny), px(nw), px(nh)};
}

bool fills_work_area(const Rect& outer, const Rect& work, double scale) {
  const double tol = std::max(scale, 0.1);
  auto near = [tol](int a, int b) { return std::abs(a - b) <= tol; };
  return near(outer.x, work.x) && near(outer.y, work.y) && near(outer.x + outer.width, work.x + work.width) &&
         near(outer.y + outer.height, work.y + work.height);
}

}  // namespace kivo
