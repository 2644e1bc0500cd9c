#pragma once
// Local files for the pages: the one answer both window hosts give to a
// request for a file on disk (the desktop's asset:// scheme and the test
// host's /__kivo/file/ route). The decision (scope, Range, MIME type, size
// cap) is made here; each host then streams the planned bytes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/scope.hpp"

namespace kivo::bridge {

// The longest part one range request is answered with; a longer range gets
// its first bytes (206 with the true Content-Range), and the page asks on.
inline constexpr std::uint64_t kMaxRangeBytes = 4u << 20;

// A Range header against a file of `size` bytes. Only one "bytes" range is
// understood; another unit, several ranges or a malformed one are ignored
// (the whole file is served). A range past the end is unsatisfiable.
struct RangeAnswer {
  enum class Kind { whole, part, unsatisfiable } kind = Kind::whole;
  std::uint64_t first = 0, last = 0;  // inclusive, for part
};
RangeAnswer parse_range(std::string_view header, std::uint64_t size);

// The local path named by the percent-encoded rest of a file URL ("%2Fhome%2Fa.png"
// or "/home/a.png"), or nullopt when it names no absolute path.
std::optional<std::filesystem::path> file_url_path(std::string_view encoded);

struct FilePlan {
  int status = 404;            // 200, 206, 403, 404 or 416
  std::filesystem::path path;  // the file, for 200 and 206
  std::uint64_t offset = 0;    // first byte to send
  std::uint64_t length = 0;    // bytes to send (the Content-Length)
  std::uint64_t size = 0;      // the whole file
  std::string mime;
  // Content-Type, Accept-Ranges, Content-Range, Cache-Control, X-Content-Type-Options.
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one request for `encoded` (see file_url_path). Without a scope every
// file is refused.
FilePlan plan_local_file(const context::AssetScope* scope, std::string_view encoded,
                         std::optional<std::string_view> range_header);

}  // namespace kivo::bridge
