// Media in the real desktop windows: the program's own pages in the GTK/WebKit
// host under Xvfb (with a null audio sink), its real set-up and core. An mp4
// (H.264/AAC), a webm (VP9/Opus) and an mp3 play from the media player folder
// in the console's media player, two videos of the media library play as the
// live background, and a broken file says why in the player. A video counts
// as played when its time advances and its first frame is on screen: the
// window's own picture shows the clip's colour where the video is.
#include <gtest/gtest.h>

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>

#include "app/commands.hpp"
#include "app/setup.hpp"
#include "core/app.hpp"
#include "host/gtk_host.hpp"
#include "host/menu_gtk.hpp"
#include "host/run_app.hpp"
#include "support/page_calls.hpp"
#include "support/test_app.hpp"
#include "support/xvfb.hpp"

using namespace kivo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Rgb {
  int r, g, b;
};

// The clips: each video one flat colour, so that its frame is known on screen.
struct Clip {
  std::string name;
  std::vector<std::string> args;  // ffmpeg arguments before the output file
  std::optional<Rgb> colour;      // videos
};

std::vector<std::string> video_args(const char* colour, const char* vcodec, const char* acodec) {
  return {"-f", "lavfi", "-i", std::string("color=c=") + colour + ":s=320x240:r=25:d=8",
          "-f", "lavfi", "-i", "sine=frequency=440:duration=8", "-shortest",
          "-c:v", vcodec, "-pix_fmt", "yuv420p", "-c:a", acodec};
}

const std::vector<Clip>& player_clips() {
  static const std::vector<Clip> clips = {
      {"green.mp4", video_args("0x20c040", "libx264", "aac"), Rgb{0x20, 0xc0, 0x40}},
      {"blue.webm", video_args("0x2050d0", "libvpx-vp9", "libopus"), Rgb{0x20, 0x50, 0xd0}},
      {"tone.mp3", {"-f", "lavfi", "-i", "sine=frequency=330:duration=8", "-c:a", "libmp3lame"}, std::nullopt},
  };
  return clips;
}

