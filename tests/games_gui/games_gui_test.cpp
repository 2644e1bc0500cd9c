// Games in the real desktop windows: the program's own console page in the
// GTK/WebKit host under Xvfb (with a null audio sink), its real set-up and
// core. A game's sound files play: the music of a tug of war match started in
// the preview and of a guess-the-word round put live is playing, its time
// going on, and no sound element of the page failed. A game that is left stops
// sounding: the match left for another card, and the round left for a song
// put live, have no sound element playing and ask for none in the sixteen
// seconds after (a left match would sound "fail" at the end of every 15 s
// turn). A game left lets its sound files go, and once no game is live or
// shown nothing of the games' sound holds a stream of the sound server open:
// no audio context runs and no sound element keeps a file loaded, also after
// an animal-sounds game put live, answered and left for a song. Shown again,
// the game sounds again, tones and files alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "games_gui/games_desktop.hpp"
#include "support/desktop_program.hpp"

using namespace kivo;
using test::Program;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class GamesInTheWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::games_desktop(); }
};

// Every wait below is a condition; its bound leaves room for a machine loaded at twice its cores,
// where starting a sound pipeline or answering a click can take many seconds.
constexpr auto kLong = 120s;

// From here on: every media element the page plays, and each play() with its time; every sound
// element the page makes; every audio context it makes.
const char* kWatchSound = R"(
  window.__plays = [];
  window.__played = new Set();
  window.__made = new Set();
  window.__contexts = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    window.__plays.push({ src: this.src.split('/').pop(), at: performance.now() });
    window.__played.add(this);
    return play.call(this);
  };
  const Audio = window.Audio;
  window.Audio = function (...args) {
    const el = new Audio(...args);
    window.__made.add(el);
    return el;
  };
  const Context = window.AudioContext;
  window.AudioContext = class extends Context {
    constructor(...args) {
      super(...args);
      window.__contexts.push(this);
    }
  };
  return true;)";

// The files of the elements playing now.
const char* kSounding = "return [...window.__played].filter((e) => !e.paused).map((e) => e.src.split('/').pop());";
const char* kNothingSounds = "return ![...window.__played].some((e) => !e.paused);";
// What of the games' sound holds a stream of the sound server: audio contexts not closed or
// suspended, and sound elements that still have a file loaded.
const char* kHeld =
    "return { contexts: window.__contexts.filter((c) => c.state === 'running').length,"
    "  files: [...window.__made].filter((e) => e.networkState !== HTMLMediaElement.NETWORK_EMPTY || e.readyState !== HTMLMediaElement.HAVE_NOTHING)"
    "    .map((e) => e.src.split('/').pop()) };";
const json kNothingHeld = {{"contexts", 0}, {"files", json::array()}};
// An audio context is running.
const char* kContextRuns = "return window.__contexts.some((c) => c.state === 'running');";

// The looping music of the game whose sounds are in `folder` is playing with its time going on
// since the last look, and no sound element of the page failed.
std::string music_plays(const std::string& folder) {
  return "const all = [...window.__played];"
         "const music = all.find((e) => e.src.endsWith(" + json("/assets/games/" + folder + "/sounds/bgm-synth.mp3").dump() + "));"
         "if (!music || music.paused || music.error || all.some((e) => e.src && e.error)) return false;"
         "window.__seen ??= new Map();"
         "const last = window.__seen.get(music);"
         "window.__seen.set(music, music.currentTime);"
         "return last !== undefined && music.currentTime > last;";
}
// A short sound file was played, its time moved, and it did not fail.
std::string file_played(const std::string& path) {
  return "const el = [...window.__played].find((e) => e.src.endsWith(" + json("/" + path).dump() + "));"
         "return !!el && !el.error && (el.ended || el.currentTime > 0);";
}
// What the page played, for a failure's message.
const char* kPlayed =
    "return { plays: window.__plays, elements: [...window.__made].map((e) => ({ src: e.src, paused: e.paused, net: e.networkState, ready: e.readyState, error: e.error && e.error.code, t: e.currentTime })),"
    "  contexts: window.__contexts.map((c) => c.state) };";

std::string click(const std::string& selector) {
  return "const el = document.querySelector(" + json(selector).dump() + "); if (!el) return false; el.click(); return true;";
}

// Two clicks on one element, as an operator's double click puts an item live.
std::string double_click(const std::string& selector) {
  return "const el = document.querySelector(" + json(selector).dump() + "); if (!el) return false; el.click(); el.click(); return true;";
}

