#pragma once
// Versioned asset downloads: a small JSON manifest names the file, its digest
// and size; the file is fetched into "<dest>.part" (resumable), checked, and
// moved into place.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app.hpp"
#include "core/result.hpp"

namespace kivo::assets {

struct RemoteVersion {
  std::uint32_t version = 0;
  std::string url;
  std::optional<std::string> sha256;
  std::optional<std::uint64_t> size;
};

// Bounds of every asset transfer.
struct TransferLimits {
  std::chrono::seconds connect_timeout{15};
  // A transfer that moves less than a byte a second for this long is given up.
  std::chrono::seconds low_speed_time{30};
  // The most a download may bring when its manifest declares no size.
  std::uint64_t max_bytes_without_size = 4ull << 30;
  // A manifest is a few hundred bytes.
  std::uint64_t max_manifest_bytes = 1ull << 20;
};

// Parses a manifest body: exactly one JSON object of the record, nothing but
// white space after it.
Result<RemoteVersion> parse_remote_version(std::string_view body);

// Why no manifest came: the server was not reached (or answered an error
// status), or what it sent is no manifest.
struct ManifestError {
  bool reached = false;
  std::string message;
};

// GET url and parse the manifest. Blocking: call from a worker.
std::expected<RemoteVersion, ManifestError> fetch_remote_version(const std::string& url,
                                                                 const TransferLimits& limits = {});

// The sentence for a manifest that could not be had while `missing` ("no
// bibles are installed") holds: "Could not reach the asset server and …" only
// when the server was not reached.
std::string manifest_failure(const ManifestError& error, std::string_view missing);

// Downloads url to dest through dest + ".part", resuming a partial file with a
// Range request, emitting {downloaded, total, percent} under progress_event to
// every window after each chunk, and checking size and digest before the move.
// The body is taken as sent (no content encoding) and never beyond the
// expected size (or the hard cap when none is declared): the partial file
// never grows past it. Blocking: call from a worker.
Result<void> download_asset_file(App& app, const std::string& url, const std::filesystem::path& dest,
                                 const std::string& progress_event,
                                 const std::optional<std::string>& expected_sha256,
                                 const std::optional<std::uint64_t>& expected_size,
                                 const TransferLimits& limits = {});

}  // namespace kivo::assets
