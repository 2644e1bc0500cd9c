// Window operations of the GTK host: visibility, full screen, placement,
// zoom, titles, loads and the monitors. Positions and sizes are in device
// pixels; GTK works in logical ones.
#include <algorithm>

#include "context/app_address.hpp"
#include "host/gtk_host_parts.hpp"

namespace kivo::host {

bool GtkHost::exists(const std::string& label) const { return find(label) != nullptr; }

std::vector<std::string> GtkHost::labels() const {
  std::vector<std::string> out;
  for (auto& [l, w] : windows_) out.push_back(l);
  return out;
}

void GtkHost::show(const std::string& label) {
  if (auto* w = find(label)) gtk_widget_show(w->win);
}
void GtkHost::hide(const std::string& label) {
  if (auto* w = find(label)) gtk_widget_hide(w->win);
}
void GtkHost::focus(const std::string& label) {
  if (auto* w = find(label)) gtk_window_present(GTK_WINDOW(w->win));
}
void GtkHost::close(const std::string& label) {
  if (auto* w = find(label)) gtk_widget_destroy(w->win);
}
// Nullopt means that no such window is open, which a caller can tell from false for a hidden one.
std::optional<bool> GtkHost::is_visible(const std::string& label) const {
  if (auto* w = find(label)) return gtk_widget_get_visible(w->win) != 0;
  return std::nullopt;
}

void GtkHost::set_fullscreen(const std::string& label, bool on) {
  auto* w = find(label);
  if (!w) return;
  // The flag records what was asked for, and is_fullscreen answers from it without asking the
  // window manager.
  w->fullscreen = on;
  if (!on) {
    gtk_window_unfullscreen(GTK_WINDOW(w->win));
    return;
  }
  GdkDisplay* d = gdk_display_get_default();
  // The index was stored when the window was placed, and monitors may have gone since: a stored 1
  // with one monitor left fails the check, and GTK then chooses the monitor.
  if (w->monitor && *w->monitor >= 0 && *w->monitor < gdk_display_get_n_monitors(d))
    gtk_window_fullscreen_on_monitor(GTK_WINDOW(w->win), gtk_widget_get_screen(w->win), *w->monitor);
  else gtk_window_fullscreen(GTK_WINDOW(w->win));
}
std::optional<bool> GtkHost::is_fullscreen(const std::string& label) const {
  if (auto* w = find(label)) return w->fullscreen;
  return std::nullopt;
}
void GtkHost::set_always_on_top(const std::string& label, bool on) {
  if (auto* w = find(label)) gtk_window_set_keep_above(GTK_WINDOW(w->win), on);
}
void GtkHost::set_maximized(const std::string& label, bool on) {
  auto* w = find(label);
  if (!w) return;
  if (on) gtk_window_maximize(GTK_WINDOW(w->win));
  else gtk_window_unmaximize(GTK_WINDOW(w->win));
}
void GtkHost::set_zoom(const std::string& label, double factor) {
  // A zero, negative or NaN factor fails the comparison and leaves the zoom as it is.
  if (auto* w = find(label); w && factor > 0) webkit_web_view_set_zoom_level(w->view, factor);
}
std::optional<double> GtkHost::zoom(const std::string& label) const {
  if (auto* w = find(label)) return webkit_web_view_get_zoom_level(w->view);
  return std::nullopt;
}

namespace {
// The monitor that holds a point in logical pixels, as an index, or nullopt.
std::optional<int> monitor_at(int x, int y) {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return std::nullopt;
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(d, i), &g);
    // The right and bottom edges are exclusive, so neighbours do not both claim a point: a monitor
    // at x 0 with width 1920 holds 1919, and 1920 belongs to the one beside it.
    if (x >= g.x && x < g.x + g.width && y >= g.y && y < g.y + g.height) return i;
  }
  return std::nullopt;
}
}  // namespace

void GtkHost::set_position(const std::string& label, int x, int y) {
  auto* w = find(label);
  if (!w) return;
  // GTK moves windows in logical pixels, so a device x of 3840 at scale 2 becomes 1920. The lower
  // bound of 1 keeps the divisions below from dividing by zero.
  int scale = std::max(1, gtk_widget_get_scale_factor(w->win));
  gtk_window_move(GTK_WINDOW(w->win), x / scale, y / scale);
  // Full screen goes to the monitor the window was last placed on.
  if (auto m = monitor_at(x / scale, y / scale)) w->monitor = m;
}

