/*
 * Fills buffers with kernel random bytes and formats them as text. The UUID and hex functions both
 * draw through secure_random, so its exception passes through them to their callers.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace kivo::platform {

void secure_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked for, so the loop continues from where it
    // stopped; a signal before any byte arrives just repeats the call.
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    done += static_cast<std::size_t>(n);
  }
}

std::string uuid_v4() {
  std::array<std::uint8_t, 16> b;
  secure_random(b);
  // The masks keep the random low bits: 0xff becomes 0x4f here and 0xbf below.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Dashes before these bytes give groups of 8-4-4-4-12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

std::string random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> b(bytes);
  secure_random(b);
  std::string out;
  out.reserve(2 * bytes);
  for (auto v : b) out += fmt::format("{:02x}", v);
  return out;
}

}  // namespace kivo::platform
