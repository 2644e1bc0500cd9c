// The set-up hook and the hand-over from the splash window to the console.
#include <gtest/gtest.h>

#include <fstream>

#include "app/background.hpp"
#include "output/fit.hpp"
#include "app/setup.hpp"
#include "bible_seed/seed_run.hpp"
#include "core/clock.hpp"
#include "core/database_state.hpp"
#include "core/log.hpp"
#include "fake_host.hpp"
#include "gtk_harness.hpp"
#include "host/menu_gtk.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace kivo;
using namespace std::chrono_literals;

namespace {

const char* kWarning = "Frontend never emitted 'ready'; showing main window via fallback";

class SetupHook : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::gtk_available()) << "no X display for GTK";
    // 20 s become 20 ms; the re-fits 250/750/1500 ms become 1 ms each.
    Clock::set_scale(0.001);
    // The background checks the hook starts reach only a closed loopback port.
    setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:9", 1);
    setenv("VITE_UPDATE_FEED_URL", "https://127.0.0.1:9/latest.json", 1);
    main_ = std::make_unique<test::GlibMainThread>();
    AppPaths p;
    p.home = dir_ / "home";
    p.app_data = dir_ / "data";
    p.documents = dir_ / "home" / "Documents";
    p.resources = dir_ / "resources";
    app_ = std::make_unique<App>(p, *main_, 2);
    host_.add(kSplashLabel, true, true);
    host_.add(kMainLabel, false, true);
    sink_ = log::add_sink([this](log::Level l, std::string_view, std::string_view m) {
      if (l == log::Level::warn) {
        std::lock_guard lk(host_.mu);
        warnings_.emplace_back(m);
      }
    });
  }
  void TearDown() override {
    log::remove_sink(sink_);
    // The hook starts a Bible seed run on its own thread; it uses the App until it ends.
    bible_seed::wait_for_seed_runs();
    // The (scaled) fallback timer posts to the window thread; let that run while the App and the
    // host it refers to still exist, so that nothing of this test reaches the next one.
    test::pump_for(60ms);
    app_.reset();
    test::pump_for(10ms);
    Clock::set_scale(1.0);
  }
  bool main_visible() { return host_.is_visible(kMainLabel).value_or(false); }
  std::vector<std::string> warnings() {
    std::lock_guard lk(host_.mu);
    return warnings_;
  }

  test::TempDir dir_;
  std::unique_ptr<test::GlibMainThread> main_;
  std::unique_ptr<App> app_;
  test::FakeHost host_;
  std::uint64_t sink_ = 0;
  std::vector<std::string> warnings_;
};

}  // namespace

TEST_F(SetupHook, PreparesFoldersDatabaseAndMenu) {
  ASSERT_TRUE(run_setup_hook(*app_, host_, host::install_app_menu));
  EXPECT_TRUE(fs::is_directory(dir_ / "home/Documents/Kivo/Library/Songs"));
  EXPECT_TRUE(fs::is_directory(dir_ / "data/MediaPlayer"));
  auto db = app_->try_state<DatabaseState>();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->lock()->scalar_i64("SELECT count(*) FROM sqlite_master WHERE name = 'bible_verses_fts'"), 1);
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(host_.gtk(kMainLabel)));
  EXPECT_TRUE(GTK_IS_BOX(box));
  // The splash window gets no menu.
  EXPECT_TRUE(GTK_IS_LABEL(gtk_bin_get_child(GTK_BIN(host_.gtk(kSplashLabel)))));
  // Nothing is handed over before `ready`.
  EXPECT_FALSE(main_visible());
  EXPECT_TRUE(host_.exists(kSplashLabel));
}

TEST_F(SetupHook, ReadyHandsOverOnceAndTheFallbackStaysQuiet) {
  ASSERT_TRUE(run_setup_hook(*app_, host_, host::install_app_menu));
  int fits_in_setup = host_.bounds_queries;
  EXPECT_EQ(fits_in_setup, 1);

  app_->events().emit("ready", nullptr);
  EXPECT_TRUE(main_visible());
  EXPECT_EQ(host_.count("focus main"), 1);
  ASSERT_TRUE(test::pump_until([&] { return !host_.exists(kSplashLabel); }));
  // The fit at hand-over and the three re-fits.
  ASSERT_TRUE(test::pump_until([&] { return host_.bounds_queries >= fits_in_setup + 4; }));

  test::pump_for(100ms);  // well past the (scaled) 20 s fallback
  EXPECT_TRUE(warnings().empty());
  EXPECT_EQ(host_.bounds_queries, fits_in_setup + 4);

  app_->events().emit("ready", nullptr);  // a reloaded console page
  test::pump_for(30ms);
  EXPECT_EQ(host_.count("show main"), 1);
  EXPECT_EQ(host_.count("close splashscreen"), 1);
  EXPECT_EQ(host_.bounds_queries, fits_in_setup + 4);
}

