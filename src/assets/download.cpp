/*
 * Fetches a JSON manifest into a record, then downloads the file such a record names into a
 * partial file, checks it and renames it over the target. The manifest half tells a server that
 * gave no usable answer from an answer that does not parse. The download half runs one HTTP client
 * whose two callbacks share the offset, the open file and the byte count by reference. The partial
 * file on disk carries over between calls: its length decides where the next request resumes.
 */
#include "assets/download.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "assets/assets.hpp"
#include "assets/http.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"

namespace kivo::assets {
namespace fs = std::filesystem;

// Unknown keys are ignored unless given twice. A missing or null sha256 or size stays empty; the
// array form needs all four places, so there an absent one is written as null.
Result<RemoteVersion> parse_remote_version(std::string_view body) {
  auto bad = [](const std::string& why) { return fail("error decoding response body: " + why); };
  // The top object's keys, to refuse a field given twice (the parser itself keeps the last one).
  std::vector<std::string> keys;
  std::string repeated;
  json::parser_callback_t note_keys = [&](int depth, json::parse_event_t event, json& parsed) {
    // Depth 1 is the outermost object, so equal keys inside nested values do not count. The first
    // repeat is kept for the error text.
    if (event == json::parse_event_t::key && depth == 1 && repeated.empty()) {
      auto k = parsed.get<std::string>();
      if (std::find(keys.begin(), keys.end(), k) != keys.end()) repeated = k;
      keys.push_back(std::move(k));
    }
    return true;
  };
  // Strict: trailing text is an error; a manifest is a few hundred bytes and one level deep.
  auto parsed = parse_json_bounded(body, JsonLimits{8, 1u << 20}, note_keys);
  if (!parsed) return fail("error decoding response body: " + parsed.error());
  json j = std::move(*parsed);
  if (!repeated.empty()) return bad("duplicate field `" + repeated + "`");

  // The record as an object, or as the array of its four fields in order.
  const json* version = nullptr;
  const json* url = nullptr;
  const json* sha256 = nullptr;
  const json* size = nullptr;
  if (j.is_object()) {
    auto at = [&](const char* k) -> const json* {
      auto it = j.find(k);
      return it == j.end() ? nullptr : &*it;
    };
    version = at("version");
    url = at("url");
    sha256 = at("sha256");
    size = at("size");
  } else if (j.is_array()) {
    if (j.size() != 4) return bad(fmt::format("invalid length {}, expected 4 fields", j.size()));
    version = &j[0];
    url = &j[1];
    sha256 = &j[2];
    size = &j[3];
  } else {
    return bad("expected a JSON object");
  }

  RemoteVersion rv;
  if (!version) return bad("missing field `version`");
  // Negative numbers, fractions and quoted numbers are not unsigned integers and fail here.
  // 4294967295 is accepted and 4294967296 refused, so the cast below cannot cut off bits.
  if (!version->is_number_unsigned() || version->get<std::uint64_t>() > 0xFFFFFFFFull) return bad("invalid `version`");
  rv.version = static_cast<std::uint32_t>(version->get<std::uint64_t>());
  if (!url) return bad("missing field `url`");
  if (!url->is_string()) return bad("invalid `url`");
  rv.url = url->get<std::string>();
  if (sha256 && !sha256->is_null()) {
    if (!sha256->is_string()) return bad("invalid `sha256`");
    rv.sha256 = sha256->get<std::string>();
  }
  if (size && !size->is_null()) {
    if (!size->is_number_unsigned()) return bad("invalid `size`");
    rv.size = size->get<std::uint64_t>();
  }
  return rv;
}

// The reached flag is false for a failed transfer, a body above max_manifest_bytes and a status
// outside 200 to 299; it is true when a 2xx body does not parse. manifest_failure picks its
// wording from it.
std::expected<RemoteVersion, ManifestError> fetch_remote_version(const std::string& url, const TransferLimits& limits) {
  http::Request req;
  req.url = url;
  req.connect_timeout = limits.connect_timeout;
  req.low_speed_time = limits.low_speed_time;
  auto resp = http::get(req, limits.max_manifest_bytes);
  if (!resp) return std::unexpected(ManifestError{false, resp.error()});
  if (resp->status < 200 || resp->status > 299)
    return std::unexpected(
        ManifestError{false, fmt::format("version manifest {} returned {}", url, http_status_text(resp->status))});
  auto parsed = parse_remote_version(resp->body);
  if (!parsed) return std::unexpected(ManifestError{true, fmt::format("version manifest {}: {}", url, parsed.error())});
  return *parsed;
}

std::string manifest_failure(const ManifestError& error, std::string_view missing) {
  if (error.reached)
    return fmt::format("The asset server's version manifest is not valid and {}. {}", missing, error.message);
  return fmt::format("Could not reach the asset server and {}. {}", missing, error.message);
}

namespace {

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// Adding 32 maps A (65) to a (97); other bytes compare as they are, whatever the locale.
bool same_ignoring_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The first byte of a partial reply, from its Content-Range ("bytes 1000-1999/2000").
std::optional<std::uint64_t> content_range_start(const std::map<std::string, std::string>& headers) {
  auto it = headers.find("content-range");
  if (it == headers.end()) return std::nullopt;
  std::string_view v = it->second;
  if (v.size() < 6 || !same_ignoring_ascii_case(std::string(v.substr(0, 6)), "bytes ")) return std::nullopt;
  v.remove_prefix(6);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  std::uint64_t start = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), start);
  if (ec != std::errc() || end == v.data() || end == v.data() + v.size() || *end != '-') return std::nullopt;
  return start;
}

}  // namespace

