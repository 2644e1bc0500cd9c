#pragma once
// The NDI runtime, loaded at run time. The program ships no NDI code: the
// runtime library is found from a short candidate list the first time
// anything needs it, checked, and kept for the life of the process.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kivo::ndi {

// The runtime's records, as far as the program uses them (the runtime's C ABI).
struct SendCreate {
  const char* ndi_name;
  const char* groups;
  bool clock_video;
  bool clock_audio;
};

constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
  return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 |
         std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
}
constexpr std::uint32_t kFourccBgra = fourcc('B', 'G', 'R', 'A');
constexpr int kFrameProgressive = 1;
constexpr std::int64_t kTimecodeSynthesize = INT64_MAX;

struct VideoFrameV2 {
  int xres;
  int yres;
  std::uint32_t fourcc;
  int frame_rate_n;
  int frame_rate_d;
  float picture_aspect_ratio;
  int frame_format;
  std::int64_t timecode;
  std::uint8_t* data;
  int line_stride;
  const char* metadata;
  std::int64_t timestamp;
};

using SendInstance = void*;

// The entry points of a loaded, initialised runtime.
struct Runtime {
  void* handle = nullptr;
  std::string path;
  void (*destroy)() = nullptr;
  SendInstance (*send_create)(const SendCreate*) = nullptr;
  void (*send_destroy)(SendInstance) = nullptr;
  void (*send_send_video_v2)(SendInstance, const VideoFrameV2*) = nullptr;
  void* find_create_v2 = nullptr;
  void* find_destroy = nullptr;
  void* find_wait_for_sources = nullptr;
  void* find_get_current_sources = nullptr;
};

// The candidates in search order. env reads one environment variable.
std::vector<std::string> runtime_candidates(const std::function<std::optional<std::string>(const char*)>& env);

// Runs the search over the candidates; logs each outcome. Not cached.
std::optional<Runtime> load_runtime(const std::vector<std::string>& candidates);

// The process-wide runtime: searched once on first use, then fixed. Null when absent.
const Runtime* runtime();

}  // namespace kivo::ndi
