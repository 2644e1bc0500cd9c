// The voice hub in the real desktop windows: the program's own console page in
// the GTK/WebKit host under Xvfb, its real set-up and core. With no speech key
// stored (cloud), or no recognizer installed (offline), switching the
// microphone on ends the start: the hub shows the message for that failure,
// its header the microphone off and "Retry", and the microphone control that
// no microphone opened because speech is not set up, never a start that goes
// on for good. Voice mode's own notice says what is missing instead of
// announcing that speech control is active.
#include <gtest/gtest.h>

#include <cstdlib>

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
  p.call("document.querySelector('.kivo-voice-btn').click(); return true;");
  if (!p.wait_for("return !!document.querySelector('.voice-hub-container .vh-control');", 60s)) return false;
  p.call("[...document.querySelectorAll('.vh-control')].find((b) => b.querySelector('.vh-control-name')?.textContent === 'Microphone').click(); return true;");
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

}  // namespace
