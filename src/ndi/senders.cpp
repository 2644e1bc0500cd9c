#include "ndi/senders.hpp"

#include <pthread.h>

#include <chrono>

#include "core/log.hpp"

namespace kivo::ndi {
namespace {
constexpr const char* kSendersModule = "ndi_send";
}

void sender_loop(const Runtime& rt, SendInstance sender, const std::string& name, const std::atomic<bool>& stop,
                 WindowCapture& capture, unsigned fps) {
  // Pacing is the frame rate itself, not a program timer: it is not scaled. Frames are due on a
  // fixed grid of the clock, so the time a frame takes does not add to the interval; a feed that
  // fell more than a frame behind starts a new grid instead of sending a burst to catch up.
  const auto interval = std::chrono::nanoseconds(1'000'000'000 / (fps <= 1 ? 1 : fps));
  auto due = std::chrono::steady_clock::now();
  while (!stop.load()) {
    if (const CapturedFrame* frame = capture.capture_frame()) {
      const auto w = frame->size.width, h = frame->size.height;
      if (w && h && frame->bytes.size() >= std::size_t(w) * 4 * h) {
        VideoFrameV2 v{};
        v.xres = int(w);
        v.yres = int(h);
        v.fourcc = kFourccBgra;
        v.frame_rate_n = 30;
        v.frame_rate_d = 1;
        v.picture_aspect_ratio = 0.0f;
        v.frame_format = kFrameProgressive;
        v.timecode = kTimecodeSynthesize;
        v.data = const_cast<std::uint8_t*>(frame->bytes.data());
        v.line_stride = int(w * 4);
        v.metadata = nullptr;
        v.timestamp = 0;
        // A synchronous send: the runtime is done with the bytes when it returns, and the
        // capture reuses them for the next frame.
        rt.send_send_video_v2(sender, &v);
      }
    }
    due += interval;
    const auto now = std::chrono::steady_clock::now();
    if (now - due > interval) due = now;
    else std::this_thread::sleep_until(due);
  }
  rt.send_destroy(sender);
  log::info(kSendersModule, "[NDI-OUT] Sender stopped: \"{}\"", name);
}

SenderRegistry::~SenderRegistry() { stop(); }

std::vector<std::string> SenderRegistry::start(const Runtime& rt, std::vector<SenderSpec> specs, unsigned fps) {
  std::lock_guard lk(mu_);
  stop_locked();
  std::vector<std::string> failures;
  for (auto& spec : specs) {
    if (spec.name.find('\0') != std::string::npos) {
      failures.push_back("NDI source name has a NUL character at position " +
                         std::to_string(spec.name.find('\0')));
      log::error(kSendersModule, "[NDI-OUT] {}", failures.back());
      continue;
    }
    SendCreate create{spec.name.c_str(), nullptr, false, false};
    SendInstance sender = rt.send_create(&create);
    if (!sender) {
      failures.push_back("NDIlib_send_create failed for \"" + spec.name + "\"");
      log::error(kSendersModule, "[NDI-OUT] {}", failures.back());
      continue;
    }
    log::info(kSendersModule, "[NDI-OUT] Sender live: \"{}\"", spec.name);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread t([&rt, sender, name = spec.name, stop, capture = spec.capture, fps] {
        std::string thread_name = ("ndi-send-" + name).substr(0, 15);
        pthread_setname_np(pthread_self(), thread_name.c_str());
        sender_loop(rt, sender, name, *stop, *capture, fps);
      });
      running_.push_back({spec.name, stop, std::move(t)});
    } catch (const std::system_error& e) {
      rt.send_destroy(sender);
      failures.push_back(std::string("failed to spawn feed thread: ") + e.what());
      log::error(kSendersModule, "[NDI-OUT] {}", failures.back());
    }
  }
  log::info(kSendersModule, "[NDI-OUT] {} sender(s) running", running_.size());
  return failures;
}

void SenderRegistry::stop() {
  std::lock_guard lk(mu_);
  stop_locked();
}

void SenderRegistry::stop_locked() {
  auto handles = std::move(running_);
  running_.clear();
  for (auto& h : handles) {
    h.stop->store(true);
    if (h.thread.joinable()) h.thread.join();
    log::info(kSendersModule, "[NDI-OUT] Torn down sender: {}", h.name);
  }
}

std::vector<std::string> SenderRegistry::names() const {
  std::lock_guard lk(mu_);
  std::vector<std::string> out;
  for (const auto& h : running_) out.push_back(h.name);
  return out;
}

}  // namespace kivo::ndi
