#pragma once
// Versioned asset downloads: a small JSON manifest names the file, its digest
// and size; the file is fetched into "<dest>.part" (resumable), checked, and
// moved into place.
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

// Parses a manifest body: exactly one JSON object of the record, nothing but
// white space after it.
Result<RemoteVersion> parse_remote_version(std::string_view body);

// GET url and parse the manifest. Blocking: call from a worker.
Result<RemoteVersion> fetch_remote_version(const std::string& url);

// Downloads url to dest through dest + ".part", resuming a partial file with a
// Range request, emitting {downloaded, total, percent} under progress_event to
// every window after each chunk, and checking size and digest before the move.
// Blocking: call from a worker.
Result<void> download_asset_file(App& app, const std::string& url, const std::filesystem::path& dest,
                                 const std::string& progress_event,
                                 const std::optional<std::string>& expected_sha256,
                                 const std::optional<std::uint64_t>& expected_size);

}  // namespace kivo::assets
