#pragma once
// Reading a session package. Everything is checked and unpacked before the
// library changes: the library's new content is built in a folder beside the
// library and swapped in with one rename, so the library is at every moment
// either the old one or the new one.
#include <cstdint>
#include <filesystem>

#include "core/json_limits.hpp"
#include "core/result.hpp"
#include "platform/temp_folders.hpp"

namespace kivo::session {

struct ImportLimits {
  std::uint64_t max_entries = 200'000;
  std::uint64_t max_total_bytes = std::uint64_t(64) << 30;  // unpacked, all entries together
  // The pages' dumps, indexeddb.json and localstorage.json: no longer than a
  // page may send in one message (each is written in one), no more values
  // than the records of a large library hold (a song takes a dozen, a slide
  // fewer), and no more memory once read than the pages' records take in the
  // shapes the program writes (long texts mostly: about their own size).
  std::uint64_t max_dump_bytes = kMaxJsonBytes;
  std::size_t max_dump_values = 4'000'000;
  std::size_t max_dump_built = std::size_t(384) << 20;
  std::uint64_t max_manifest_bytes = std::uint64_t(1) << 20;
  std::uint64_t max_index_bytes = std::uint64_t(64) << 20;  // library/bookmarks.json, library/media.json
  // Unpacking leaves at least this much free on the library's and the
  // temporary folder's file systems.
  std::uint64_t free_space_margin = std::uint64_t(64) << 20;
};

struct ImportResult {
  std::filesystem::path unpacked;  // "kivo-session-import-<uuid>" with the package's idb-blobs
  json manifest;
  json indexeddb;
  json localstorage;
};

Result<ImportResult> import_package(platform::IssuedTempFolders& temp, const std::filesystem::path& library,
                                    const std::filesystem::path& package, const ImportLimits& limits = {});

// Finishes or rolls back a library swap that a crash interrupted and removes
// what an interrupted import left beside the library. Run before the library
// folders are created at start-up.
void recover_library_swap(const std::filesystem::path& library);

}  // namespace kivo::session
