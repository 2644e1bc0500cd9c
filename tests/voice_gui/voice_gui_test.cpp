// The voice hub in the real desktop windows: the program's own console page in
// the GTK/WebKit host under Xvfb, its real set-up and core. With no speech key
// stored (cloud), or no recognizer installed (offline), switching the
// microphone on ends the start: the hub shows the message for that failure,
// its header the microphone off and "Retry", and the microphone control that
// no microphone opened because speech is not set up, never a start that goes
// on for good. Voice mode's own notice says what is missing instead of
// announcing that speech control is active.
// Voice in a service, with WebKit's stand-in microphone and the stand-in
// recognizer (it "hears" the text its model file holds): with Auto Sync on, an
// announcement with a time of day in it is heard and written in the hub's
// transcript, and nothing reaches the audience window; a reference said with
// the same kind of numbers goes up there.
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

constexpr const char* kCloudIncomplete = "Speech-to-Text configuration is incomplete. Please contact your administrator.";
constexpr const char* kOfflineNotReady = "Offline transcription engine not ready. Please contact your administrator.";

class VoiceInTheWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static test::Xvfb* display = new test::Xvfb("1600x900x24");
    ASSERT_TRUE(display->ok());
    // Keys in the app data's own file; outside services on the loopback, where nothing answers.
    setenv("KIVO_KEY_STORE", "file", 1);
    setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:9", 1);
    setenv("VITE_UPDATE_FEED_URL", "https://127.0.0.1:9/latest.json", 1);
    ASSERT_TRUE(host::GtkHost::init_toolkit());
  }
};

// The microphone control and the header, as the hub shows them.
const char* kMicShown = R"(
  const c = [...document.querySelectorAll('.vh-control')].find((b) => b.querySelector('.vh-control-name')?.textContent === 'Microphone');
  return {
    state: c?.querySelector('.vh-control-state')?.textContent,
    line: c?.querySelector('.vh-control-line')?.textContent,
    badge: c?.querySelector('.vh-badge')?.textContent,
    header: document.querySelector('.vh-title .vh-badge')?.textContent,
    message: document.querySelector('.vh-title .vh-message')?.getAttribute('title') ?? '',
    micOff: !!document.querySelector('.vh-title .lucide-mic-off'),
    retry: [...document.querySelectorAll('.vh-title button')].some((b) => b.textContent === 'Retry'),
  };)";

std::string js_text(const std::string& s) { return json(s).dump(); }

// Clicks the hub's control of that name (Auto Sync, Microphone, Paraphrase).
void click_control(Program& p, const std::string& name) {
  p.call("[...document.querySelectorAll('.vh-control')].find((b) => b.querySelector('.vh-control-name')?.textContent === " +
         js_text(name) + ").click(); return true;");
}

bool open_hub(Program& p) {
  p.call("document.querySelector('.kivo-voice-btn').click(); return true;");
  return p.wait_for("return !!document.querySelector('.voice-hub-container .vh-control');", 60s);
}

// Offline voice, chosen in Settings → Voice Controls as the native menu opens it.
bool choose_offline_voice(Program& p) {
  p.app().events().emit_to("main", "menu_open_voice_settings", nullptr);
  if (!p.wait_for("return !!document.querySelector('[data-settings-dialog] [data-category=\"offline_transcription\"]');", 30s)) return false;
  p.call("document.querySelector('[data-settings-dialog] [data-category=\"offline_transcription\"]').click(); return true;");
  if (!p.wait_for("return !!document.querySelector('[data-voice-controls]');", 30s)) return false;
  p.call("[...document.querySelectorAll('[data-voice-controls] button')].find((b) => b.textContent.trim() === 'OFFLINE').click(); return true;");
  if (!p.wait_for("return document.querySelector('[data-voice-mode-badge]')?.textContent.includes('OFFLINE (LOCAL MODE)');", 30s)) return false;
  p.call("[...document.querySelectorAll('[data-settings-dialog] button')].find((b) => b.textContent.trim() === 'Cancel').click(); return true;");
  return p.wait_for("return !document.querySelector('[data-settings-dialog]');", 30s);
}

