/*
 * Shapes bytes from the secure source into ranged numbers and id text, keeping every outcome
 * equally likely.
 */
#include "remote/random.hpp"

#include <array>

namespace kivo::remote {

std::uint32_t secure_uniform(std::uint32_t lo, std::uint32_t hi) {
  // Needs lo <= hi. The 64-bit sum keeps the full 32-bit range from wrapping to a span of 0.
  const std::uint64_t span = std::uint64_t(hi) - lo + 1;
  // Largest multiple of span below 2^32: values at or above it are drawn again.
  const std::uint64_t limit = (std::uint64_t(1) << 32) / span * span;
  for (;;) {
    std::array<std::uint8_t, 4> b;
    secure_random(b);
    const std::uint64_t v = std::uint64_t(b[0]) | std::uint64_t(b[1]) << 8 | std::uint64_t(b[2]) << 16 |
                            std::uint64_t(b[3]) << 24;
    if (v < limit) return lo + static_cast<std::uint32_t>(v % span);
  }
}

std::string random_id(std::size_t chars) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string bytes(chars, '\0');
  secure_random(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
  // 256 is a multiple of the alphabet's 64 characters, so masking to six bits favours none.
  for (char& c : bytes) c = alphabet[static_cast<unsigned char>(c) & 63];
  return bytes;
}

}  // namespace kivo::remote