const std::vector<Clip>& background_clips() {
  static const std::vector<Clip> clips = {
      {"magenta.mp4", video_args("0xc020b0", "libx264", "aac"), Rgb{0xc0, 0x20, 0xb0}},
      {"orange.webm", video_args("0xe08020", "libvpx-vp9", "libopus"), Rgb{0xe0, 0x80, 0x20}},
  };
  return clips;
}

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void make_clip(const fs::path& dir, const Clip& c) {
  std::string cmd = "ffmpeg -hide_banner -loglevel error -y";
  for (auto& a : c.args) cmd += " " + quote(a);
  cmd += " " + quote((dir / c.name).string());
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The program on a private display: the real context, host, set-up and pages.
class Program {
 public:
  explicit Program(const fs::path& root) : paths_(paths_in(root)), app_(paths_, main_, 4) {
    register_all_commands(app_.dispatcher());
    DesktopContext ctx = build_context(paths_);
    host_ = std::make_unique<host::GtkHost>(app_, std::move(ctx.host));
    host_->on_last_window_closed([] {});
    app_.set_windows(host_.get());
    for (auto& w : ctx.windows) EXPECT_TRUE(host_->create_window(w)) << w.label;
    auto r = run_setup_hook(app_, *host_, host::install_app_menu);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    g_signal_connect(view("main"), "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) { ++*static_cast<int*>(data); }),
                     &endings_);
  }
  ~Program() {
    app_.set_windows(nullptr);
    host_.reset();
  }

  static AppPaths paths_in(const fs::path& root) {
    AppPaths p = test::app_paths_in(root);
    p.resources = fs::path(KIVO_BINARY_DIR) / "resources";
    return p;
  }

  const AppPaths& paths() const { return paths_; }

  // Runs the loop until pred holds or the limit passes.
  bool run_until(const std::function<bool()>& pred, std::chrono::seconds limit = 60s) { return test::run_until(pred, limit, 50); }

  // The window's web view, below its menu bar when it has one.
  WebKitWebView* view(const std::string& label) { return test::find_web_view(host_->native_window(label)); }

  // The body of an async function run in the page; its value as JSON.
  json call(const std::string& body, const std::string& label = "main") { return test::call_page(view(label), body); }

  // Waits until the expression (the body of an async function) answers true.
  bool wait_for(const std::string& body, std::chrono::seconds limit = 60s, const std::string& label = "main") {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (host_->exists(label) && call(body, label) == json(true)) return true;
      run_until([] { return false; }, 0s);
      g_usleep(100 * 1000);
      g_main_context_iteration(nullptr, FALSE);
    }
    return false;
  }

  // The colour of the console window's own picture at a page point (CSS pixels).
  std::optional<Rgb> pixel(double x, double y, const std::string& label = "main") {
    std::optional<Rgb> out;
    bool done = false;
    struct Ask {
      double x, y;
      std::optional<Rgb>* out;
      bool* done;
    } ask{x, y, &out, &done};
    webkit_web_view_get_snapshot(
        view(label), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer data) {
          auto* a = static_cast<Ask*>(data);
          *a->done = true;
          cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
          if (!s) return;
          cairo_surface_flush(s);
          int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
          int px = static_cast<int>(a->x), py = static_cast<int>(a->y);
          if (px >= 0 && py >= 0 && px < w && py < h) {
            auto* row = cairo_image_surface_get_data(s) + py * cairo_image_surface_get_stride(s);
            std::uint32_t v = reinterpret_cast<std::uint32_t*>(row)[px];
            *a->out = Rgb{static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff), static_cast<int>(v & 0xff)};
          }
          cairo_surface_destroy(s);
        },
        &ask);
    run_until([&] { return done; }, 20s);
    return out;
  }

  // Saves the console window's picture under test-artifacts/media_gui.
  void save_picture(const std::string& name, const std::string& label = "main") {
    fs::path dir = fs::path(KIVO_BINARY_DIR) / "test-artifacts" / "media_gui";
    fs::create_directories(dir);
    std::string file = (dir / (name + ".png")).string();
    bool done = false;
    struct Ask {
      std::string file;
      bool* done;
    } ask{file, &done};
    webkit_web_view_get_snapshot(
        view(label), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer data) {
          auto* a = static_cast<Ask*>(data);
          *a->done = true;
          if (cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, nullptr)) {
            cairo_surface_write_to_png(s, a->file.c_str());
            cairo_surface_destroy(s);
          }
        },
        &ask);
    run_until([&] { return done; }, 20s);
  }

  // Whether the window shows `want` (within a margin for colour conversion) at the middle of the element.
  bool shows(const std::string& element, Rgb want, const std::string& label = "main") {
    json box = call("const r = (" + element + ").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];", label);
    if (!box.is_array()) return false;
    auto got = pixel(box[0].get<double>(), box[1].get<double>(), label);
    last_pixel_ = got;
    return got && std::abs(got->r - want.r) <= 24 && std::abs(got->g - want.g) <= 24 && std::abs(got->b - want.b) <= 24;
  }
  std::string last_pixel() const {
    if (!last_pixel_) return "none";
    return std::to_string(last_pixel_->r) + "," + std::to_string(last_pixel_->g) + "," + std::to_string(last_pixel_->b);
  }

 private:
  AppPaths paths_;
  host::GtkMainThread main_;
  App app_;
  std::unique_ptr<host::GtkHost> host_;
  std::optional<Rgb> last_pixel_;
  int endings_ = 0;

 public:
  // How often the console's web process has ended (the host loads the page again each time).
  int endings() const { return endings_; }
};

// One process, one display, one program: the steps share it.
struct Shared {
  test::Xvfb display{"1600x900x24"};
  test::TempDir clips;
  bool made = false;
};

Shared& shared() {
  static Shared* s = [] {
    // A sink that plays nothing, so that no sound device is needed.
    setenv("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:512,pulsesink:0,alsasink:0,openalsink:0", 1);
    return new Shared;
  }();
  return *s;
}

class MediaInTheWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(shared().display.ok());
    ASSERT_TRUE(host::GtkHost::init_toolkit());
  }
};

const char* kConsoleUp = "return !!document.querySelector('#kivo-bottom-status-bar');";

