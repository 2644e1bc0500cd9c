/*
 * Exercises the asset downloader and the version manifest reader against loopback servers whose
 * replies can be bent: cut short, mislabelled, oversized, compressed or stalled. A download
 * collects bytes in a ".part" file beside the target and becomes the target only after its checks
 * pass. The tests therefore look at both files after each outcome, at the Range headers the server
 * received, and at the progress events sent through the app. The manifest tests cover fetching,
 * the wording of failures, and which JSON shapes are accepted.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "assets/assets.hpp"
#include "assets/download.hpp"
#include "support/http_server.hpp"
#include "support/test_app.hpp"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// The parent folder must already exist: nothing here creates it, and a failed open writes nothing
// and reports nothing.
void put_file(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

std::string payload_of(std::size_t n) {
  std::string s(n, '\0');
  // Steps of 7 through 26 letters give a, h, o, v, c and so on, repeating only after 26 bytes. A
  // piece written at the wrong offset, such as one shifted by 1000 (12 modulo 26), therefore
  // differs from the original.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

// Serves one file, honouring Range unless told not to.
struct FileServer {
  std::string content;
  // When false, a Range header is ignored and the whole file is sent as a normal reply.
  bool honour_range = true;
  // Where a partial reply says it starts, when not where it was asked to (absent: no Content-Range).
  std::optional<std::optional<std::size_t>> claimed_start;
  // Every reply partial, from this byte, asked for or not.
  std::optional<std::size_t> partial_from;
  // Any value but 0 is answered at once, with no body, and overrides the other settings.
  int fixed_status = 0;
  std::optional<std::size_t> cut_after;
  // Declared last, so the fields its handler reads exist before the server starts and outlive it
  // on destruction. The handler holds this object's address, so a FileServer must stay where it
  // was built.
  test::HttpServer server{[this](const test::HttpRequest& req) { return reply(req); }};

  test::HttpReply reply(const test::HttpRequest& req) {
    test::HttpReply r;
    if (fixed_status) {
      r.status = fixed_status;
      r.reason = fixed_status == 416 ? "Range Not Satisfiable" : "Internal Server Error";
      return r;
    }
    r.cut_after = cut_after;
    auto range = req.headers.find("range");
    if (partial_from || (honour_range && range != req.headers.end())) {
      // substr(6) drops "bytes=" and stoul stops at the dash, so "bytes=1000-" gives 1000. The
      // result must not exceed the content's size, or the substr below throws.
      std::size_t from = partial_from ? *partial_from : std::stoul(range->second.substr(6));
      r.status = 206;
      r.reason = "Partial Content";
      r.body = content.substr(from);
      // Three cases: claimed_start absent reports the true start, a number inside reports that
      // number, and an empty inner optional sends no Content-Range. A true start of 1000 in 20000
      // bytes is reported as "bytes 1000-19999/20000".
      std::optional<std::size_t> start = claimed_start ? *claimed_start : from;
      if (start)
        r.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", *start, content.size() - 1, content.size()));
    } else {
      r.body = content;
    }
    return r;
  }
};

// The mutex lets the listener add events from a thread other than the one that reads them.
struct Progress {
  std::mutex mu;
  std::vector<json> events;
  // Returns a copy made under the lock, so the caller can walk it while further events arrive.
  std::vector<json> all() {
    std::lock_guard lk(mu);
    return events;
  }
};

void record(App& app, Progress& p, const std::string& event) {
  // The listener keeps a reference to p, so p must outlive every event sent under this name.
  app.events().listen(event, [&p](const json& payload) {
    std::lock_guard lk(p.mu);
    p.events.push_back(payload);
  });
}

}  // namespace

TEST(AssetDownload, ResumesWithRangeAndAppends) {
  test::TestApp t;
  FileServer fs_;
  fs_.content = payload_of(20000);
  fs::path dest = t.app().paths().app_data / "assets" / "pack.zip";
  fs::create_directories(dest.parent_path());
  // The part file holds the true first 1000 bytes, so the download should ask only for the other
  // 19000.
  put_file(dest.string() + ".part", fs_.content.substr(0, 1000));
  Progress p;
  record(t.app(), p, "pack_progress");
  // The digest is of the whole file and in upper case: passing shows that the kept bytes are
  // hashed along with the new ones, and that letter case does not matter.
  auto digest_upper = [&] {
    put_file(t.app().paths().app_data / "whole", fs_.content);
    auto d = *assets::file_sha256_hex(t.app().paths().app_data / "whole");
    for (auto& c : d) c = static_cast<char>(std::toupper(c));
    return d;
  }();
  auto r = assets::download_asset_file(t.app(), fs_.server.url("/pack.zip"), dest, "pack_progress", digest_upper,
                                       std::uint64_t{20000});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(file_text(dest), fs_.content);
  EXPECT_FALSE(fs::exists(dest.string() + ".part"));
  ASSERT_EQ(fs_.server.requests().size(), 1u);
  EXPECT_EQ(fs_.server.requests()[0].headers["range"], "bytes=1000-");
  auto events = p.all();
  ASSERT_FALSE(events.empty());
  // Progress counts the 1000 bytes already on disk, and the total is the full 20000, not the 19000
  // left to fetch.
  EXPECT_GT(events.front()["downloaded"].get<std::uint64_t>(), 1000u);
  EXPECT_EQ(events.front()["total"], 20000);
  EXPECT_EQ(events.back()["downloaded"], 20000);
  EXPECT_DOUBLE_EQ(events.back()["percent"].get<double>(), 100.0);
}

// A partial reply is appended only when it starts where the partial file ends;
// otherwise the download starts again from byte 0.
TEST(AssetDownload, PartialReplyMustContinueThePartFile) {
  struct Case {
    const char* name;
    // The outer optional says whether the server misreports its start at all; the inner one holds
    // the start it claims, or nothing for a reply without Content-Range.
    std::optional<std::optional<std::size_t>> claimed_start;
    // An empty string stands for a request sent without a Range header, as after a restart.
    std::vector<std::string> ranges;  // the requests' Range headers
  };
  const Case cases[] = {
      {"starts at the part's end", std::nullopt, {"bytes=1000-"}},
      {"claims another start", std::optional<std::size_t>{0}, {"bytes=1000-", ""}},
      {"claims a later start", std::optional<std::size_t>{1500}, {"bytes=1000-", ""}},
      {"says no range", std::optional<std::size_t>{}, {"bytes=1000-", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestApp t;
    FileServer fs_;
    fs_.content = payload_of(6000);
    fs_.claimed_start = c.claimed_start;
    fs::path dest = t.app().paths().app_data / "pack.zip";
    // Garbage in the part file: appending to it by mistake would show.
    put_file(dest.string() + ".part", std::string(1000, 'Z'));
    Progress p;
    record(t.app(), p, "ev");
    auto r = assets::download_asset_file(t.app(), fs_.server.url("/pack.zip"), dest, "ev", std::nullopt, std::nullopt);
    ASSERT_TRUE(r) << r.error();
    std::vector<std::string> ranges;
    // Indexing with a missing name yields an empty string, which is how a request without Range
    // shows up in the list.
    for (auto& req : fs_.server.requests()) ranges.push_back(req.headers["range"]);
    EXPECT_EQ(ranges, c.ranges);
    // One request means the reply was appended, so the 1000 Z bytes stay in front; no digest is
    // given that would reject them. Two requests mean the part was dropped and the whole file
    // fetched again.
    EXPECT_EQ(file_text(dest), c.ranges.size() == 1 ? std::string(1000, 'Z') + fs_.content.substr(1000) : fs_.content);
    // After a restart the count also ends at 6000, not 7000, so the dropped bytes are no longer
    // counted.
    EXPECT_EQ(p.all().back()["downloaded"], 6000);
  }

  // Nothing was asked for, yet the reply is a piece from the middle: refused.
  test::TestApp t;
  FileServer fs_;
  fs_.content = payload_of(6000);
  // There is no part file here, so the request carries no Range. A reply starting at byte 500
  // would leave a hole at the front of the file.
  fs_.partial_from = 500;
  fs::path dest = t.app().paths().app_data / "pack.zip";
  auto r = assets::download_asset_file(t.app(), fs_.server.url("/pack.zip"), dest, "ev", std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "CDN returned a partial reply that does not start at byte 0 for " + fs_.server.url("/pack.zip"));
  EXPECT_FALSE(fs::exists(dest));
}

TEST(AssetDownload, ServerIgnoringRangeRestartsAndTotalsFollowTheRules) {
  test::TestApp t;
  FileServer fs_;
  fs_.content = payload_of(9000);
  // The server answers with the whole file from byte 0, so appending it to the 1000 old bytes
  // would give 10000 bytes with garbage in front.
  fs_.honour_range = false;
  fs::path dest = t.app().paths().app_data / "f.bin";
  put_file(dest.string() + ".part", std::string(1000, 'Z'));
  Progress p;
  record(t.app(), p, "ev");
  ASSERT_TRUE(assets::download_asset_file(t.app(), fs_.server.url("/f"), dest, "ev", std::nullopt, std::nullopt));
  EXPECT_EQ(file_text(dest), fs_.content);
  auto events = p.all();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["downloaded"], 9000);  // restarted from zero: the old 1000 bytes are gone
  EXPECT_EQ(events.front()["total"], 9000);      // Content-Length, with the offset reset

  // No Content-Length and no expected size: total and percent stay null.
  test::HttpServer bare([&](const test::HttpRequest&) {
    test::HttpReply r;
    r.body = "hello";
    // With neither a declared length nor an expected size there is nothing to compute a total or a
    // percentage from.
    r.send_length = false;
    return r;
  });
  Progress q;
  record(t.app(), q, "ev2");
  ASSERT_TRUE(assets::download_asset_file(t.app(), bare.url("/x"), t.app().paths().app_data / "g.bin", "ev2",
                                          std::nullopt, std::nullopt));
  for (auto& e : q.all()) {
    EXPECT_TRUE(e["total"].is_null());
    EXPECT_TRUE(e["percent"].is_null());
  }
}

TEST(AssetDownload, FailedChecksKeepTheOldFileAndClearThePart) {
  test::TestApp t;
  FileServer fs_;
  fs_.content = payload_of(3000);
  fs::path dest = t.app().paths().app_data / "pack.zip";
  // An earlier pack is in place, and a failed check must not touch it.
  put_file(dest, "old pack");

  // This digest has the right length but does not match, so the finished part is deleted. If it
  // were kept, the next attempt would resume from corrupt bytes.
  auto wrong_digest = assets::download_asset_file(t.app(), fs_.server.url("/p"), dest, "ev", std::string(64, '0'),
                                                  std::nullopt);
  ASSERT_FALSE(wrong_digest);
  EXPECT_EQ(wrong_digest.error(), "download checksum mismatch \u2014 the file is corrupt, retry");
  EXPECT_EQ(file_text(dest), "old pack");
  EXPECT_FALSE(fs::exists(dest.string() + ".part"));

  // A digest of the wrong length counts as a mismatch; it does not switch the check off.
  auto short_digest = assets::download_asset_file(t.app(), fs_.server.url("/p"), dest, "ev", std::string("abc"),
                                                  std::nullopt);
  ASSERT_FALSE(short_digest);
  EXPECT_NE(short_digest.error().find("checksum mismatch"), std::string::npos);

  // An expected size of 0 is a real expectation, different from no size at all, so 3000 received
  // bytes fail it.
  auto wrong_size = assets::download_asset_file(t.app(), fs_.server.url("/p"), dest, "ev", std::nullopt,
                                                std::uint64_t{0});
  ASSERT_FALSE(wrong_size);
  EXPECT_EQ(wrong_size.error(), "download size mismatch (got 3000 bytes, expected 0) \u2014 retry");
  EXPECT_EQ(file_text(dest), "old pack");
  EXPECT_FALSE(fs::exists(dest.string() + ".part"));
}

TEST(AssetDownload, TruncatedTransferKeepsThePartForResume) {
  test::TestApp t;
  FileServer fs_;
  fs_.content = payload_of(50000);
  // The connection drops after at most 20000 of the 50000 bytes. Unlike a failed check, this
  // leaves a good beginning that is worth keeping.
  fs_.cut_after = 20000;
  fs::path dest = t.app().paths().app_data / "pack.zip";
  auto r = assets::download_asset_file(t.app(), fs_.server.url("/p"), dest, "ev", std::nullopt, std::uint64_t{50000});
  ASSERT_FALSE(r);
  EXPECT_FALSE(fs::exists(dest));
  // How much reached the disk before the cut can vary, so the test accepts a range and uses the
  // actual size below.
  auto kept = fs::file_size(dest.string() + ".part");
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, 20000u);
  fs_.cut_after.reset();
  ASSERT_TRUE(assets::download_asset_file(t.app(), fs_.server.url("/p"), dest, "ev", std::nullopt,
                                          std::uint64_t{50000}));
  EXPECT_EQ(file_text(dest), fs_.content);
  // The second request starts exactly where the part ends: with 20000 bytes kept, it asks for
  // "bytes=20000-".
  EXPECT_EQ(fs_.server.requests().back().headers["range"], "bytes=" + std::to_string(kept) + "-");
}

TEST(AssetDownload, StatusErrorsAreReported) {
  test::TestApp t;
  FileServer fs_;
  fs_.fixed_status = 416;
  fs::path dest = t.app().paths().app_data / "pack.zip";
  // A part that may already be complete makes the resume ask for bytes past the end, hence a 416.
  // It is reported as an error: the part is neither deleted nor moved to the target.
  put_file(dest.string() + ".part", "whole file already here");
  auto url = fs_.server.url("/pack.zip");
  auto r = assets::download_asset_file(t.app(), url, dest, "ev", std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "CDN returned 416 Range Not Satisfiable for " + url);
  EXPECT_TRUE(fs::exists(dest.string() + ".part"));
  EXPECT_FALSE(fs::exists(dest));
}

// A server that sends more than it declared, sends without end, compresses an
// archive or stalls: the partial file never grows past what may be kept, and
// no call waits for ever.
TEST(AssetDownload, TransfersAreBounded) {
  test::TestApp t;
  fs::path dest = t.app().paths().app_data / "pack.zip";
  std::string body = payload_of(1 << 20);
  // The handler reads body, send_length and headers by reference, so changing them between
  // downloads changes the next reply.
  bool send_length = true;
  std::vector<std::pair<std::string, std::string>> headers;
  test::HttpServer flood([&](const test::HttpRequest&) {
    test::HttpReply r;
    r.body = body;
    r.send_length = send_length;
    r.headers = headers;
    return r;
  });
  // 1048576 bytes arrive where 159 are expected. The refusal must come both when the server
  // declares the length and when it does not.
  for (bool declared : {true, false}) {
    send_length = declared;
    auto r = assets::download_asset_file(t.app(), flood.url("/p"), dest, "ev", std::nullopt, std::uint64_t{159});
    ASSERT_FALSE(r);
    // Only the beginning of the message is compared, because the number of bytes received before
    // the stop is not fixed.
    EXPECT_EQ(r.error().rfind("download size mismatch (got ", 0), 0u) << r.error();
    EXPECT_FALSE(fs::exists(dest.string() + ".part"));
    EXPECT_FALSE(fs::exists(dest));
  }
  // No declared size: the hard cap holds.
  assets::TransferLimits small;
  // This cap applies when the caller passes no expected size. send_length is still false from the
  // last round of the loop, so the server declares none either.
  small.max_bytes_without_size = 1000;
  auto capped = assets::download_asset_file(t.app(), flood.url("/p"), dest, "ev", std::nullopt, std::nullopt, small);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error(), "download refused: the file is larger than 1000 bytes");
  EXPECT_FALSE(fs::exists(dest.string() + ".part"));

  // An archive is taken as sent: no Accept-Encoding, no decoding of a gzip body.
  send_length = true;
  body = std::string("\x1f\x8b\x08\x00fake-gzip-bytes", 19);
  headers = {{"Content-Encoding", "gzip"}};
  // The expected size is that of the body as sent; a decoded body would differ from it and fail
  // the check.
  ASSERT_TRUE(assets::download_asset_file(t.app(), flood.url("/p"), dest, "ev", std::nullopt, body.size()));
  EXPECT_EQ(file_text(dest), body);
  EXPECT_EQ(flood.requests().back().headers.count("accept-encoding"), 0u);

  // A stalled server gives up after the low-speed time.
  test::HttpServer stalled([&](const test::HttpRequest&) {
    // The server stays silent for 3 seconds, well past the 1 second set below, so the client gives
    // up first. The same limit covers the manifest fetch.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return test::HttpReply{};
  });
  assets::TransferLimits quick;
  quick.low_speed_time = std::chrono::seconds(1);
  EXPECT_FALSE(assets::download_asset_file(t.app(), stalled.url("/p"), dest, "ev", std::nullopt, std::nullopt, quick));
  EXPECT_FALSE(assets::fetch_remote_version(stalled.url("/v.json"), quick));
}

TEST(RemoteVersionManifest, FetchAndParse) {
  std::string body = R"({"version": 3, "url": "http://127.0.0.1/p.zip", "sha256": null, "size": 10})";
  int status = 200;
  test::HttpServer srv([&](const test::HttpRequest&) {
    test::HttpReply r;
    r.status = status;
    r.reason = status == 200 ? "OK" : "Internal Server Error";
    r.body = body;
    return r;
  });
  auto ok = assets::fetch_remote_version(srv.url("/bibles_version.json"));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->version, 3u);
  EXPECT_EQ(ok->url, "http://127.0.0.1/p.zip");
  EXPECT_FALSE(ok->sha256);
  EXPECT_EQ(ok->size, 10u);

  // A server that answers with no manifest was reached: the sentence says the manifest is bad.
  body += " trailing";
  // The manifest itself is still well formed, but text after it makes the whole reply invalid.
  auto invalid = assets::fetch_remote_version(srv.url("/v.json"));
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().reached);
  EXPECT_TRUE(assets::manifest_failure(invalid.error(), "no bibles are installed")
                  .starts_with("The asset server's version manifest is not valid and no bibles are installed. version "
                               "manifest " + srv.url("/v.json") + ": error decoding response body"))
      << assets::manifest_failure(invalid.error(), "no bibles are installed");
  // The body still carries the trailing text, yet the error names the status: the status is
  // checked before the body is parsed.
  status = 500;
  auto err = assets::fetch_remote_version(srv.url("/v.json"));
  ASSERT_FALSE(err);
  // An error status counts as not reached, so manifest_failure words it like a lost connection.
  EXPECT_FALSE(err.error().reached);
  EXPECT_EQ(err.error().message, "version manifest " + srv.url("/v.json") + " returned 500 Internal Server Error");
  EXPECT_EQ(assets::manifest_failure(err.error(), "no bibles are installed"),
            "Could not reach the asset server and no bibles are installed. " + err.error().message);

  // 4294967296 is one past the 32-bit range. The array form needs exactly four elements, so two or
  // five are refused. A repeated version is an error, the string "3" is not converted to a number,
  // and the \xFF byte is not valid UTF-8.
  for (const char* bad : {R"({"url":"u"})", R"({"version":-1,"url":"u"})", R"({"version":4294967296,"url":"u"})",
                          R"({"version":1})", R"([1,"u"])", R"([1,"u",null,null,5])", R"({"version":1,"url":"u","size":-2})",
                          R"({"version":1,"url":"u","version":2})",
                          R"({"version":"3","url":"u"})", "{\"version\":3,\"url\":\"\xFF\"}"}) {
    auto r = assets::parse_remote_version(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("error decoding response body: ")) << r.error();
  }
}

TEST(RemoteVersionManifest, OptionalFieldsAbsentOrNull) {
  auto plain = assets::parse_remote_version(R"({"version":3,"url":"http://127.0.0.1/x.zip"})");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->sha256);
  EXPECT_FALSE(plain->size);
  auto nulls = assets::parse_remote_version(R"({"version":3,"url":"u","sha256":null,"size":null})");
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_FALSE(nulls->sha256);
  EXPECT_FALSE(nulls->size);
  // The digest is passed on as written: neither its length nor its letter case is checked here.
  auto full = assets::parse_remote_version(R"({"version":3,"url":"u","sha256":"AB","size":10})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->sha256, "AB");
  EXPECT_EQ(full->size, 10u);
  // The same record as the array of its four fields.
  auto seq = assets::parse_remote_version(R"([3,"u","AB",10])");
  // The order is version, url, sha256, size.
  ASSERT_TRUE(seq) << seq.error();
  EXPECT_EQ(seq->version, 3u);
  EXPECT_EQ(seq->url, "u");
  EXPECT_EQ(seq->sha256, "AB");
  EXPECT_EQ(seq->size, 10u);
  // Whitespace around the array is allowed, but absent values must be written as null to keep the
  // four places.
  auto seq_nulls = assets::parse_remote_version(" [3,\"u\",null,null]\n");
  ASSERT_TRUE(seq_nulls) << seq_nulls.error();
  EXPECT_FALSE(seq_nulls->sha256);
}