void GtkHost::set_bounds(const std::string& label, const Rect& b) {
  auto* w = find(label);
  if (!w) return;
  int scale = std::max(1, gtk_widget_get_scale_factor(w->win));
  // Going through set_position also records the monitor, so a later full screen follows a window
  // placed by its bounds.
  set_position(label, b.x, b.y);
  // GTK refuses a size below 1, which the division can produce: a width of 1 at scale 2 gives 0
  // and is raised to 1.
  gtk_window_resize(GTK_WINDOW(w->win), std::max(1, b.width / scale), std::max(1, b.height / scale));
}

std::optional<bool> GtkHost::is_maximized(const std::string& label) const {
  if (auto* w = find(label)) return gtk_window_is_maximized(GTK_WINDOW(w->win)) != 0;
  return std::nullopt;
}

void GtkHost::minimize(const std::string& label) {
  if (auto* w = find(label)) gtk_window_iconify(GTK_WINDOW(w->win));
}

// Measures what the window manager adds by taking GTK's own window size from the outer frame: a
// frame of 810 by 640 around 800 by 600 gives 10 by 40. A window that is not open or has no GDK
// window yet gives the default FrameSize.
FrameSize GtkHost::decoration_size(const std::string& label) const {
  auto* w = find(label);
  if (!w) return {};
  GdkWindow* gdk = gtk_widget_get_window(w->win);
  if (!gdk) return {};
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  int inner_w = 0, inner_h = 0;
  gtk_window_get_size(GTK_WINDOW(w->win), &inner_w, &inner_h);
  return FrameSize{std::max(0, frame.width - inner_w), std::max(0, frame.height - inner_h)};
}

