#include "app/fit.hpp"

#include <gtk/gtk.h>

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

  double nw = std::max(std::min(ow, ww), 480.0 + frame.width);
  double nh = std::max(std::min(oh, wh), 360.0 + frame.height);
  double nx = ox, ny = oy;
  if (nx + nw > wx + ww) nx = wx + ww - nw;
  if (ny + nh > wy + wh) ny = wy + wh - nh;
  if (nx < wx) nx = wx;  // left and top edges win
  if (ny < wy) ny = wy;
  auto px = [s](double v) { return static_cast<int>(std::lround(v * s)); };
  return Rect{px(nx), px(ny), px(nw), px(nh)};
}

bool window_is_maximized(const WindowHost& host, const std::string& label) {
  auto* w = static_cast<GtkWindow*>(host.native_window(label));
  return w && GTK_IS_WINDOW(w) && gtk_window_is_maximized(w);
}

FrameSize window_decoration_size(const WindowHost& host, const std::string& label) {
  auto* w = static_cast<GtkWindow*>(host.native_window(label));
  if (!w || !GTK_IS_WINDOW(w)) return {};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  if (!gdk) return {};
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  int inner_w = 0, inner_h = 0;
  gtk_window_get_size(w, &inner_w, &inner_h);
  return FrameSize{std::max(0, frame.width - inner_w), std::max(0, frame.height - inner_h)};
}

}  // namespace kivo
