/*
 * Counts lines per window under a mutex, so threads sharing a gate share its quota.
 */
#include "remote/log_gate.hpp"

#include "core/clock.hpp"

namespace kivo::remote {

LogGate::LogGate(std::uint32_t lines_per_window, std::chrono::milliseconds window)
    : per_window_(lines_per_window), window_(window) {}

std::optional<std::uint64_t> LogGate::admit(time_point now) {
  std::lock_guard lk(mu_);
  // left_out_ is kept across windows, so the first line of a new one reports it.
  if (written_ == 0 || now - window_start_ >= Clock::scaled(window_)) {
    window_start_ = now;
    written_ = 0;
  }
  if (written_ >= per_window_) {
    ++left_out_;
    return std::nullopt;
  }
  ++written_;
  return std::exchange(left_out_, 0);
}

}  // namespace kivo::remote
