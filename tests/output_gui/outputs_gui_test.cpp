// The output windows as real GTK/WebKit windows on a desktop with three
// monitors: each opens full screen and on top on its monitor, moves when the
// monitor layout changes, closes on command and when destroyed, and the lower
// third keeps its alpha channel where its page is transparent.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <optional>

#include "app/commands.hpp"
#include "core/app.hpp"
#include "core/clock.hpp"
#include "core/dispatcher.hpp"
#include "host/gtk_host.hpp"
#include "output/displays.hpp"
#include "pages.hpp"
#include "screens.hpp"
#include "support/page_calls.hpp"

using namespace kivo;
using namespace std::chrono_literals;

namespace {

const test::Head kPrimary{"DUMMY0", 1920, 1080, 0, 0};
const test::Head kProjector{"DUMMY1", 1280, 720, 1920, 0};
const test::Head kStage{"DUMMY2", 1024, 768, 3200, 0};

class Desk {
 public:
  Desk() : app_(test::app_paths_in(temp_.path()), main_, 4) {
    host::HostOptions o;
    o.website_data_dir = temp_ / "webview";
    o.serve_app = test::output_page;
    host_ = std::make_unique<host::GtkHost>(app_, std::move(o));
    host_->on_last_window_closed([] {});
    app_.set_windows(host_.get());
    register_all_commands(app_.dispatcher());
    app_.dispatcher().add({"test_report", Kind::window_thread, [this](Call& c) -> Result<json> {
                             std::lock_guard lk(mu_);
                             painted_.insert(c.window());
                             return json(nullptr);
                           },
                           ArgList{}});
    app_.events().listen("window_status_update", [this](const json& s) {
      std::lock_guard lk(mu_);
      statuses_.push_back(s);
    });
  }
  ~Desk() {
    app_.set_windows(nullptr);
    host_.reset();
  }

  App& app() { return app_; }
  host::GtkHost& host() { return *host_; }

  bool run_until(const std::function<bool()>& pred, std::chrono::seconds limit = 30s) { return test::run_until(pred, limit); }
  Result<json> invoke(const std::string& name, json args, const std::string& window = "main") {
    std::optional<Result<json>> out;
    app_.dispatcher().dispatch(name, std::move(args), window,
                               [&](Result<json> r) { app_.post([&out, r = std::move(r)] { out = r; }); });
    run_until([&] { return out.has_value(); }, 60s);
    return out ? *out : Result<json>(fail("no answer"));
  }
  bool painted(const std::string& label) {
    std::lock_guard lk(mu_);
    return painted_.contains(label);
  }
  std::optional<json> last_status() {
    std::lock_guard lk(mu_);
    if (statuses_.empty()) return std::nullopt;
    return statuses_.back();
  }

  GdkWindow* gdk(const std::string& label) {
    auto* w = static_cast<GtkWidget*>(host_->native_window(label));
    return w ? gtk_widget_get_window(w) : nullptr;
  }
  // Full screen and above, covering exactly the head (as the window manager reports it).
  bool covers(const std::string& label, const test::Head& h) {
    GdkWindow* g = gdk(label);
    if (!g) return false;
    auto state = gdk_window_get_state(g);
    if (!(state & GDK_WINDOW_STATE_FULLSCREEN) || !(state & GDK_WINDOW_STATE_ABOVE)) return false;
    GdkRectangle f;
    gdk_window_get_frame_extents(g, &f);
    return f.x == h.x && f.y == h.y && f.width == h.width && f.height == h.height;
  }
  std::string where(const std::string& label) {
    GdkWindow* g = gdk(label);
    if (!g) return "gone";
    GdkRectangle f;
    gdk_window_get_frame_extents(g, &f);
    return std::to_string(f.width) + "x" + std::to_string(f.height) + "+" + std::to_string(f.x) + "+" +
           std::to_string(f.y) + " state " + std::to_string(gdk_window_get_state(g));
  }

