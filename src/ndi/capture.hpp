#pragma once
// The frame source of one NDI output: finds one of the program's own output
// windows by its exact title and captures it, shrunk and channel-swapped,
// once per frame on the output's feed thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ndi/frames.hpp"

namespace kivo::ndi {

// One top-level window as the window system lists it. A title or minimised
// state that could not be read is absent.
struct WindowRef {
  std::uint64_t id = 0;
  std::optional<std::string> title;
  std::optional<bool> minimised;
};

// A captured picture, 4 bytes per pixel: red, green, blue, alpha.
struct RgbaPicture {
  Size size;
  std::vector<std::uint8_t> bytes;
};

// The window system as the capture needs it. One instance serves one feed
// thread only; it may hold a connection of its own.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Top-level windows, the program's own included; absent when listing failed.
  virtual std::optional<std::vector<WindowRef>> list_windows() = 0;
  virtual std::optional<RgbaPicture> capture(std::uint64_t id) = 0;
  // The window's content where this system holds it, valid until its next
  // call. By default a capture() kept here; a system that can hand its pixels
  // over without a copy does so.
  virtual std::optional<PixelView> capture_view(std::uint64_t id);

 private:
  std::optional<RgbaPicture> held_;
};
using WindowSystemFactory = std::function<std::unique_ptr<WindowSystem>()>;

// A frame as sent: BGRA, rows top to bottom, width × 4 bytes per row.
struct CapturedFrame {
  Size size;
  std::vector<std::uint8_t> bytes;
};

class WindowCapture {
 public:
  using StatusCallback = std::function<void(bool live)>;
  WindowCapture(std::string title, Size target, bool keep_alpha, StatusCallback status, WindowSystemFactory systems);

  // One frame, or nothing while the window is not open or cannot be captured.
  // The frame is the capture's own buffer, reused by the next call.
  const CapturedFrame* capture_frame();

  const std::string& title() const { return title_; }
  Size target() const { return target_; }
  bool keep_alpha() const { return keep_alpha_; }
  bool live() const { return live_.load(); }

 private:
  void lost();
  std::string title_;
  Size target_;
  bool keep_alpha_;
  StatusCallback status_;
  WindowSystemFactory systems_;
  std::atomic<bool> live_{false};
  std::mutex mu_;
  std::unique_ptr<WindowSystem> system_;
  std::optional<std::uint64_t> cached_;
  FrameConverter converter_;
  CapturedFrame frame_;
};

}  // namespace kivo::ndi