std::string click_button(const std::string& within, const std::string& text) {
  return "const b = [...document.querySelectorAll(" + json(within + " button").dump() + ")].find((x) => x.textContent.trim() === " +
         json(text).dump() + "); if (!b) return false; b.click(); return true;";
}

std::string present(const std::string& selector) { return "return !!document.querySelector(" + json(selector).dump() + ");"; }
std::string absent(const std::string& selector) { return "return !document.querySelector(" + json(selector).dump() + ");"; }

// Soon after leaving nothing plays, and in the sixteen seconds after that nothing is asked to.
void silent_after_leaving(Program& p, const std::string& what) {
  EXPECT_TRUE(p.wait_for(kNothingSounds, kLong)) << what << ": " << p.call(kPlayed).dump();
  EXPECT_EQ(p.call("return !!document.querySelector('#kivo-bottom-status-bar');"), json(true)) << what << ": the console is gone";
  const json from = p.call("return performance.now();");
  p.run_until([] { return false; }, 16s);
  EXPECT_EQ(p.call("return window.__plays.filter((x) => x.at >= " + from.dump() + ");"), json::array()) << what;
  EXPECT_EQ(p.call(kSounding), json::array()) << what;
}

// No sound file is held loaded, soon and still after a while.
void no_file_held(Program& p, const std::string& what) {
  EXPECT_TRUE(p.wait_for("const h = (() => {" + std::string(kHeld) + "})(); return h.files.length === 0;", kLong)) << what << ": " << p.call(kPlayed).dump();
  p.run_until([] { return false; }, 2s);
  EXPECT_EQ(p.call(kHeld)["files"], json::array()) << what;
}