 private:
  test::TempDir temp_;
  host::GtkMainThread main_;
  App app_;
  std::unique_ptr<host::GtkHost> host_;
  std::mutex mu_;
  std::set<std::string> painted_;
  std::vector<json> statuses_;
};

// The window's own pixels, alpha included: (alpha, red) at a point.
std::pair<int, int> pixel(GdkWindow* g, int x, int y) {
  Display* d = GDK_WINDOW_XDISPLAY(g);
  XImage* img = XGetImage(d, GDK_WINDOW_XID(g), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return {-1, -1};
  unsigned long p = XGetPixel(img, 0, 0);
  int depth = img->depth;
  XDestroyImage(img);
  int alpha = depth == 32 ? static_cast<int>((p >> 24) & 0xff) : 255;
  return {alpha, static_cast<int>((p >> 16) & 0xff)};
}

}  // namespace

TEST(OutputWindows, OnTheirMonitorsAcrossLayoutChanges) {
  if (auto why = test::Screens::missing(); !why.empty()) GTEST_SKIP() << why;
  test::Screens screens;
  ASSERT_TRUE(screens.ok()) << "the X server or the window manager did not start";
  ASSERT_TRUE(screens.layout({kPrimary, kProjector, kStage}));
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Desk d;
  ASSERT_TRUE(d.run_until([&] { return d.host().monitors().size() == 3; })) << "GDK sees three monitors";

  WindowConfig console;
  console.label = "main";
  console.url = "index.html";
  console.x = 100;
  console.y = 100;
  ASSERT_TRUE(d.host().create_window(console));

  // Audience on the first monitor that is not the primary; stage and lower third by id.
  ASSERT_EQ(d.invoke("window_open_projection", {{"outputType", "main"}}), json(nullptr));
  ASSERT_EQ(d.invoke("window_open_projection", {{"outputType", "stage"}, {"monitorId", "monitor-3"}}), json(nullptr));
  ASSERT_EQ(d.invoke("window_open_projection", {{"outputType", "lowerthird"}, {"monitorId", "monitor-1"}}), json(nullptr));
  EXPECT_TRUE(d.run_until([&] { return d.covers("projection-main", kProjector); })) << d.where("projection-main");
  EXPECT_TRUE(d.run_until([&] { return d.covers("projection-stage", kStage); })) << d.where("projection-stage");
  EXPECT_TRUE(d.run_until([&] { return d.covers("projection-lowerthird", kPrimary); })) << d.where("projection-lowerthird");
  auto title = [&](const char* l) { return std::string(gtk_window_get_title(GTK_WINDOW(d.host().native_window(l)))); };
  EXPECT_EQ(title("projection-main"), "Kivo Projection");
  EXPECT_EQ(title("projection-stage"), "Kivo Stage Display");
  EXPECT_EQ(title("projection-lowerthird"), "Kivo Lower Third");
  EXPECT_EQ(d.last_status(), json({{"main", true}, {"stage", true}, {"lowerthird", true}}));

  // The lower third is see-through where its page is, opaque on its bar; the audience window is opaque.
  ASSERT_TRUE(d.run_until([&] { return d.painted("projection-lowerthird") && d.painted("projection-main"); }, 60s));
  d.run_until([] { return false; }, 1s);  // let the last frame reach the window
  GdkWindow* lt = d.gdk("projection-lowerthird");
  EXPECT_EQ(gdk_visual_get_depth(gdk_window_get_visual(lt)), 32) << "an RGBA visual";
  EXPECT_EQ(pixel(lt, 960, 200).first, 0) << "transparent above the bar";
  EXPECT_EQ(pixel(lt, 960, 1000), std::make_pair(255, 255)) << "the opaque red bar";
  EXPECT_EQ(pixel(d.gdk("projection-main"), 640, 100).first, 255);

  // The stage monitor goes away: the watcher moves the stage display (and the lower third) to the projector.
  double scale_before = Clock::scale();
  Clock::set_scale(0.1);
  auto watcher = output::start_display_watcher(d.app(), d.host());
  ASSERT_TRUE(d.run_until([&] { return d.last_status().has_value(); }));
  d.run_until([] { return false; }, 1s);  // the first check announces but moves nothing

  // Nothing changes for two seconds (ten passes of the watcher at this pace): a pass that finds the
  // same layout asks the X server nothing, and the main loop wakes only for the passes and what the
  // toolkit itself needs. Counts, not times: a loaded machine wakes the loop less often, never more.
  {
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    auto waits = [] {  // the times this thread slept in its main loop's poll (or on a lock)
      std::ifstream in("/proc/thread-self/status");
      for (std::string line; std::getline(in, line);)
        if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(24));
      return -1L;
    };
    XSync(x, False);
    unsigned long requests = XNextRequest(x);
    long slept = waits();
    test::spin(2s);
    unsigned long asked = XNextRequest(x) - requests;
    long woke = waits() - slept;
    EXPECT_LE(asked, 4u) << "X requests while the layout stayed the same";
    EXPECT_LE(woke, 60) << "main-loop wake-ups in two quiet seconds";
    std::printf("quiet window: %lu X requests, %ld main-loop wake-ups in 2 s\n", asked, woke);
  }

  ASSERT_TRUE(screens.layout({kPrimary, kProjector}));
  EXPECT_TRUE(d.run_until([&] { return d.covers("projection-stage", kProjector); })) << d.where("projection-stage");
  EXPECT_TRUE(d.run_until([&] { return d.covers("projection-lowerthird", kProjector); })) << d.where("projection-lowerthird");
  EXPECT_TRUE(d.run_until([&] { return d.covers("projection-main", kProjector); })) << d.where("projection-main");
  watcher->stop();
  Clock::set_scale(scale_before);

  // Closed on command: only that output ends.
  ASSERT_EQ(d.invoke("window_close_projection", {{"outputType", "stage"}}), json(nullptr));
  EXPECT_FALSE(d.host().exists("projection-stage"));
  EXPECT_TRUE(d.host().exists("projection-main"));
  ASSERT_TRUE(d.run_until([&] { return d.last_status() == json({{"main", true}, {"stage", false}, {"lowerthird", true}}); }));

  // Closed by its user (as the window manager asks): forgotten, and the console hears of it.
  gtk_window_close(GTK_WINDOW(d.host().native_window("projection-lowerthird")));
  ASSERT_TRUE(d.run_until([&] { return !d.host().exists("projection-lowerthird"); }));
  ASSERT_TRUE(d.run_until([&] { return d.last_status() == json({{"main", true}, {"stage", false}, {"lowerthird", false}}); }));
  EXPECT_TRUE(d.host().exists("main"));
}
