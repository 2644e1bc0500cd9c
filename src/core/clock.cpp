/*
 * Keeps one process-wide time factor, read from the environment on first use and replaceable
 * afterwards, and multiplies designed durations by it.
 */
#include "core/clock.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

namespace kivo {
namespace {
std::atomic<double>& scale_ref() {
  static std::atomic<double> s = [] {
    if (const char* e = std::getenv("KIVO_TIME_SCALE")) {
      try {
        double v = std::stod(e);
        if (v > 0) return v;
      } catch (...) {
        // A malformed KIVO_TIME_SCALE is ignored: the designed durations hold.
      }
    }
    return 1.0;
  }();
  return s;
}
}  // namespace

double Clock::scale() { return scale_ref().load(); }
void Clock::set_scale(double s) { scale_ref().store(s > 0 ? s : 1.0); }

Clock::duration Clock::scaled(duration designed) {
  double s = scale();
  if (s == 1.0) return designed;
  auto v = static_cast<long long>(static_cast<double>(designed.count()) * s);
  // A positive duration is not cut to zero: 20 ms at scale 0.001 gives 0.02, truncated to 0, and
  // comes out as 1 ms.
  return duration(v < 1 && designed.count() > 0 ? 1 : v);
}

}  // namespace kivo
