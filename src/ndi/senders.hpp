#pragma once
// The running NDI senders: one per output, each with its own feed thread
// that captures its window about thirty times a second and hands the frame to
// the runtime.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "ndi/capture.hpp"
#include "ndi/runtime.hpp"

namespace kivo::ndi {

struct SenderSpec {
  std::string name;
  std::shared_ptr<WindowCapture> capture;
};

class SenderRegistry {
 public:
  ~SenderRegistry();
  // Tears every running sender down, then starts one sender for each entry of
  // `specs`. Answers the error texts of those that did not start (the others run).
  std::vector<std::string> start(const Runtime& rt, std::vector<SenderSpec> specs, unsigned fps);
  void stop();
  std::vector<std::string> names() const;

 private:
  struct Handle {
    std::string name;
    std::shared_ptr<std::atomic<bool>> stop;
    std::thread thread;
  };
  void stop_locked();
  mutable std::mutex mu_;
  std::vector<Handle> running_;
};

// The body of one feed thread; returns when `stop` is set.
void sender_loop(const Runtime& rt, SendInstance sender, const std::string& name, const std::atomic<bool>& stop,
                 WindowCapture& capture, unsigned fps);

}  // namespace kivo::ndi
