// Games nobody plays in the real desktop windows: the program's own console and audience window in
// the GTK/WebKit host under Xvfb. Each game's first screen, and then each game's play screen (a
// question or a round waiting, its clock counting down where it has one), comes to rest a while
// after it is shown on both windows (tests/support/game_scenes.json); from then on the audience
// window draws a frame only when a clock on it ticks (at most once a second), else none, and
// neither page runs a decoration that loops forever, asks for animation frames or changes the
// game's elements but for a clock's tick; a tick reaches the audience as the clock's change alone,
// with no whole live state sent for it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "games_gui/games_desktop.hpp"
#include "support/desktop_program.hpp"
#include "support/game_scenes.hpp"

using namespace kivo;
using test::Program;
using namespace std::chrono_literals;

namespace {

class GamesAtRest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::games_desktop(); }

  // Every wait is a condition; its bound leaves room for a machine loaded at twice its cores.
  static constexpr auto kLong = 120s;
  static constexpr auto kWatch = 3s;

  // The console and the audience window, its page loaded, its frames counted.
  void open(Program& p) {
    ASSERT_TRUE(test::past_first_start(p)) << "the console did not come up";
    p.call("window.__kivoHost.invoke('window_open_projection', { outputType: 'main' }); return true;");
    ASSERT_TRUE(p.run_until([&] { return p.view(kAudience) != nullptr; }, kLong)) << "no audience window";
    ASSERT_TRUE(p.wait_for("return document.querySelector('.kivo-output-page')?.dataset.settings === 'loaded';", kLong, kAudience));
    g_signal_connect(p.view(kAudience), "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer n) -> gboolean {
      ++*static_cast<int*>(n);
      return FALSE;
    }), &frames_);
  }

  // Sets the scene, waits until the game rests on both windows, and checks what they do for a while.
  void check(Program& p, const test::GameScene& scene) {
    const test::PageCall call = [&](const std::string& body, const std::string& label) { return p.call(body, label); };
    const test::Spin spin = [](std::chrono::milliseconds t) { test::spin(t); };
    std::string why = test::set_scene(scene, call, spin, kAudience, kLong);
    ASSERT_EQ(why, "") << scene.id;
    why = test::wait_for_rest(call, spin, kAudience, kLong);
    ASSERT_EQ(why, "") << scene.id;
    ASSERT_EQ(p.call(test::game_side("watch", json::array({test::kConsoleScope}))), json(true)) << scene.id;
    ASSERT_EQ(p.call(test::game_side("watch", json::array({test::kAudienceScope})), kAudience), json(true)) << scene.id;
    ASSERT_EQ(p.call(kWatchRoutes, kAudience), json(true)) << scene.id;
    frames_ = 0;
    auto t0 = std::chrono::steady_clock::now();
    test::spin(kWatch);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const int frames = frames_;
    // A clock's tick reaches the audience as that change alone, on the game's own route: no whole
    // live state goes out for it.
    json routes = p.call("return window.__routes;", kAudience);
    ASSERT_TRUE(routes.is_object()) << scene.id;
    EXPECT_EQ(routes["whole"], 0) << scene.id << ": " << routes.dump();
    const json& changes = routes["changes"];
    EXPECT_LE(changes.size(), static_cast<std::size_t>(secs) + 2) << scene.id << ": " << routes.dump();
    if (scene.ticks && scene.play) {
      EXPECT_GE(changes.size(), 1u) << scene.id << ": the clock sent nothing";
    }
    for (const json& c : changes) {
      EXPECT_TRUE(c.contains("gameBase")) << scene.id << ": a whole game state for a tick: " << c.dump();
      std::size_t keys = 0;
      for (auto& [k, v] : c.items()) keys += !(k == "gameId" || k == "gameRun" || k == "gameSeq" || k == "gameBase");
      // A game's clocks, at most two (a turn's and a match's), and nothing else.
      EXPECT_LE(keys, 2u) << scene.id << ": " << c.dump();
    }
    // A clock that counts down draws once a second; nothing else draws.
    const int allowed = scene.ticks ? static_cast<int>(secs) + 2 : 1;
    EXPECT_LE(frames, allowed) << scene.id << ": the audience drew " << frames << " frames in " << secs << " s";
    for (const std::string label : {"main", kAudience}) {
      json seen = p.call(test::game_side("report"), label);
      ASSERT_TRUE(seen.is_object()) << scene.id << " on " << label;
      EXPECT_EQ(seen["loops"], json::array()) << scene.id << " on " << label << ": " << seen.dump();
      EXPECT_EQ(seen["rafs"], 0) << scene.id << " on " << label << ": " << seen.dump();
      EXPECT_LE(seen.value("batches", 0), scene.ticks ? seen.value("ms", 0) / 1000 + 1 : 0) << scene.id << " on " << label << ": " << seen.dump();
      EXPECT_EQ(seen["still"], true) << scene.id << " on " << label << ": " << seen.dump();
    }
  }

  static constexpr const char* kAudience = "projection-main";
  // In the audience page: counts the whole live states it hears (on the shared channel and through
  // the core) and keeps each message of the game's own route, from now on.
  static constexpr const char* kWatchRoutes = R"(
    if (!window.__routes) {
      const whole = (m) => { if (m && m.type === "CMD" && m.data && m.data.type === "SYNC") window.__routes.whole += 1; };
      window.__routes = { whole: 0, changes: [] };
      new BroadcastChannel("kivo_projection_sync").addEventListener("message", (e) => whole(e.data));
      window.__kivoHost.listen("sync_projection_data", whole);
      window.__kivoHost.listen("sync_game_state", (g) => window.__routes.changes.push(g));
    }
    window.__routes.whole = 0;
    window.__routes.changes = [];
    return true;)";
  int frames_ = 0;
};