// Past the first start's tour and the connect-a-phone dialog.
void enter_console(Program& p) {
  ASSERT_TRUE(p.wait_for(kConsoleUp, 120s)) << "the console did not come up";
  ASSERT_TRUE(p.wait_for("return !!document.querySelector('.kivo-tour-card, .kivo-startup-modal');", 30s));
  p.call("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;");
  ASSERT_TRUE(p.wait_for("return !document.querySelector('.kivo-tour-card') && !!document.querySelector('.kivo-startup-modal');", 30s));
  p.call("const b = [...document.querySelectorAll('.kivo-startup-modal button')].find((x) => /continue/i.test(x.textContent)); "
         "b?.click(); return !!b;");
  ASSERT_TRUE(p.wait_for("return !document.querySelector('.kivo-startup-modal');", 30s));
}

std::string js_text(const std::string& s) { return json(s).dump(); }

// The clips, made once for the process.
void make_clips() {
  auto& s = shared();
  if (s.made) return;
  for (auto& c : player_clips()) make_clip(s.clips.path(), c);
  for (auto& c : background_clips()) make_clip(s.clips.path(), c);
  s.made = true;
}

TEST_F(MediaInTheWindows, PlayerAndBackgroundsPlayMp4WebmAndMp3AndABrokenFileSaysWhy) {
  auto& s = shared();
  ASSERT_NO_FATAL_FAILURE(make_clips());

  // The media player folder holds the three clips and a broken one; the media library the two
  // background videos, with the library's media list naming them.
  test::TempDir root;
  const AppPaths where = Program::paths_in(root.path());
  const fs::path player_dir = where.app_data / "MediaPlayer";
  const fs::path library = where.documents / "Kivo" / "Library";
  const fs::path videos = library / "Media" / "videos";
  fs::create_directories(player_dir);
  fs::create_directories(videos);
  for (auto& c : player_clips()) fs::copy_file(s.clips.path() / c.name, player_dir / c.name);
  {
    std::ofstream broken(player_dir / "broken.mp4", std::ios::binary);
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) broken.put(static_cast<char>(rng()));
  }
  json items = json::array();
  int n = 0;
  for (auto& c : background_clips()) {
    fs::copy_file(s.clips.path() / c.name, videos / c.name);
    items.push_back({{"id", "bg" + std::to_string(++n)}, {"name", c.name}, {"type", "video"}, {"url", (videos / c.name).string()},
                     {"category", "background"}, {"fileSize", fs::file_size(videos / c.name)}, {"timestamp", 1000 + n}});
  }
  std::ofstream(library / "media.json") << items.dump();
  auto p = std::make_unique<Program>(root.path());

  enter_console(*p);

  // The media player: each clip plays in the preview, its time advancing and its frame on screen.
  // Each step answers what went wrong, or nothing.
  const auto open_player = [&]() -> std::string {
    p->call("document.querySelector('.kivo-header-tab[data-tab=\"media_player\"]').click(); return true;");
    if (!p->wait_for("return document.querySelectorAll('[data-path]').length >= 4;"))
      return "the player lists " + p->call("return document.body.innerText.slice(0, 400);").dump();
    return {};
  };
  const auto play_clip = [&](const Clip& c) -> std::string {
    std::string item = "document.querySelector('[data-path$=" + js_text("/" + c.name) + "]')";
    p->call(item + ".click(); return true;");
    if (!p->wait_for("return !!document.querySelector('[data-role=\"preview\"][data-path$=" + js_text("/" + c.name) + "] [data-role=\"preview-media\"]');"))
      return "no preview";
    const std::string media = "document.querySelector('[data-role=\"preview-media\"]')";
    // Play, as the operator would once the element can play (a play() the engine drops while it
    // is still opening the file is pressed again, as an operator would).
    p->wait_for("return " + media + ".readyState >= 1;", 30s);
    p->call("document.querySelector('[data-role=\"play\"]').click(); return true;");
    if (!p->wait_for("return !" + media + ".paused;", 10s)) p->call("document.querySelector('[data-role=\"play\"]').click(); return true;");
    if (!p->wait_for("const m = " + media + "; return !!m && m.currentTime > 0.8 && !m.paused && !m.error;", 60s))
      return "not playing: " + p->call("const m = " + media + "; return m ? { t: m.currentTime, paused: m.paused, error: m.error && m.error.code, src: m.currentSrc } : null;").dump();
    if (c.colour) {
      if (p->call("const m = " + media + "; return m.readyState >= 2;") != json(true)) return "no frame ready";
      if (!p->run_until([&] { return p->shows(media, *c.colour); }, 20s)) return "the window shows " + p->last_pixel();
    } else if (!p->wait_for("return document.querySelector('.kivo-mp-audio-overlay')?.textContent.includes('Playing Audio');")) {
      return "no audio overlay";
    }
    if (p->call("return !!document.querySelector('[data-role=\"failure\"]');") != json(false)) return "a failure is shown";
    p->save_picture("player-" + c.name);
    return {};
  };
  // The web engine's own process can end under a loaded machine; the host then loads the console
  // again. A step it cut short is tried once more on the page the host brought back; anything
  // else that goes wrong is a failure.
  const auto step = [&](const std::string& what, const std::function<std::string()>& reopen, const std::function<std::string()>& run) {
    const int before = p->endings();
    std::string why = run();
    if (!why.empty() && p->endings() > before) {
      std::cerr << "[media] the web process ended during " << what << " (" << why << "); trying it again\n";
      EXPECT_TRUE(p->wait_for(kConsoleUp, 120s));
      p->call("document.querySelector('.kivo-startup-modal button')?.click(); return true;");
      why = reopen();
      if (why.empty()) why = run();
    }
    EXPECT_EQ(why, "") << what;
  };
  step("opening the player", open_player, open_player);
  for (auto& c : player_clips()) step(c.name, open_player, [&] { return play_clip(c); });

  // A broken file says why, and neither pretends to be ready nor goes live.
  step("broken.mp4", open_player, [&]() -> std::string {
    p->call("document.querySelector('[data-path$=\"/broken.mp4\"]').click(); return true;");
    if (!p->wait_for("return !!document.querySelector('[data-role=\"failure\"]');", 60s)) return "no failure shown";
    json failure = p->call("return [document.querySelector('[data-role=\"failure\"]')?.textContent, document.querySelector('[data-role=\"go-live\"]').disabled];");
    if (!failure.is_array() || !failure[0].is_string() || failure[0].get<std::string>().find("Cannot play “broken.mp4”") == std::string::npos ||
        failure[1] != json(true))
      return "the failure reads " + failure.dump();
    p->save_picture("player-broken");
    return {};
  });

  // The media library's videos, each put live as the background: the live monitor plays it.
  const auto open_media = [&]() -> std::string {
    p->call("document.querySelector('.kivo-header-tab[data-tab=\"media\"]').click(); return true;");
    return {};
  };
  const auto play_background = [&](const Clip& c) -> std::string {
    const std::string name = js_text(c.name);
    const std::string card = "[...document.querySelectorAll('.kivo-bg-card')].find((e) => e.querySelector('.kivo-bg-name')?.textContent === " + name + ")";
    if (!p->wait_for("return !!" + card + ";")) return "no card: " + p->call("return document.body.innerText.slice(0, 600);").dump();
    p->call("(" + card + ").querySelector('[data-role=\"set-default\"]').click(); return true;");
    const std::string video = "[...document.querySelectorAll('.kivo-live-panel video')].find((v) => decodeURIComponent(v.currentSrc).endsWith(" + name + "))";
    if (!p->wait_for("const v = " + video + "; return !!v && v.currentTime > 0.8 && !v.paused && !v.error;", 60s))
      return "not playing: " + p->call("return [...document.querySelectorAll('video')].map((v) => [v.currentSrc, v.currentTime, v.paused, v.error && v.error.code]);").dump();
    if (!p->run_until([&] { return p->shows(video, *c.colour); }, 20s)) return "the window shows " + p->last_pixel();
    p->save_picture("background-" + c.name);
    return {};
  };
  open_media();
  for (auto& c : background_clips()) step(c.name, open_media, [&] { return play_background(c); });
  p.reset();
}