// Nothing of the games' sound holds a stream, soon and still after a while.
void nothing_held(Program& p, const std::string& what) {
  EXPECT_TRUE(p.wait_for("const h = (() => {" + std::string(kHeld) + "})(); return h.contexts === 0 && h.files.length === 0;", kLong))
      << what << ": " << p.call(kPlayed).dump();
  p.run_until([] { return false; }, 2s);
  EXPECT_EQ(p.call(kHeld), kNothingHeld) << what;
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
  ASSERT_EQ(p->call(kWatchSound), json(true));
  const std::string pv = ".kivo-preview-panel";
  // The game's music asked for.
  const std::string bgm_playing = "return window.__plays.some((x) => x.src === 'bgm-synth.mp3');";
  const std::string reset = "window.__plays.length = 0; return true;";
  const std::string song = "#subpanel-song-item-0";
  const auto song_live = [&](const std::string& what) {
    ASSERT_TRUE(p->wait_for(click(".kivo-header-tab[data-tab='songs']"), kLong)) << what;
    ASSERT_TRUE(p->wait_for("const r = [...document.querySelectorAll('.kivo-lib-row')].find((x) => x.textContent.includes('Amazing Grace')); if (!r) return false; r.click(); return true;", kLong)) << what;
    ASSERT_TRUE(p->wait_for(double_click(song), kLong)) << what;
    ASSERT_TRUE(p->wait_for(present(song + "[data-live]"), kLong)) << what;
  };
  const auto gallery_card = [&](const std::string& name) {
    return "const c = [...document.querySelectorAll('" + pv + " .kivo-animals-gallery-card')].find((x) => x.textContent.includes(" + json(name).dump() +
           ")); if (!c) return false; c.click(); return true;";
  };
  const std::string cat_file = "assets/games/play_sound/sounds/cat-synth.mp3";

  // Tug of war in the preview: a match started, then another card picked.
  ASSERT_TRUE(p->wait_for(click(".kivo-header-tab[data-tab='games']"), kLong));
  ASSERT_TRUE(p->wait_for(click(".kivo-game-card[data-game='game:tug-of-war']"), kLong));
  ASSERT_TRUE(p->wait_for(click(pv + " .kivo-tug-topic[data-topic='addition']"), kLong));
  ASSERT_TRUE(p->wait_for(click_button(pv, "CONTINUE ▶"), kLong));
  ASSERT_TRUE(p->wait_for(click_button(pv, "CONTINUE ▶"), kLong));
  ASSERT_TRUE(p->wait_for(click(pv + " .kivo-tug-start"), kLong));
  ASSERT_TRUE(p->wait_for(present(pv + " .kivo-tug[data-status='playing']"), kLong));
  ASSERT_TRUE(p->wait_for(bgm_playing, kLong)) << p->call(kPlayed).dump();
  EXPECT_TRUE(p->wait_for(music_plays("math_adventure"), kLong)) << "the match's music: " << p->call(kPlayed).dump();
  p->save_picture("games_gui", "tug-playing");
  ASSERT_TRUE(p->wait_for(click(".kivo-game-card[data-game='game:animal-sounds']"), kLong));
  silent_after_leaving(*p, "the tug match left for another card");
  // The match's files are let go while the animals are shown (they load none before they play).
  no_file_held(*p, "the tug match left for another card");

  // Guess the word put live and played, then a song put live.
  p->call(reset);
  const std::string guess = ".kivo-game-card[data-game='game:guess-the-word']";
  ASSERT_TRUE(p->wait_for(double_click(guess), kLong));
  // The longest time limit, so that a slow machine does not see the round run out.
  ASSERT_TRUE(p->wait_for("const b = [...document.querySelectorAll('" + pv + " .kivo-guess-timer button')].find((x) => x.textContent === '+');"
                          "if (!b) return false; for (let i = 0; i < 30; i++) b.click(); return true;", kLong));
  ASSERT_TRUE(p->wait_for("return document.querySelector('" + pv + " .kivo-guess-timer strong')?.textContent === '120s';", kLong));
  ASSERT_TRUE(p->wait_for(click(pv + " .kivo-guess-play"), kLong));
  ASSERT_TRUE(p->wait_for(present(pv + " .kivo-guess[data-screen='playing']"), kLong));
  ASSERT_TRUE(p->wait_for(bgm_playing, kLong)) << p->call(kPlayed).dump();
  EXPECT_TRUE(p->wait_for(music_plays("guess_the_word"), kLong)) << "the round's music: " << p->call(kPlayed).dump();
  song_live("the song after the guess round");
  silent_after_leaving(*p, "the guess round left for a song put live");
  nothing_held(*p, "the guess round left for a song put live");
  p->save_picture("games_gui", "song-live");

  // Animal sounds put live, heard (a tone imitation and a file), one question answered, then the
  // song put live again.
  ASSERT_TRUE(p->wait_for(click(".kivo-header-tab[data-tab='games']"), kLong));
  ASSERT_TRUE(p->wait_for(double_click(".kivo-game-card[data-game='game:animal-sounds']"), kLong));
  ASSERT_TRUE(p->wait_for(absent(song + "[data-live]"), kLong));
  ASSERT_TRUE(p->wait_for(click(pv + " .kivo-animals-browse"), kLong));
  ASSERT_TRUE(p->wait_for(gallery_card("Goat"), kLong));
  EXPECT_TRUE(p->wait_for(kContextRuns, kLong)) << "the goat's tones: " << p->call(kPlayed).dump();
  ASSERT_TRUE(p->wait_for(gallery_card("Cat"), kLong));
  EXPECT_TRUE(p->wait_for(file_played(cat_file), kLong)) << "the cat's file: " << p->call(kPlayed).dump();
  ASSERT_TRUE(p->wait_for(click(pv + " .kivo-animals-back"), kLong));
  ASSERT_TRUE(p->wait_for(click(pv + " .kivo-animals-play"), kLong));
  ASSERT_TRUE(p->wait_for(click(pv + " .kivo-animals[data-screen='playing'] .kivo-animals-choice"), kLong));
  ASSERT_TRUE(p->wait_for("return !!document.querySelector('" + pv + " .kivo-animals-toast') ||"
                          "  /Question [2-9]/.test(document.querySelector('" + pv + " .kivo-animals-progress-text')?.textContent ?? '');", kLong));
  song_live("the song after the animal quiz");
  silent_after_leaving(*p, "the animal quiz left for a song put live");
  nothing_held(*p, "the animal quiz left for a song put live");

  // Shown again, the game sounds again: tones in a new audio context, and its files.
  p->call("window.__played.clear(); return true;");
  ASSERT_TRUE(p->wait_for(click(".kivo-header-tab[data-tab='games']"), kLong));
  ASSERT_TRUE(p->wait_for(click(".kivo-game-card[data-game='game:animal-sounds']"), kLong));
  ASSERT_TRUE(p->wait_for(click(pv + " .kivo-animals-browse"), kLong));
  ASSERT_TRUE(p->wait_for(gallery_card("Goat"), kLong));
  EXPECT_TRUE(p->wait_for(kContextRuns, kLong)) << "the goat's tones again: " << p->call(kPlayed).dump();
  ASSERT_TRUE(p->wait_for(gallery_card("Cat"), kLong));
  EXPECT_TRUE(p->wait_for(file_played(cat_file), kLong)) << "the cat's file again: " << p->call(kPlayed).dump();
  p.reset();
}

}  // namespace
