#pragma once
// One clock for every timer of the program. Durations are written at their
// designed values and pass through scaled(); tests set a scale (or the
// KIVO_TIME_SCALE environment variable) so that a 20 s fallback takes 20 ms.
#include <chrono>

namespace kivo {

class Clock {
 public:
  using duration = std::chrono::milliseconds;
  static duration scaled(duration designed);
  static double scale();
  static void set_scale(double s);
};

}  // namespace kivo