Result<void> download_asset_file(App& app, const std::string& url, const fs::path& dest,
                                 const std::string& progress_event, const std::optional<std::string>& expected_sha256,
                                 const std::optional<std::uint64_t>& expected_size, const TransferLimits& limits) {
  fs::path part = dest;
  part += ".part";
  std::error_code ec;
  if (dest.has_parent_path()) {
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  std::uint64_t offset = 0;
  if (auto sz = fs::file_size(part, ec); !ec) offset = sz;
  // The most the partial file may hold.
  const std::uint64_t limit = expected_size ? *expected_size : limits.max_bytes_without_size;
  // Deletes the partial file as well as making the message, so that a later call does not resume
  // from a refused file. out may still be open here; the loop below closes it.
  auto too_large = [&](std::uint64_t got) -> std::string {
    std::error_code rm;
    fs::remove(part, rm);
    if (expected_size)
      return fmt::format("download size mismatch (got {} bytes, expected {}) \u2014 retry", got, *expected_size);
    return fmt::format("download refused: the file is larger than {} bytes", limit);
  };
  // A partial file beyond the limit can never become the file.
  if (offset > limit) {
    fs::remove(part, ec);
    offset = 0;
  }

  std::FILE* out = nullptr;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  std::map<std::string, std::string> headers;
  // Set when a partial reply does not continue the partial file where it ends.
  bool restart = false;
  http::StreamHandlers h;
  // Runs with the response headers already in the map. With 1000 bytes on disk, a 206 starting at
  // 1000 is appended; a 200 brings the whole file, so the offset drops to 0 and the old bytes are
  // truncated. An error status returns before the file is opened and leaves it untouched.
  h.on_start = [&](long status, std::optional<std::uint64_t> content_length) -> Result<void> {
    if (status < 200 || status > 299) return fail(fmt::format("CDN returned {} for {}", http_status_text(status), url));
    if (status == 206) {
      // Appended only where the partial file ends; anything else would splice two files.
      auto start = content_range_start(headers);
      if (!start || *start != offset) {
        if (offset > 0) {
          restart = true;
          return fail("the partial reply does not continue the partial file");
        }
        return fail(fmt::format("CDN returned a partial reply that does not start at byte 0 for {}", url));
      }
      out = std::fopen(part.c_str(), offset > 0 ? "ab" : "wb");
    } else {
      offset = 0;
      out = std::fopen(part.c_str(), "wb");
    }
    if (!out) return fail(os_error(errno));
    // Content-Length of a resumed reply counts just the remaining bytes: 1000 more on top of an
    // offset of 1000 gives a total of 2000.
    if (expected_size) total = expected_size;
    else if (content_length) total = *content_length + offset;
    downloaded = offset;
    if (content_length && offset + *content_length > limit) return fail(too_large(offset + *content_length));
    return {};
  };
  h.on_chunk = [&](const char* data, std::size_t n) -> Result<void> {
    // Checked again for each chunk, before writing, because a reply may come without a
    // Content-Length.
    if (downloaded + n > limit) return fail(too_large(downloaded + n));
    std::size_t done = 0;
    while (done < n) {
      std::size_t w = std::fwrite(data + done, 1, n - done, out);
      if (w == 0) {
        if (errno == EINTR) continue;
        return fail(errno ? os_error(errno) : std::string("failed to write whole buffer"));
      }
      done += w;
    }
    downloaded += n;
    json payload = {{"downloaded", downloaded}, {"total", nullptr}, {"percent", nullptr}};
    if (total) {
      payload["total"] = *total;
      // A total of 0 leaves percent null instead of dividing by zero.
      if (*total != 0) {
        double pct = static_cast<double>(downloaded) / static_cast<double>(*total) * 100.0;
        payload["percent"] = pct > 100.0 ? 100.0 : pct;
      }
    }
    try {
      app.events().emit(progress_event, payload);
    } catch (...) {
      log::dropped("assets", "[Assets] Emitting " + progress_event, log::Level::debug);
    }
    return {};
  };

  http::Client client;
  while (true) {
    http::Request req;
    req.url = url;
    req.accept_compressed = false;
    req.connect_timeout = limits.connect_timeout;
    req.low_speed_time = limits.low_speed_time;
    if (offset > 0) req.headers.emplace_back("Range", fmt::format("bytes={}-", offset));
    restart = false;
    auto streamed = client.stream(req, h, &headers);
    Result<void> r;
    if (!streamed) r = fail(std::move(streamed.error().message));
    // Flushed and synced after a failed transfer too, so that the bytes received can be resumed
    // from, and closed before the file is measured, hashed or renamed. A sync error does not
    // replace an earlier transfer error.
    if (out) {
      if ((std::fflush(out) != 0 || ::fsync(::fileno(out)) != 0) && r) r = fail(os_error(errno));
      std::fclose(out);
      out = nullptr;
    }
    if (restart) {
      // Once, from the start, without a Range.
      fs::remove(part, ec);
      // With the offset at 0 on_start answers a misplaced 206 with a plain error instead of
      // setting restart, so this branch cannot be taken twice.
      offset = 0;
      continue;
    }
    if (!r) return fail(r.error());
    break;
  }

  if (expected_size) {
    std::uint64_t actual = 0;
    if (auto sz = fs::file_size(part, ec); !ec) actual = sz;
    if (actual != *expected_size) {
      fs::remove(part, ec);
      return fail(fmt::format("download size mismatch (got {} bytes, expected {}) \u2014 retry", actual, *expected_size));
    }
  }
  if (expected_sha256) {
    auto digest = file_sha256_hex(part);
    if (!digest) return fail(digest.error());
    // The digest covers the whole partial file, resumed bytes included. On a mismatch the file is
    // removed, or the next call would resume behind the corrupt bytes.
    if (!same_ignoring_ascii_case(*digest, *expected_sha256)) {
      fs::remove(part, ec);
      return fail("download checksum mismatch \u2014 the file is corrupt, retry");
    }
  }
  // The rename replaces a file of that name in one step; an empty folder of that name goes first.
  if (fs::is_directory(fs::symlink_status(dest, ec))) fs::remove(dest, ec);
  // A folder that still has entries survives the removal above, and the rename then fails with the
  // partial file left in place.
  fs::rename(part, dest, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace kivo::assets
