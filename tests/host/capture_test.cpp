// The microphone capture in the real window host: with the host's capture switch on, WebKit's
// stand-in microphone feeds the capture page (the browser tests' page, built here with the web
// UI's Vite) on the app origin, and its chunks reach the page's callback through the worklet.
#include <gtest/gtest.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "desktop.hpp"

using namespace kivo;
using nlohmann::json;

namespace {

// Serves the built page folder as the app origin, with the test policy on the HTML page.
host::HttpResponse serve_built(const std::filesystem::path& root, std::string_view path) {
  host::HttpResponse r;
  std::string rel(path);
  while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
  auto file = root / rel;
  if (rel.empty() || rel.find("..") != std::string::npos || !std::filesystem::is_regular_file(file)) {
    r.status = 404;
    return r;
  }
  auto body = test::read_file(file);
  r.body.assign(body.begin(), body.end());
  bool html = file.extension() == ".html";
  r.mime = html ? "text/html" : "text/javascript";
  if (html) {
    r.csp = test::kTestCsp;
    r.fill_nonce = true;
  }
  return r;
}

// Polls a page expression (evaluated as JSON text) until it is `want` or the limit passes.
bool page_reaches(test::Desktop& d, const std::string& expression, const std::string& want, int seconds = 30) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (d.eval("main", expression) == want) return true;
    auto pause = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    d.run_until([&] { return std::chrono::steady_clock::now() >= pause; }, 1);
  }
  return d.eval("main", expression) == want;
}

}  // namespace

TEST(Capture, StandInMicrophoneChunksReachThePageThroughTheWorklet) {
  test::TempDir built;
  int status = -1;
  std::string log = test::run_capture("cd " + test::shell_quote(std::string(KIVO_SOURCE_DIR) + "/ui") +
                                          " && node tests/browser/capture-page/build.mjs " +
                                          test::shell_quote(built.path().string()) + " 2>&1",
                                      &status);
  ASSERT_EQ(status, 0) << log;
  const std::filesystem::path root = built.path();
  test::Desktop d([root](host::HostOptions& o, const AppPaths&) {
    o.mock_capture_devices = true;
    o.serve_app = [root](std::string_view path) { return serve_built(root, path); };
  });
  ASSERT_TRUE(d.host().create_window(d.window("main", "index.html")));
  ASSERT_TRUE(page_reaches(d, "window.__cap?.ready === true", "true")) << "the capture page did not load";

  d.eval("main", "window.__cap.start().then((r) => { window.__started = r; }); true");
  ASSERT_TRUE(page_reaches(d, "typeof window.__started", "\"string\""));
  ASSERT_EQ(d.eval("main", "window.__started"), "\"started\"") << d.eval("main", "window.__cap.logs");
  ASSERT_TRUE(page_reaches(d, "window.__cap.chunks.length >= 10", "true"));

  auto state = json::parse(d.eval("main", R"(({
    rate: window.__cap.capture.getSampleRate(),
    sizes: [...new Set(window.__cap.chunks)],
    worklet: window.__cap.capture.workletNode !== null,
    script: window.__cap.capture.scriptNode !== null,
    peak: window.__cap.peak(),
    context: window.__cap.capture.audioContext.state,
    tracks: window.__cap.capture.stream.getAudioTracks().length,
  }))"));
  std::printf("capture on the app origin: %s\n", state.dump().c_str());
  const int rate = state["rate"].get<int>();
  // 50 ms chunks of 16-bit samples at the context's rate (16 kHz unless the engine refused it).
  EXPECT_EQ(state["sizes"], json::array({rate / 20 * 2})) << state.dump();
  EXPECT_EQ(state["worklet"], true) << "the worklet runs on the app scheme: " << state.dump();
  EXPECT_EQ(state["script"], false);
  EXPECT_GT(state["peak"].get<int>(), 0) << "the stand-in microphone is heard";
  EXPECT_EQ(state["context"], "running");
  EXPECT_EQ(state["tracks"], 1);

  d.eval("main", "window.__cap.reset(); true");
  EXPECT_TRUE(page_reaches(d, "(() => { const r = window.__cap.released(); return !r.stream && !r.context && r.liveTracks === 0; })()",
                           "true"));
}