// Every toast the page shows from now on, by its text.
const char* kRecordToasts = R"(
  window.__toasts = [];
  new MutationObserver(() => {
    for (const t of document.querySelectorAll('[data-sonner-toast]')) if (!window.__toasts.includes(t.textContent)) window.__toasts.push(t.textContent);
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
  return true;)";

// Opens the hub and switches the microphone on; true once the control says the start never began.
bool mic_start_fails(Program& p) {
  p.call(kRecordToasts);
  if (!open_hub(p)) return false;
  click_control(p, "Microphone");
  const std::string failed = std::string("const s = (() => {") + kMicShown + "})(); return s.line === 'Not set up — see header';";
  return p.wait_for(failed, 60s);
}

// Seconds later the hub still shows the failure: the start has ended, it is not waiting on anything.
json shown_after_a_while(Program& p) {
  p.run_until([] { return false; }, 3s);
  return p.call(kMicShown);
}

json failed_with(const char* message) {
  return json{{"state", "Mic OFF"}, {"line", "Not set up — see header"}, {"badge", "Not Set Up"}, {"header", "Not Set Up"},
              {"message", message}, {"micOff", true}, {"retry", true}};
}

// Voice mode's notice named what is missing and never said speech control was active.
void notice_says(Program& p, const std::string& missing) {
  const std::string said = "return (window.__toasts || []).some((t) => t.includes('Voice Mode is on, but speech recognition is not set up') && t.includes(" +
                           json(missing).dump() + "));";
  EXPECT_TRUE(p.wait_for(said, 30s)) << p.call("return window.__toasts;").dump();
  EXPECT_EQ(p.call("return (window.__toasts || []).some((t) => t.includes('AI Voice Assisted Mode Activated'));"), false);
}

TEST_F(VoiceInTheWindows, AStartWithoutASpeechKeyEndsWithTheMessageAndTheMicrophoneOff) {
  test::TempDir root;
  auto p = std::make_unique<Program>(root.path());
  ASSERT_TRUE(test::past_first_start(*p)) << "the console did not come up";
  ASSERT_TRUE(mic_start_fails(*p)) << p->call(kMicShown).dump();
  EXPECT_EQ(shown_after_a_while(*p), failed_with(kCloudIncomplete));
  notice_says(*p, "No Deepgram key is stored: add one in Settings → Voice Controls.");
  p->save_picture("voice_gui", "hub-start-without-key");
  p.reset();
}

TEST_F(VoiceInTheWindows, AnOfflineStartWithoutARecognizerEndsWithTheMessageAndTheMicrophoneOff) {
  test::TempDir root;
  auto p = std::make_unique<Program>(root.path());
  ASSERT_TRUE(test::past_first_start(*p)) << "the console did not come up";
  // Offline mode, chosen in Settings → Voice Controls as the native menu opens it.
  p->app().events().emit_to("main", "menu_open_voice_settings", nullptr);
  ASSERT_TRUE(p->wait_for("return !!document.querySelector('[data-settings-dialog] [data-category=\"offline_transcription\"]');", 30s));
  p->call("document.querySelector('[data-settings-dialog] [data-category=\"offline_transcription\"]').click(); return true;");
  ASSERT_TRUE(p->wait_for("return !!document.querySelector('[data-voice-controls]');", 30s));
  p->call("[...document.querySelectorAll('[data-voice-controls] button')].find((b) => b.textContent.trim() === 'OFFLINE').click(); return true;");
  ASSERT_TRUE(p->wait_for("return document.querySelector('[data-voice-mode-badge]')?.textContent.includes('OFFLINE (LOCAL MODE)');", 30s));
  // Without the model the download is offered with its size; nothing starts until the operator asks.
  ASSERT_TRUE(p->wait_for("return !!document.querySelector('[data-model-offer]');", 30s));
  p->run_until([] { return false; }, 1s);
  EXPECT_EQ(p->call("return [...document.querySelectorAll('[data-model-offer] button, [data-model-download], [data-download-failed]')].map((e) => e.textContent);"),
            json::array({"Download Voice Model (~465 MB)"}));
  p->call("[...document.querySelectorAll('[data-settings-dialog] button')].find((b) => b.textContent.trim() === 'Cancel').click(); return true;");
  ASSERT_TRUE(p->wait_for("return !document.querySelector('[data-settings-dialog]');", 30s));

  ASSERT_TRUE(mic_start_fails(*p)) << p->call(kMicShown).dump();
  EXPECT_EQ(shown_after_a_while(*p), failed_with(kOfflineNotReady));
  notice_says(*p, "Offline mode is on, but the local speech recognizer");
  p->save_picture("voice_gui", "hub-offline-start-without-recognizer");
  p.reset();
}

constexpr const char* kAnnouncement = "John, the second service starts at 10:30.";
constexpr const char* kReference = "Turn with me to John 10:30.";
// John 10:30 in the shipped King James text.
constexpr const char* kJohn1030 = "I and my Father are one.";

// The stand-in recognizer as the `whisper-cli` on the PATH, while it lives.
class RecognizerOnPath {
 public:
  RecognizerOnPath() {
    const char* path = std::getenv("PATH");
    saved_ = path ? path : "/usr/bin:/bin";
    setenv("PATH", (fs::path(KIVO_WHISPER_STANDIN).parent_path().string() + ":" + saved_).c_str(), 1);
  }
  ~RecognizerOnPath() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// What the stand-in recognizer prints for every utterance from now on.
void recognizer_hears(const fs::path& app_data, const std::string& text) {
  const fs::path model = app_data / "assets" / "bin" / "ggml-small.en.bin";
  fs::create_directories(model.parent_path());
  std::ofstream(model, std::ios::binary | std::ios::trunc) << "lmggprint\n  " << text << "\n";
}

// The hub's final transcript lines, its history and the audience window's verse text.
const char* kHeard = "return [...document.querySelectorAll('.vh-final')].map((l) => l.textContent.trim());";
const char* kListed = "return [...document.querySelectorAll('.vh-entry-ref')].map((e) => e.textContent);";
const char* kAudienceText = R"(
  const el = document.querySelector('.kivo-projection-window .kivo-output-text');
  if (!el) return null;
  const copy = el.cloneNode(true);
  for (const sup of copy.querySelectorAll('sup')) sup.remove();
  return copy.textContent.trim();)";

TEST_F(VoiceInTheWindows, AnAnnouncementIsHeardButNotProjectedAndAReferenceIs) {
  RecognizerOnPath recognizer;
  test::TempDir root;
  const fs::path app_data = Program::paths_in(root.path()).app_data;
  recognizer_hears(app_data, kAnnouncement);
  auto p = std::make_unique<Program>(root.path(), [](host::HostOptions& o) { o.mock_capture_devices = true; });
  ASSERT_TRUE(test::past_first_start(*p)) << "the console did not come up";
  ASSERT_TRUE(choose_offline_voice(*p));

  // The audience window, then the hub with Auto Sync on and the microphone.
  p->call("document.querySelector('.kivo-hub-btn[data-output=\"main\"]').click(); return true;");
  ASSERT_TRUE(p->wait_for("return document.readyState === 'complete' && !!document.querySelector('#root > *');", 60s, "projection-main"));
  ASSERT_TRUE(open_hub(*p));
  click_control(*p, "Auto Sync");
  ASSERT_TRUE(p->wait_for("return [...document.querySelectorAll('.vh-control-state')].some((s) => s.textContent === 'Active');", 30s));
  click_control(*p, "Microphone");

  // Two utterances heard: the first one's detection has long been done with.
  const std::string twice = std::string("const l = (() => {") + kHeard + "})(); return l.filter((t) => t === " +
                            js_text(kAnnouncement) + ").length >= 2;";
  ASSERT_TRUE(p->wait_for(twice, 90s)) << "heard: " << p->call(kHeard).dump() << " microphone: " << p->call(kMicShown).dump();
  EXPECT_EQ(p->call(kListed), json::array());
  EXPECT_EQ(p->call(kAudienceText, "projection-main"), json(nullptr));
  p->save_picture("voice_gui", "hub-announcement-heard");

  // The same road with a reference in it: it reaches the audience.
  recognizer_hears(app_data, kReference);
  const std::string shown = std::string("return (() => {") + kAudienceText + "})() === " + js_text(kJohn1030) + ";";
  EXPECT_TRUE(p->wait_for(shown, 90s, "projection-main"))
      << "audience: " << p->call(kAudienceText, "projection-main").dump() << " heard: " << p->call(kHeard).dump();
  EXPECT_EQ(p->call(kListed), json::array({"John 10:30"}));

  click_control(*p, "Microphone");
  p.reset();
}

}  // namespace
