#pragma once
// One table of Range requests for a local file, answered alike by every
// server of local files: the desktop's asset:// scheme, the test host's
// /__kivo/file/ and the phone's /local-media.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/local_files.hpp"

namespace kivo::test {

// The file the cases ask for ("range.txt"), and its type in every answer.
inline constexpr const char* kRangeFile = "0123456789";
inline constexpr const char* kRangeMime = "text/plain; charset=utf-8";

struct RangeCase {
  const char* range;  // nullptr: no Range header
  int status;
  std::string body;
  std::optional<std::string> content_range;
};

inline const std::vector<RangeCase>& range_cases() {
  static const std::vector<RangeCase> cases = {
      {nullptr, 200, "0123456789", std::nullopt},
      {"bytes=0-1", 206, "01", "bytes 0-1/10"},
      {"bytes=3-", 206, "3456789", "bytes 3-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=-0", 416, "", "bytes */10"},
      // Not understood: ignored, the whole file is the answer.
      {"bytes=5-2", 200, "0123456789", std::nullopt},
      {"bytes=0-1,4-5", 200, "0123456789", std::nullopt},
      {"items=0-1", 200, "0123456789", std::nullopt},
      {"bytes=x-1", 200, "0123456789", std::nullopt},
  };
  return cases;
}

// A file longer than one range answer: "bytes=0-" is answered with the cap.
inline constexpr std::uint64_t kLongRangeFile = bridge::kMaxRangeBytes + 10;
inline std::string long_range_content_range() {
  return "bytes 0-" + std::to_string(bridge::kMaxRangeBytes - 1) + "/" + std::to_string(kLongRangeFile);
}

}  // namespace kivo::test
