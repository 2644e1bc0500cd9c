// Games in the real desktop windows: the program's own console page in the
// GTK/WebKit host under Xvfb (with a null audio sink), its real set-up and
// core. A game's sound files play: the music of a tug of war match started in
// the preview and of a guess-the-word round put live is playing, its time
// going on, and no sound element of the page failed. A game that is left stops
// sounding: the match left for another card, and the round left for a song
// put live, have no sound element playing one second later and ask for none in
// the sixteen seconds after (a left match would sound "fail" at the end of
// every 15 s turn).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/desktop_program.hpp"
#include "support/xvfb.hpp"

using namespace kivo;
using test::Program;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class GamesInTheWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A sink that plays nothing, so that no sound device is needed.
    setenv("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:512,pulsesink:0,alsasink:0,openalsink:0", 1);
    static test::Xvfb* display = new test::Xvfb("1600x900x24");
    ASSERT_TRUE(display->ok());
    setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:9", 1);
    setenv("VITE_UPDATE_FEED_URL", "https://127.0.0.1:9/latest.json", 1);
    ASSERT_TRUE(host::GtkHost::init_toolkit());
  }
};

// From here on, every media element the page plays, and each play() with its time.
const char* kWatchPlays = R"(
  window.__plays = [];
  window.__played = new Set();
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    window.__plays.push({ src: this.src.split('/').pop(), at: performance.now() });
    window.__played.add(this);
    return play.call(this);
  };
  return true;)";

// The files of the elements playing now.
const char* kSounding = "return [...window.__played].filter((e) => !e.paused).map((e) => e.src.split('/').pop());";
// The music of the game whose sounds are in `folder` is playing with its time going on, and no
// sound element of the page failed.
std::string music_plays(const std::string& folder) {
  return "const all = [...window.__played];"
         "const music = all.find((e) => e.src.endsWith(" + json("/assets/games/" + folder + "/sounds/bgm-synth.mp3").dump() + "));"
         "if (!music || music.paused || music.error || all.some((e) => e.src && e.error)) return false;"
         "const from = music.currentTime;"
         "await new Promise((r) => setTimeout(r, 400));"
         "return !music.paused && !music.error && music.currentTime > from;";
}
// What the page played, for a failure's message.
const char* kPlayed =
    "return { plays: window.__plays, elements: [...window.__played].map((e) => ({ src: e.src, paused: e.paused, error: e.error && e.error.code, t: e.currentTime })) };";

std::string click(const std::string& selector) {
  return "const el = document.querySelector(" + json(selector).dump() + "); if (!el) return false; el.click(); return true;";
}

std::string click_button(const std::string& within, const std::string& text) {
  return "const b = [...document.querySelectorAll(" + json(within + " button").dump() + ")].find((x) => x.textContent.trim() === " +
         json(text).dump() + "); if (!b) return false; b.click(); return true;";
}

std::string present(const std::string& selector) { return "return !!document.querySelector(" + json(selector).dump() + ");"; }

// One second after leaving nothing plays, and in the sixteen seconds after that nothing is asked to.
void silent_after_leaving(Program& p, const std::string& what) {
  p.run_until([] { return false; }, 1s);
  EXPECT_EQ(p.call("return !!document.querySelector('#kivo-bottom-status-bar');"), json(true)) << what << ": the console is gone";
  EXPECT_EQ(p.call(kSounding), json::array()) << what;
  const json from = p.call("return performance.now();");
  p.run_until([] { return false; }, 16s);
  EXPECT_EQ(p.call("return window.__plays.filter((x) => x.at >= " + from.dump() + ");"), json::array()) << what;
  EXPECT_EQ(p.call(kSounding), json::array()) << what;
}

TEST_F(GamesInTheWindows, AGameLeftSoundsNoMore) {
  test::TempDir root;
  {
    fs::path songs = root.path() / "home" / "Documents" / "Kivo" / "Library" / "Songs";
    fs::create_directories(songs);
    std::ofstream(songs / "Amazing_Grace.txt") << "TITLE: Amazing Grace\n\nAmazing grace! How sweet the sound\nThat saved a wretch like me!\n";
  }
  auto p = std::make_unique<Program>(root.path());
  ASSERT_TRUE(test::past_first_start(*p)) << "the console did not come up";
  ASSERT_EQ(p->call(kWatchPlays), json(true));
  const std::string pv = ".kivo-preview-panel";
  // The game's music asked for.
  const std::string bgm_playing = "return window.__plays.some((x) => x.src === 'bgm-synth.mp3');";
  const std::string reset = "window.__plays.length = 0; return true;";

  // Tug of war in the preview: a match started, then another card picked.
  ASSERT_TRUE(p->wait_for(click(".kivo-header-tab[data-tab='games']"), 30s));
  ASSERT_TRUE(p->wait_for(click(".kivo-game-card[data-game='game:tug-of-war']"), 30s));
  ASSERT_TRUE(p->wait_for(click(pv + " .kivo-tug-topic[data-topic='addition']"), 60s));
  ASSERT_TRUE(p->wait_for(click_button(pv, "CONTINUE ▶"), 10s));
  ASSERT_TRUE(p->wait_for(click_button(pv, "CONTINUE ▶"), 10s));
  ASSERT_TRUE(p->wait_for(click(pv + " .kivo-tug-start"), 10s));
  ASSERT_TRUE(p->wait_for(present(pv + " .kivo-tug[data-status='playing']"), 30s));
  ASSERT_TRUE(p->wait_for(bgm_playing, 30s)) << p->call(kPlayed).dump();
  EXPECT_TRUE(p->wait_for(music_plays("math_adventure"), 30s)) << "the match's music: " << p->call(kPlayed).dump();
  p->save_picture("games_gui", "tug-playing");
  ASSERT_TRUE(p->wait_for(click(".kivo-game-card[data-game='game:animal-sounds']"), 10s));
  silent_after_leaving(*p, "the tug match left for another card");

  // Guess the word put live and played, then a song put live.
  p->run_until([] { return false; }, 1s);
  p->call(reset);
  const std::string guess = ".kivo-game-card[data-game='game:guess-the-word']";
  ASSERT_TRUE(p->wait_for("const c = document.querySelector(" + json(guess).dump() + "); if (!c) return false; c.click(); c.click(); return true;", 10s));
  ASSERT_TRUE(p->wait_for(click(pv + " .kivo-guess-play"), 30s));
  ASSERT_TRUE(p->wait_for(present(pv + " .kivo-guess[data-screen='playing']"), 30s));
  ASSERT_TRUE(p->wait_for(bgm_playing, 30s)) << p->call(kPlayed).dump();
  EXPECT_TRUE(p->wait_for(music_plays("guess_the_word"), 30s)) << "the round's music: " << p->call(kPlayed).dump();
  ASSERT_TRUE(p->wait_for(click(".kivo-header-tab[data-tab='songs']"), 10s));
  ASSERT_TRUE(p->wait_for("const r = [...document.querySelectorAll('.kivo-lib-row')].find((x) => x.textContent.includes('Amazing Grace')); if (!r) return false; r.click(); return true;", 60s));
  ASSERT_TRUE(p->wait_for("const c = document.querySelector('#subpanel-song-item-0'); if (!c) return false; c.click(); c.click(); return true;", 30s));
  ASSERT_TRUE(p->wait_for(present("#subpanel-song-item-0[data-live]"), 30s));
  silent_after_leaving(*p, "the guess round left for a song put live");
  p->save_picture("games_gui", "song-live");
  p.reset();
}

}  // namespace