// The media elements of a window that are heard now (playing, not muted, volume above 0): where
// each sits (the console's live panel, or its class) and the file it plays.
const char* kHeard =
    "return [...document.querySelectorAll('video, audio')].filter((m) => !m.paused && !m.muted && m.volume > 0)"
    ".map((m) => (m.closest('.kivo-live-player') ? 'live panel' : m.className || m.tagName) + ': ' + decodeURIComponent(m.currentSrc).split('/').pop());";

// Each clip put live from the media player plays on the audience window, which shares the outputs'
// web process with the stage display and the lower third: its time advances, a video's frame is on
// that window's picture. One element is heard, the console's live panel; the outputs and the
// console's preview are muted. The clips go live one after another, so that a clip takes over the
// element of the one before (the webm after the mp4) or gets a new one (the webm after the mp3).
TEST_F(MediaInTheWindows, LiveMediaPlaysOnTheAudienceAndIsHeardOnce) {
  auto& s = shared();
  ASSERT_NO_FATAL_FAILURE(make_clips());
  test::TempDir root;
  const AppPaths where = Program::paths_in(root.path());
  const fs::path player_dir = where.app_data / "MediaPlayer";
  fs::create_directories(player_dir);
  for (auto& c : player_clips()) fs::copy_file(s.clips.path() / c.name, player_dir / c.name);
  auto p = std::make_unique<Program>(root.path());
  enter_console(*p);

  const std::vector<std::string> outputs{"projection-main", "projection-stage", "projection-lowerthird"};
  for (auto& label : outputs) {
    p->call("document.querySelector('.kivo-hub-btn[data-output=" + js_text(label.substr(11)) + "]').click(); return true;");
    ASSERT_TRUE(p->wait_for("return document.readyState === 'complete' && !!document.querySelector('#root > *');", 60s, label)) << label;
  }
  p->call("document.querySelector('.kivo-header-tab[data-tab=\"media_player\"]').click(); return true;");
  ASSERT_TRUE(p->wait_for("return document.querySelectorAll('[data-path]').length >= 3;"));

  const auto& clips = player_clips();
  for (const Clip* clip : {&clips[0], &clips[1], &clips[2], &clips[1]}) {
    const Clip& c = *clip;
    SCOPED_TRACE(c.name);
    const std::string ends = js_text("/" + c.name);
    p->call("document.querySelector('[data-path$=" + ends + "]').click(); return true;");
    ASSERT_TRUE(p->wait_for("return !!document.querySelector('[data-role=\"preview\"][data-path$=" + ends + "]');"));
    p->call("document.querySelector('[data-role=\"go-live\"]').click(); return true;");

    const std::string shown = c.colour ? "document.querySelector('.kivo-media-video')" : "document.querySelector('.kivo-media-audio audio')";
    const std::string playing = "const m = " + shown + "; return !!m && decodeURIComponent(m.currentSrc).endsWith(" + ends +
                                ") && m.currentTime > 0.8 && !m.paused && !m.error;";
    EXPECT_TRUE(p->wait_for(playing, 60s, "projection-main"))
        << "not playing on the audience: " << p->call(std::string("return ") + "[...document.querySelectorAll('video, audio')].map((m) => "
                                                      "[m.currentSrc, m.currentTime, m.paused, m.readyState, m.networkState, m.error && m.error.code]);",
                                                      "projection-main").dump();
    if (c.colour) {
      EXPECT_TRUE(p->run_until([&] { return p->shows(shown, *c.colour, "projection-main"); }, 20s)) << "the audience shows " << p->last_pixel();
    } else {
      EXPECT_EQ(p->call("return document.querySelector('.kivo-media-audio')?.textContent;", "projection-main"), json("tone"));
    }
    p->save_picture("live-" + c.name, "projection-main");

    const json heard_here = json::array({"live panel: " + c.name});
    EXPECT_TRUE(p->wait_for("return JSON.stringify((() => { " + std::string(kHeard) + " })()) === " + js_text(heard_here.dump()) + ";", 30s))
        << "the console plays aloud " << p->call(kHeard).dump();
    for (auto& label : outputs) EXPECT_EQ(p->call(kHeard, label), json::array()) << label << " is heard";
    EXPECT_EQ(p->call("return !!document.querySelector('[data-role=\"live-failure\"]');"), json(false));
  }
  p.reset();
}

}  // namespace
