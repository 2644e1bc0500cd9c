#include "ndi/capture.hpp"

#include "core/log.hpp"

namespace kivo::ndi {
namespace {
constexpr const char* kModule = "ndi_capture";
}

WindowCapture::WindowCapture(std::string title, Size target, bool keep_alpha, StatusCallback status,
                             WindowSystemFactory systems)
    : title_(std::move(title)),
      target_(target),
      keep_alpha_(keep_alpha),
      status_(std::move(status)),
      systems_(std::move(systems)) {}

void WindowCapture::lost() {
  if (live_.exchange(false)) {
    log::warn(kModule, "[NDI] \"{}\" is not open — this output will send no video", title_);
    if (status_) status_(false);
  }
}

std::optional<CapturedFrame> WindowCapture::capture_frame() {
  std::lock_guard lk(mu_);
  if (!system_ && systems_) system_ = systems_();
  if (!system_) {
    lost();
    return std::nullopt;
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
      return std::nullopt;
    }
  }
  auto picture = system_->capture(*cached_);
  if (!picture || picture->bytes.size() < std::size_t(picture->size.width) * picture->size.height * 4) {
    cached_.reset();
    lost();
    return std::nullopt;
  }
  if (!live_.exchange(true)) {
    log::info(kModule, "[NDI] \"{}\" captured — frames flowing", title_);
    if (status_) status_(true);
  }
  Size out = fit_size(picture->size, target_);
  CapturedFrame frame{out, out == picture->size ? std::move(picture->bytes)
                                                 : box_downscale(picture->bytes, picture->size, out)};
  frame.bytes.resize(std::size_t(out.width) * out.height * 4);
  rgba_to_bgra(frame.bytes, keep_alpha_);
  return frame;
}

}  // namespace kivo::ndi
