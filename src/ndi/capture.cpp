/*
 * Feeds one sender with pictures of the window that bears a given title. Each capture_frame() call
 * creates the window system if there is none, finds the window unless its id is remembered, and
 * converts its pixels into one reused buffer. live_ holds the last outcome, so logging and the
 * status callback happen on a change, not per frame.
 */
#include "ndi/capture.hpp"

#include "core/log.hpp"

namespace kivo::ndi {
namespace {
constexpr const char* kCaptureModule = "ndi_capture";
}

WindowCapture::WindowCapture(std::string title, Size target, bool keep_alpha, StatusCallback status,
                             WindowSystemFactory systems)
    : title_(std::move(title)),
      target_(target),
      keep_alpha_(keep_alpha),
      status_(std::move(status)),
      systems_(std::move(systems)) {}

std::optional<PixelView> WindowSystem::capture_view(std::uint64_t id) {
  held_ = capture(id);
  // The cast comes first so the product is not worked out in 32 bits; 1920×1080 needs 8,294,400
  // bytes.
  if (!held_ || held_->bytes.size() < std::size_t(held_->size.width) * held_->size.height * 4) return std::nullopt;
  return PixelView{held_->size, held_->bytes.data(), std::size_t(held_->size.width) * 4, false, false};
}

void WindowCapture::lost() {
  // live_ starts false, so a window never yet captured is not reported as lost.
  if (live_.exchange(false)) {
    log::warn(kCaptureModule, "[NDI] \"{}\" is not open — this output will send no video", title_);
    if (status_) status_(false);
  }
}

const CapturedFrame* WindowCapture::capture_frame() {
  std::lock_guard lk(mu_);
  if (!system_ && systems_) system_ = systems_();
  if (!system_) {
    lost();
    return nullptr;
  }
  if (!cached_) {
    auto windows = system_->list_windows();
    if (windows) {
      for (const auto& w : *windows) {
        if (!w.title || *w.title != title_) continue;
        if (w.minimised.value_or(false)) continue;
        cached_ = w.id;
        break;
      }
    }
    if (!cached_) {
      lost();
      return nullptr;
    }
  }
  auto picture = system_->capture_view(*cached_);
  // A zero-sized picture still counts as live and gives an empty frame.
  const bool empty = picture && (!picture->size.width || !picture->size.height);
  if (!picture || (!empty && (!picture->data || picture->stride < std::size_t(picture->size.width) * 4))) {
    // Forgetting the id makes the next call search by title again, which finds a reopened window.
    cached_.reset();
    lost();
    return nullptr;
  }
  if (!live_.exchange(true)) {
    log::info(kCaptureModule, "[NDI] \"{}\" captured — frames flowing", title_);
    if (status_) status_(true);
  }
  frame_.size = fit_size(picture->size, target_);
  converter_.convert(*picture, frame_.size, keep_alpha_, frame_.bytes);
  return &frame_;
}

}  // namespace kivo::ndi
