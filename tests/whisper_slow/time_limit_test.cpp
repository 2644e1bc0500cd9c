// The recognizer's designed time limit, run in full (about 30 s).
#include <gtest/gtest.h>

#include <sstream>

#include "platform/child_processes.hpp"
#include "whisper/whisper_env.hpp"

using namespace kivo;
using namespace kivo::test;

// Checks that a timed-out transcription still returns a value, with empty text and the error, and
// that the recognizer, its grandchild and the temporary files are gone afterwards.
TEST(WhisperTimeLimit, ARunStillGoingAfterThirtySecondsIsEnded) {
  WhisperEnv e;
  e.install_cli();
  fs::path model = e.model("grandchild");
  auto r = e.transcribe(test_wav()).value();
  EXPECT_EQ(r, json({{"text", ""}, {"error", "Transcription timed out (30s limit)."}}));
  std::istringstream pids(slurp(model.string() + ".pids"));
  pid_t recognizer = 0, grandchild = 0;
  pids >> recognizer >> grandchild;
  // Polled, since an ended process may take a moment to disappear: up to 200 waits of 10 ms, about
  // 2 s for each pid.
  EXPECT_TRUE(gone_soon(recognizer));
  EXPECT_TRUE(gone_soon(grandchild));
  EXPECT_EQ(platform::ChildProcesses::instance().running(), 0u);
  EXPECT_EQ(e.temp_files(), std::vector<std::string>{});
}
