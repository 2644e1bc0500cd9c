#pragma once
// Answering a file: the one plan the desktop's file origin, the test host's
// /__kivo/file/ route and the phone's /local-media route follow. The
// decision (scope, Range, MIME type, size cap) is made here, and the file is
// opened here (a FIFO or a device is refused without blocking); each server
// then streams the planned bytes of that open file.
//
// The app's own media files (the games' sounds) are answered by the same
// plan from the page build's asset table, under a route of their own in both
// window hosts: WebKitGTK plays no media from the app scheme.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/assets.hpp"
#include "context/scope.hpp"
#include "platform/confine.hpp"

namespace kivo::bridge {

// The longest part one range request of a window host is answered with; a
// longer range gets its first bytes (206 with the true Content-Range), and
// the page asks on.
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

// The headers of a request that its file answer depends on.
struct FileRequest {
  std::optional<std::string_view> range;
  // "If-Range": the Range holds only while the file is still the one this
  // names (its ETag, or its Last-Modified date); otherwise the whole file.
  std::optional<std::string_view> if_range;
};

// The validators of an open file: a strong ETag of its inode, size and
// change time, and its Last-Modified date (IMF-fixdate).
struct FileValidators {
  std::string etag;
  std::string last_modified;
  bool date_strong = false;  // modified at least a second before now: the date names one content
};
FileValidators file_validators(int fd);
// Whether an If-Range value names the file of `v`: an ETag matches only when
// strong and equal, a date only when equal to a strong Last-Modified.
bool if_range_holds(std::string_view value, const FileValidators& v);

struct FilePlan {
  int status = 404;            // 200, 206, 403, 404 or 416
  std::filesystem::path path;  // the file, for 200 and 206
  std::uint64_t offset = 0;    // first byte to send
  std::uint64_t length = 0;    // bytes to send (the Content-Length)
  std::uint64_t size = 0;      // the whole file
  std::string mime;
  // Accept-Ranges, Cache-Control, X-Content-Type-Options, ETag, Last-Modified,
  // Content-Type, Content-Range.
  std::vector<std::pair<std::string, std::string>> headers;
  // The file, open for reading, for 200 and 206: stream from this descriptor
  // (pread at offset), not from a new open of `path`...
  std::shared_ptr<const platform::OpenedFile> file;
  // ...or, for a file of the page build, its bytes.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

struct PlanOptions {
  // The longest part a range is answered with; 0 answers every range whole
  // (a server that streams from the descriptor).
  std::uint64_t max_part = kMaxRangeBytes;
};

// Answers one request for a file the caller has already confined (a
// canonical path inside its own roots): 404 unless it opens as a regular
// file, then the If-Range and Range decisions and the headers.
FilePlan plan_file(const std::filesystem::path& file, const FileRequest& request, const PlanOptions& options = {});

// Answers one request for `encoded` (see file_url_path) inside the scope.
// Without a scope every file is refused.
FilePlan plan_local_file(const context::AssetScope* scope, std::string_view encoded, const FileRequest& request,
                         const PlanOptions& options = {});

// The route of the app's own media files, after a server's own prefix.
inline constexpr std::string_view kBundledRoute = "/__kivo/app/";

// Answers one request for `encoded`, a percent-encoded path of the page build
// ("assets/games/x/sounds/bgm-synth.mp3", each name encoded or the whole),
// from `assets`: 403 unless it is a plain relative path (names only: no ".",
// "..", backslash or NUL) of an audio or video file, 404 when the table has no
// such key (no fall-back page), then the If-Range and Range decisions on its
// bytes. Without a table every file is refused.
FilePlan plan_bundled_file(const context::AssetTable* assets, std::string_view encoded, const FileRequest& request,
                           const PlanOptions& options = {});

}  // namespace kivo::bridge
