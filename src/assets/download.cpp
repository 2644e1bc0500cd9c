#include "assets/download.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "assets/assets.hpp"
#include "assets/http.hpp"

namespace kivo::assets {
namespace fs = std::filesystem;

Result<RemoteVersion> parse_remote_version(std::string_view body) {
  json j;
  try {
    j = json::parse(body);  // strict: trailing text is an error
  } catch (const json::exception& e) {
    return fail(std::string("error decoding response body: ") + e.what());
  }
  auto bad = [](const std::string& why) { return fail("error decoding response body: " + why); };
  if (!j.is_object()) return bad("expected a JSON object");
  RemoteVersion rv;
  auto v = j.find("version");
  if (v == j.end()) return bad("missing field `version`");
  if (!v->is_number_unsigned() || v->get<std::uint64_t>() > 0xFFFFFFFFull) return bad("invalid `version`");
  rv.version = static_cast<std::uint32_t>(v->get<std::uint64_t>());
  auto u = j.find("url");
  if (u == j.end()) return bad("missing field `url`");
  if (!u->is_string()) return bad("invalid `url`");
  rv.url = u->get<std::string>();
  if (auto s = j.find("sha256"); s != j.end() && !s->is_null()) {
    if (!s->is_string()) return bad("invalid `sha256`");
    rv.sha256 = s->get<std::string>();
  }
  if (auto z = j.find("size"); z != j.end() && !z->is_null()) {
    if (!z->is_number_unsigned()) return bad("invalid `size`");
    rv.size = z->get<std::uint64_t>();
  }
  return rv;
}

Result<RemoteVersion> fetch_remote_version(const std::string& url) {
  http::Request req;
  req.url = url;
  auto resp = http::get(req);
  if (!resp) return fail(resp.error());
  if (resp->status < 200 || resp->status > 299)
    return fail(fmt::format("version manifest {} returned {}", url, http_status_text(resp->status)));
  return parse_remote_version(resp->body);
}

namespace {

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

bool same_ignoring_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

Result<void> download_asset_file(App& app, const std::string& url, const fs::path& dest,
                                 const std::string& progress_event, const std::optional<std::string>& expected_sha256,
                                 const std::optional<std::uint64_t>& expected_size) {
  fs::path part = dest;
  part += ".part";
  std::error_code ec;
  if (dest.has_parent_path()) {
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  std::uint64_t offset = 0;
  if (auto sz = fs::file_size(part, ec); !ec) offset = sz;

  http::Request req;
  req.url = url;
  if (offset > 0) req.headers.emplace_back("Range", fmt::format("bytes={}-", offset));

  std::FILE* out = nullptr;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  http::StreamHandlers h;
  h.on_start = [&](long status, std::optional<std::uint64_t> content_length) -> Result<void> {
    if (status < 200 || status > 299) return fail(fmt::format("CDN returned {} for {}", http_status_text(status), url));
    if (offset > 0 && status == 206) {
      out = std::fopen(part.c_str(), "ab");
    } else {
      offset = 0;
      out = std::fopen(part.c_str(), "wb");
    }
    if (!out) return fail(os_error(errno));
    if (expected_size) total = expected_size;
    else if (content_length) total = *content_length + offset;
    downloaded = offset;
    return {};
  };
  h.on_chunk = [&](const char* data, std::size_t n) -> Result<void> {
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
      if (*total != 0) {
        double pct = static_cast<double>(downloaded) / static_cast<double>(*total) * 100.0;
        payload["percent"] = pct > 100.0 ? 100.0 : pct;
      }
    }
    try {
      app.events().emit(progress_event, payload);
    } catch (...) {
    }
    return {};
  };
  auto r = http::stream(req, h);
  if (out) {
    if (std::fflush(out) != 0 && r) r = fail(os_error(errno));
    std::fclose(out);
  }
  if (!r) return fail(r.error());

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
    if (!same_ignoring_ascii_case(*digest, *expected_sha256)) {
      fs::remove(part, ec);
      return fail("download checksum mismatch \u2014 the file is corrupt, retry");
    }
  }
  if (fs::exists(dest, ec)) fs::remove(dest, ec);
  fs::rename(part, dest, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace kivo::assets