std::optional<Rect> GtkHost::bounds(const std::string& label) const {
  auto* w = find(label);
  if (!w) return std::nullopt;
  int scale = std::max(1, gtk_widget_get_scale_factor(w->win));
  Rect r;
  GdkWindow* gdk = gtk_widget_get_window(w->win);
  // Once mapped, the window has a real frame, whose extents take in the window manager's border
  // and title bar. Before that, GTK's own position and size are used, which do not include them.
  if (gdk && gtk_widget_get_mapped(w->win)) {
    GdkRectangle f;
    gdk_window_get_frame_extents(gdk, &f);
    r = {f.x, f.y, f.width, f.height};
  } else {
    gtk_window_get_position(GTK_WINDOW(w->win), &r.x, &r.y);
    gtk_window_get_size(GTK_WINDOW(w->win), &r.width, &r.height);
  }
  return Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

void GtkHost::set_title(const std::string& label, const std::string& title) {
  if (auto* w = find(label)) gtk_window_set_title(GTK_WINDOW(w->win), title.c_str());
}

// An application window may be given a bare page path, which is resolved against kAppOrigin; an
// address holding "://" is taken as it stands. A browser tab gets no such completion and loads
// only what tab_web_uri accepts. A refusal is silent here, so callers that need the reason use
// navigate.
void GtkHost::load_url(const std::string& label, const std::string& url) {
  auto* w = find(label);
  if (!w) return;
  std::string uri = url;
  if (w->app && uri.find("://") == std::string::npos) uri = context::app_address(kAppOrigin, uri);
  if (!w->app && !tab_web_uri(uri)) return;
  // Set after the checks, so a refused address leaves the earlier home in place.
  w->home = uri;
  webkit_web_view_load_uri(w->view, uri.c_str());
}

Result<void> GtkHost::navigate(const std::string& label, const std::string& url) {
  auto* w = find(label);
  if (!w) return fail("The window " + label + " is not open.");
  // This repeats load_url's own test because load_url returns nothing: without it a refused
  // address would be reported as a success.
  if (!w->app && !tab_web_uri(url)) return fail("The browser tab " + label + " opens only web addresses, not " + url);
  load_url(label, url);
  return {};
}

void GtkHost::reload(const std::string& label) {
  if (auto* w = find(label)) webkit_web_view_reload(w->view);
}

std::optional<std::string> GtkHost::current_url(const std::string& label) const {
  auto* w = find(label);
  if (!w) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(w->view);
  // WebKit gives null while the view has no address; that becomes an empty string, since nullopt
  // stands for a window that is not open.
  return std::string(uri ? uri : "");
}

std::optional<Point> GtkHost::client_origin(const std::string& label) const {
  auto* w = find(label);
  if (!w) return std::nullopt;
  GdkWindow* gdk = gtk_widget_get_window(w->win);
  if (!gdk) return std::nullopt;
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  // The page's own coordinates start at its web view, below what the window holds above it (the
  // console's menu bar), as a client area starts below a native menu.
  int vx = 0, vy = 0;
  // The offset is added while everything is still logical and scaled together with the origin: a
  // window at 100, 200 whose view starts 30 lower gives 200, 460 at scale 2. If GTK cannot relate
  // the two widgets, the window's own origin is used.
  if (w->view && gtk_widget_translate_coordinates(GTK_WIDGET(w->view), w->win, 0, 0, &vx, &vy)) {
    x += vx;
    y += vy;
  }
  int scale = std::max(1, gtk_widget_get_scale_factor(w->win));
  return Point{x * scale, y * scale};
}

std::optional<double> GtkHost::scale_factor(const std::string& label) const {
  auto* w = find(label);
  if (!w) return std::nullopt;
  // GTK's scale factor is a whole number, so a fractional desktop scale does not show here.
  return std::max(1, gtk_widget_get_scale_factor(w->win));
}

namespace {
// With `work_area` false the work area is the geometry: GDK's X11 backend reads a work area with
// round trips to the X server (the desktop's work-area property, and the place of every full-screen
// window to see whether one covers the monitor), while the rest is what GDK already holds.
MonitorInfo monitor_info(GdkMonitor* m, int index, bool work_area = true) {
  MonitorInfo info;
  info.index = index;
  const char* model = gdk_monitor_get_model(m);
  info.name = model ? model : "";  // nameless: the pages call it "Unknown Display"
  int scale = std::max(1, gdk_monitor_get_scale_factor(m));
  info.scale = scale;
  GdkRectangle g, wa;
  gdk_monitor_get_geometry(m, &g);
  if (work_area) gdk_monitor_get_workarea(m, &wa);
  else wa = g;
  // Origins are scaled as well as sizes, each by this monitor's own factor: a logical x of 1920 at
  // scale 2 is reported as 3840.
  info.geometry = {g.x * scale, g.y * scale, g.width * scale, g.height * scale};
  info.work_area = {wa.x * scale, wa.y * scale, wa.width * scale, wa.height * scale};
  info.primary = gdk_monitor_is_primary(m);
  return info;
}
}  // namespace

namespace {
std::vector<MonitorInfo> all_monitors(bool work_area) {
  std::vector<MonitorInfo> out;
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return out;
  int n = gdk_display_get_n_monitors(d);
  for (int i = 0; i < n; ++i) out.push_back(monitor_info(gdk_display_get_monitor(d, i), i, work_area));
  // With no primary set on the desktop the first monitor stands in, so a list that is not empty
  // has a primary one. monitor_of applies the same rule and must stay in step with it.
  if (!out.empty() && std::none_of(out.begin(), out.end(), [](auto& m) { return m.primary; })) out[0].primary = true;
  return out;
}
}  // namespace

std::vector<MonitorInfo> GtkHost::monitors() const { return all_monitors(true); }

// For callers that need only the arrangement: each work_area equals the geometry here, so panels
// and docks are not taken off.
std::vector<MonitorInfo> GtkHost::monitor_layout() const { return all_monitors(false); }

std::optional<MonitorInfo> GtkHost::monitor_of(const std::string& label) const {
  auto* w = find(label);
  if (!w) return std::nullopt;
  GdkDisplay* d = gdk_display_get_default();
  GdkWindow* gdk = gtk_widget_get_window(w->win);
  if (!d || !gdk) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(d, gdk);
  // A GdkMonitor does not carry its index, so the list is searched for the same pointer; the index
  // then matches the one monitors() reports.
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i)
    if (gdk_display_get_monitor(d, i) == m) {
      auto info = monitor_info(m, i);
      if (!gdk_display_get_primary_monitor(d) && i == 0) info.primary = true;
      return info;
    }
  return std::nullopt;
}

// Hands out the GtkWidget pointer itself, not a window-system handle, and adds no reference: it
// must not be used after the window is destroyed.
void* GtkHost::native_window(const std::string& label) const {
  auto* w = find(label);
  return w ? w->win : nullptr;
}


}  // namespace kivo::host