TEST_F(SetupHook, ReadyAimedAtAnotherWindowIsNotTheConsoles) {
  ASSERT_TRUE(run_setup_hook(*app_, host_, host::install_app_menu));
  app_->events().emit_to("projection-main", "ready", nullptr);
  EXPECT_FALSE(main_visible());
  app_->events().emit_to(kMainLabel, "ready", nullptr);
  EXPECT_TRUE(main_visible());
}

TEST_F(SetupHook, WithoutReadyTheFallbackWarnsAndHandsOver) {
  ASSERT_TRUE(run_setup_hook(*app_, host_, host::install_app_menu));
  ASSERT_TRUE(test::pump_until([&] { return main_visible(); }));
  EXPECT_EQ(warnings(), std::vector<std::string>{kWarning});
  ASSERT_TRUE(test::pump_until([&] { return !host_.exists(kSplashLabel); }));
  EXPECT_EQ(host_.count("focus main"), 1);

  // A late `ready` runs the hand-over again without harm.
  app_->events().emit("ready", nullptr);
  test::pump_for(30ms);
  EXPECT_EQ(host_.count("show main"), 2);
  EXPECT_EQ(host_.count("close splashscreen"), 1);  // already gone
  EXPECT_EQ(warnings().size(), 1u);
}

TEST_F(SetupHook, FallbackDoesNothingWhenTheConsoleIsGone) {
  start_ready_fallback(*app_, host_);
  host_.close(kMainLabel);
  test::pump_for(100ms);
  EXPECT_TRUE(warnings().empty());
  EXPECT_TRUE(host_.exists(kSplashLabel));
}

TEST(SetupFatal, ExitsWith101AndTheMessage) {
  EXPECT_EXIT(fatal_startup("Failed to initialize database: file is not a database"), ::testing::ExitedWithCode(101),
              "Failed to initialize database: file is not a database");
}

TEST(FitWorkArea, Cases) {
  const Rect work{0, 0, 1920, 1040};
  struct Case {
    const char* what;
    Rect outer;
    Rect work;
    double scale;
    std::optional<Rect> want;
  } cases[] = {
      {"inside", {100, 100, 1280, 800}, work, 1.0, std::nullopt},
      {"within tolerance", {0, 0, 1921, 1041}, work, 1.0, std::nullopt},
      {"top edge alone does not count", {0, -50, 800, 600}, work, 1.0, std::nullopt},
      {"spills at the bottom", {100, 600, 1280, 800}, work, 1.0, Rect{100, 240, 1280, 800}},
      {"taller than the work area", {0, 0, 1920, 1080}, work, 1.0, Rect{0, 0, 1920, 1040}},
      {"past the left side", {-300, 10, 800, 600}, work, 1.0, Rect{0, 10, 800, 600}},
      {"past the right side", {1500, 10, 800, 600}, work, 1.0, Rect{1120, 10, 800, 600}},
      {"keeps 480x360 inside; top-left wins", {0, 0, 1000, 800}, {0, 0, 400, 300}, 1.0, Rect{0, 0, 480, 360}},
      {"scaled monitor", {200, 1200, 2560, 1600}, {0, 0, 3840, 2080}, 2.0, Rect{200, 480, 2560, 1600}},
      {"second monitor", {1920 + 1000, 0, 1280, 800}, {1920, 0, 1920, 1040}, 1.0, Rect{2560, 0, 1280, 800}},
  };
  for (auto& c : cases) {
    auto got = fitted_bounds(c.outer, c.work, c.scale);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(got->x, c.want->x) << c.what;
      EXPECT_EQ(got->y, c.want->y) << c.what;
      EXPECT_EQ(got->width, c.want->width) << c.what;
      EXPECT_EQ(got->height, c.want->height) << c.what;
    }
  }
  // The frame counts against the inner minimum.
  auto framed = fitted_bounds({0, 0, 1000, 800}, {0, 0, 400, 300}, 1.0, FrameSize{10, 40});
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->width, 490);
  EXPECT_EQ(framed->height, 400);
  // A scale below 0.1 is taken as 0.1.
  auto tiny = fitted_bounds({0, 0, 100, 100}, {0, 0, 10, 10}, 0.0);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width, 48);  // 480 logical units at scale 0.1
  EXPECT_EQ(tiny->height, 36);
}