// Every scene in order, watched when it is of the kind asked for: each game's first screen (`play`
// false) or its play screen, which the first screen's steps lead to.
void each_scene(bool play, const std::function<void(const test::GameScene&, bool watched)>& fn) {
  auto scenes = test::game_scenes();
  ASSERT_EQ(scenes.size(), 10u);
  for (auto& scene : scenes) fn(scene, scene.play == play);
}

TEST_F(GamesAtRest, EachGamesFirstScreenDrawsNothingOnceAtRest) {
  test::TempDir root;
  auto p = std::make_unique<Program>(root.path());
  open(*p);
  each_scene(false, [&](const test::GameScene& scene, bool watched) {
    if (watched) check(*p, scene);
  });
  p.reset();
}

TEST_F(GamesAtRest, EachGamesPlayScreenDrawsOnlyItsClockOnceAtRest) {
  test::TempDir root;
  auto p = std::make_unique<Program>(root.path());
  open(*p);
  const test::PageCall call = [&](const std::string& body, const std::string& label) { return p->call(body, label); };
  const test::Spin spin = [](std::chrono::milliseconds t) { test::spin(t); };
  each_scene(true, [&](const test::GameScene& scene, bool watched) {
    if (watched) check(*p, scene);
    else ASSERT_EQ(test::set_scene(scene, call, spin, kAudience, kLong), "") << scene.id;
  });
  p.reset();
}

}  // namespace

namespace {

// The audience window closed and opened again while a question's clock counts down: the new page
// takes the whole game state from the console (it missed every change before it), shows the
// clock the console shows, and follows it on the game's own route.
TEST_F(GamesAtRest, AnAudienceOpenedAgainWhileAClockCountsShowsAndFollowsTheConsolesClock) {
  test::TempDir root;
  auto p = std::make_unique<Program>(root.path());
  open(*p);
  const test::PageCall call = [&](const std::string& body, const std::string& label) { return p->call(body, label); };
  const test::Spin spin = [](std::chrono::milliseconds t) { test::spin(t); };
  for (auto& scene : test::game_scenes()) {
    if (!scene.id.starts_with("trivia-")) continue;
    ASSERT_EQ(test::set_scene(scene, call, spin, kAudience, kLong), "") << scene.id;
  }
  p->call("window.__kivoHost.invoke('window_close_projection', { outputType: 'main' }); return true;");
  ASSERT_TRUE(p->run_until([&] { return p->view(kAudience) == nullptr; }, kLong)) << "the audience window did not close";
  p->call("window.__kivoHost.invoke('window_open_projection', { outputType: 'main' }); return true;");
  ASSERT_TRUE(p->run_until([&] { return p->view(kAudience) != nullptr; }, kLong)) << "the audience window did not open again";
  ASSERT_TRUE(p->wait_for("return document.querySelector('.kivo-output-page')?.dataset.settings === 'loaded';", kLong, kAudience));
  const std::string seconds = "return document.querySelector('.kivo-trivia .kivo-trivia-seconds')?.textContent ?? '';";
  const std::string console_seconds = "return document.querySelector('.kivo-preview-panel .kivo-trivia-seconds')?.textContent ?? '';";
  // The same clock on both windows: read on the audience, then on the console, equal once (a
  // second may turn between the two reads).
  auto same_clock = [&](const std::string& other_than) -> std::string {
    for (auto end = std::chrono::steady_clock::now() + kLong; std::chrono::steady_clock::now() < end; test::spin(100ms)) {
      json a = p->call(seconds, kAudience), c = p->call(console_seconds);
      if (a.is_string() && a == c && !a.get<std::string>().empty() && a != json(other_than)) return a.get<std::string>();
    }
    return "";
  };
  const std::string first = same_clock("");
  ASSERT_NE(first, "") << "the audience never showed the console's clock: " << p->call(seconds, kAudience).dump() << " / " << p->call(console_seconds).dump();
  const std::string next = same_clock(first);
  EXPECT_NE(next, "") << "the audience did not follow the clock past " << first;
  p.reset();
}

}  // namespace
