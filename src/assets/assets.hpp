#pragma once
// The assets folder of the app data folder and the small file operations the
// asset downloads build on: version files, SHA-256 of a file, ZIP extraction.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app.hpp"
#include "core/result.hpp"
#include "platform/zip_archive.hpp"

namespace kivo::assets {

// Built-in address of the content service; VITE_ASSET_CDN_URL replaces it.
inline constexpr const char* kDefaultAssetCdnUrl = "https://cdn.kivodex.app";

// <app data>/assets, created if missing (creation errors are ignored).
std::filesystem::path assets_dir(const App& app);
std::filesystem::path assets_dir(const std::filesystem::path& app_data);

// VITE_ASSET_CDN_URL (read on every call; an empty value counts) or the
// default, without trailing slashes.
std::string asset_cdn_base_url();

// A version file holds an unsigned 32-bit decimal number (one leading '+' allowed).
std::optional<std::uint32_t> read_asset_version(const std::filesystem::path& folder, const std::string& name);
// Written atomically, without a line break; failures are ignored.
void write_asset_version(const std::filesystem::path& folder, const std::string& name, std::uint32_t version);

// 64 lower-case hex characters, or the open/read error.
Result<std::string> file_sha256_hex(const std::filesystem::path& file);

// Limits that keep a hostile archive from filling the disk (100000 entries,
// 8 GiB unpacked, free space checked first).
using ZipLimits = platform::ZipLimits;

// Extracts every entry under dest through the one extraction loop
// (platform/zip_archive). Entries whose names hold a NUL, start at a root or
// a drive, or climb above dest are skipped. Stops at the first error, whose
// text names the entry.
Result<void> extract_zip(const std::filesystem::path& archive, const std::filesystem::path& dest,
                         const ZipLimits& limits = {});

// Extracts the archive into a staging folder beside dest and, only when every
// entry came out whole, moves its files into dest (replacing files of the same
// name, keeping others). A failed archive leaves dest as it was.
Result<void> install_zip(const std::filesystem::path& archive, const std::filesystem::path& dest,
                         const ZipLimits& limits = {});

// Removes staging folders that an interrupted install_zip of dest left beside it.
void remove_stale_staging(const std::filesystem::path& dest);

// "404 Not Found", "206 Partial Content", ...
std::string http_status_text(long status);

}  // namespace kivo::assets
