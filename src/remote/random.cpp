#include "remote/random.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace kivo::remote {

void secure_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    done += static_cast<std::size_t>(n);
  }
}

std::uint32_t secure_uniform(std::uint32_t lo, std::uint32_t hi) {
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

std::string uuid_v4() {
  std::array<std::uint8_t, 16> b;
  secure_random(b);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

std::string random_id(std::size_t chars) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string bytes(chars, '\0');
  secure_random(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
  for (char& c : bytes) c = alphabet[static_cast<unsigned char>(c) & 63];
  return bytes;
}

}  // namespace kivo::remote
