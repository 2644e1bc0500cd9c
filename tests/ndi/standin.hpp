#pragma once
// Reads back what the stand-in runtime was sent.
#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ndi/runtime.hpp"

namespace kivo::test {

// Must match standin_frame_t in standin.c field for field, as the C side copies frames straight
// into an array of these.
struct StandinFrame {
  std::int64_t mono_ns;
  int xres, yres;
  std::uint32_t fourcc;
  int frame_rate_n, frame_rate_d;
  int frame_format;
  std::int64_t timecode;
  int line_stride;
  std::uint8_t alpha_min, alpha_max;
  std::uint8_t first_pixel[4];
  std::uint8_t center_pixel[4];
};

struct StandinSender {
  std::string name;
  bool destroyed = false;
  bool clocked = false;
  std::vector<StandinFrame> frames;
};

inline std::vector<StandinSender> standin_senders() {
  const auto* rt = ndi::runtime();
  if (!rt) return {};
  auto count = reinterpret_cast<int (*)()>(dlsym(rt->handle, "standin_sender_count"));
  auto one = reinterpret_cast<int (*)(int, char*, int, int*, int*, StandinFrame*, int)>(dlsym(rt->handle, "standin_sender"));
  std::vector<StandinSender> out;
  for (int i = 0, n = count(); i < n; ++i) {
    char name[256];
    int destroyed = 0, clocked = 0;
    // The first call takes no frames and just gives their number; the second fills the array.
    // Frames sent in between are left out by the limit.
    int total = one(i, name, sizeof name, &destroyed, &clocked, nullptr, 0);
    StandinSender s{name, destroyed != 0, clocked != 0, std::vector<StandinFrame>(std::size_t(total))};
    one(i, name, sizeof name, &destroyed, &clocked, s.frames.data(), total);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace kivo::test
