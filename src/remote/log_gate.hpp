#pragma once
// Lines that a phone can cause at will (a wrong PIN, a refused request) are
// kept to a few per window for each kind: past that they are counted, and the
// count goes out with the next line of that kind that is written.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/log.hpp"

namespace kivo::remote {

class LogGate {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  // `window` is a designed value; it passes through the clock's scale.
  explicit LogGate(std::uint32_t lines_per_window = 10, std::chrono::milliseconds window = std::chrono::seconds(10));

  // nullopt: leave this line out. Otherwise write it, with the number of lines
  // left out since the last one written (0 for none).
  std::optional<std::uint64_t> admit(time_point now = std::chrono::steady_clock::now());

 private:
  std::mutex mu_;
  std::uint32_t per_window_;
  std::chrono::milliseconds window_;
  time_point window_start_{};
  std::uint32_t written_ = 0;
  std::uint64_t left_out_ = 0;
};

// Writes the line when `gate` admits it, with the count of lines left out before it.
template <class... A>
void gated_log(LogGate& gate, log::Level level, std::string_view module, fmt::format_string<A...> f, A&&... a) {
  const auto left_out = gate.admit();
  if (!left_out) return;
  std::string line = fmt::format(f, std::forward<A>(a)...);
  if (*left_out) line += fmt::format(" ({} more like it left out)", *left_out);
  log::write(level, module, line);
}

}  // namespace kivo::remote
