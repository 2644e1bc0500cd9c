/*
 * Handles asset files on disk: their folder, small version files, SHA-256 sums and the unpacking
 * of zip archives. install_zip unpacks into a staging folder beside the destination and then moves
 * the entries over one by one, so each file appears whole, but a failure midway leaves the files
 * already moved in place. remove_stale_staging deletes staging folders by their name prefix, so it
 * must not run while an install to the same destination is under way.
 */
#include "assets/assets.hpp"
#include "assets/http.hpp"
#include "platform/atomic_file.hpp"
#include "platform/zip_archive.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <fstream>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

namespace kivo::assets {
namespace fs = std::filesystem;

// An empty app-data path falls back to the current folder. A failure to create the folder is not
// reported; the caller meets it when it uses the path.
fs::path assets_dir(const fs::path& app_data) {
  fs::path dir = (app_data.empty() ? fs::path(".") : app_data) / "assets";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

fs::path assets_dir(const App& app) { return assets_dir(app.paths().app_data); }

std::string asset_cdn_base_url() {
  const char* v = std::getenv("VITE_ASSET_CDN_URL");
  // A variable that is set but empty counts as set and gives an empty base, not the default.
  std::string base = v ? std::string(v) : std::string(kDefaultAssetCdnUrl);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// Gives nothing for a missing file and for text that is not a plain number: " +12\n" reads as 12,
// while "12a" and "-1" are refused.
std::optional<std::uint32_t> read_asset_version(const fs::path& folder, const std::string& name) {
  std::ifstream in(folder / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  std::string_view t(s.data() + b, e - b);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  // The largest 32-bit value, 4294967295, has ten digits. Stopping there also keeps the 64-bit sum
  // below from overflowing.
  if (t.empty() || t.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Ten digits can still be too many: 9999999999 passes the length test and is refused here.
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// Neither step reports a failure, so a caller that must be sure has to read the version back.
void write_asset_version(const fs::path& folder, const std::string& name, std::uint32_t version) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  (void)platform::write_file_atomic(folder / name, std::to_string(version));
}

Result<std::string> file_sha256_hex(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec(errno, std::generic_category());
    return fail(ec.message() + " (os error " + std::to_string(errno) + ")");
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last read usually comes up short and sets the fail bit, yet its bytes still count, so
    // they are hashed before the loop tests the stream again.
    auto n = in.gcount();
    if (n > 0) EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(n));
  }
  // Reaching the end sets eof and fail as a matter of course; only bad means a real read error.
  if (in.bad()) {
    EVP_MD_CTX_free(ctx);
    return fail("read error: " + file.string());
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  std::string hex;
  // Two digits for each byte, leading zero included, so the 32 bytes give 64 lower-case
  // characters.
  for (unsigned i = 0; i < len; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

Result<void> extract_zip(const fs::path& archive, const fs::path& dest, const ZipLimits& limits) {
  platform::ZipLimits l = limits;
  // A Bible pack's entries that would leave the folder are left out; the rest comes out.
  l.skip_unsafe_names = true;
  auto zip = platform::ZipArchive::open(archive, l);
  if (!zip) return fail(zip.error());
  return zip->unpack_into(dest);
}

namespace {

// For a destination named kjv this gives ".kjv.staging-". The install and the later cleaning both
// use it, so they agree on the name.
std::string staging_prefix(const fs::path& dest) { return "." + dest.filename().string() + ".staging-"; }

// Moves every entry of `from` into `to`, replacing files of the same name and
// merging folders; each file appears whole or not at all.
Result<void> move_into(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return fail(ec.message());
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    fs::path target = to / it->path().filename();
    std::error_code type_ec;
    // Folders are merged by descending into them. The emptied source folder stays behind for the
    // caller to remove.
    if (it->is_directory(type_ec)) {
      if (auto r = move_into(it->path(), target); !r) return r;
      continue;
    }
    if (fs::is_directory(target, type_ec)) return fail(fmt::format("{}: a folder of that name is in the way", target.string()));
    std::error_code mv;
    // A rename replaces an existing file in one step, but only within one file system, which is
    // why the staging folder stands beside the destination.
    fs::rename(it->path(), target, mv);
    if (mv) return fail(fmt::format("{}: {}", target.string(), mv.message()));
  }
  // An iteration error ends the loop just as the last entry does, so it has to be told apart here.
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace

void remove_stale_staging(const fs::path& dest) {
  const std::string prefix = staging_prefix(dest);
  fs::path parent = dest.parent_path().empty() ? fs::path(".") : dest.parent_path();
  std::error_code ec;
  // The matches are collected first, so that the folder does not change while it is being walked.
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(prefix, 0) == 0) stale.push_back(it->path());
  for (auto& p : stale) fs::remove_all(p, ec);
}

Result<void> install_zip(const fs::path& archive, const fs::path& dest, const ZipLimits& limits) {
  fs::path parent = dest.parent_path().empty() ? fs::path(".") : dest.parent_path();
  std::string tmpl = (parent / (staging_prefix(dest) + "XXXXXX")).string();
  // mkdtemp writes the final name over the X characters, so it needs a writable buffer with a
  // closing null.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return fail(std::error_code(errno, std::generic_category()).message());
  fs::path staging(buf.data());
  // Removes the staging folder on every return, after success as well as failure. The error code
  // overload keeps the destructor from throwing on a failed removal.
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{staging};
  if (auto r = extract_zip(archive, staging, limits); !r) return r;
  return move_into(staging, dest);
}

std::string http_status_text(long status) {
  auto reason = http::reason_phrase(status);
  // A status with no known phrase is shown as its number alone.
  if (reason.empty()) return std::to_string(status);
  return fmt::format("{} {}", status, reason);
}

}  // namespace kivo::assets
