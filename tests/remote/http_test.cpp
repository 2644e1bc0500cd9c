// The remote server's HTTP side against the real server on 127.0.0.1: the
// route matrix, token refusals, streamed ranges, slide pictures, uploads,
// busy ports and the identity file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include "core/dispatcher.hpp"
#include "core/log.hpp"
#include "remote/net.hpp"
#include "remote/routes.hpp"
#include "remote/state.hpp"
#include "remote_env.hpp"
#include "support/range_cases.hpp"

using namespace kivo;
using namespace kivo::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Stands in for the built assets, keyed by full path. `/index.html` is here although no remote
// route may serve it: a request that climbs out of `/remote/` would find a real page, so the 403
// and 404 rows of the route matrix show a refusal and not a mere absence.
const std::map<std::string, std::string> kPages = {
    {"/remote/index.html", "<html>phone page</html>"},
    {"/remote/app.js", "console.log(1)"},
    {"/remote/icon.webp", "RIFF"},
    {"/remote/sub/x.css", "b{}"},
    {"/index.html", "<html>console</html>"},
};

// Log lines of the remote module, while the object lives.
class LogLines {
 public:
  // The sink captures `this` and runs on whichever thread logs, so the object must stay in place
  // while it is registered, and `mu_` guards the lines between that thread and the test's.
  LogLines() {
    id_ = log::add_sink([this](log::Level level, std::string_view module, std::string_view message) {
      if (module != "remote") return;
      std::lock_guard lk(mu_);
      // A line is kept as its level name, a space and the message, so a search may include the
      // level.
      lines_.push_back(std::string(log::level_name(level)) + " " + std::string(message));
    });
  }
  // Taking the sink out here, before the members are destroyed, ends the registration while
  // `lines_` and `mu_` still exist.
  ~LogLines() { log::remove_sink(id_); }
  // Finds lines by substring and returns copies, which stay valid after the lock is released.
  // Nothing is ever cleared, so counts add up over the object's life; a test that starts several
  // servers has to reckon with the earlier ones' lines.
  std::vector<std::string> matching(std::string_view part) {
    std::lock_guard lk(mu_);
    std::vector<std::string> out;
    for (auto& l : lines_)
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }

 private:
  std::uint64_t id_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Writes one form part, from its opening delimiter to the line break before the next one, so that
// parts can simply be joined. Without a `filename` it is a plain text field with no content type;
// an empty `filename` still writes `filename=""`, which is a different case. Nothing is escaped:
// names must hold no quotes and the content must not hold the boundary.
std::string part(const std::string& name, const std::optional<std::string>& filename, const std::string& content,
                 const std::string& boundary = "XyZ") {
  std::string p = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
  if (filename) p += "; filename=\"" + *filename + "\"";
  p += "\r\n";
  if (filename) p += "Content-Type: application/octet-stream\r\n";
  // The empty line ends the part's headers. The last line break belongs to the delimiter that
  // follows and not to the content, so a part with content "" arrives as an empty file.
  return p + "\r\n" + content + "\r\n";
}

// Joins the parts and adds the closing delimiter. A bare `part()` sent without this call serves as
// the body that breaks off early.
std::string form(const std::vector<std::string>& parts, const std::string& boundary = "XyZ") {
  std::string body;
  for (auto& p : parts) body += p;
  return body + "--" + boundary + "--\r\n";
}

// Posts a body to the upload route. Without a `token` no token header is sent, and the form itself
// must then carry one. The boundary in `content_type` must match the one the parts were written
// with; both default to the same text.
HttpResult upload(std::uint16_t port, const std::string& body, std::optional<std::string> token,
                  const std::string& content_type = "multipart/form-data; boundary=XyZ") {
  std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", content_type}};
  if (token) headers.emplace_back("x-kivo-token", *token);
  return http(port, "POST", "/upload-media", headers, body);
}

// Lists what uploads have left in the cache folder, unfinished `.part` files included. The error
// code makes a folder that does not exist yet count as empty instead of throwing. Sorted, because
// a directory is read in no fixed order.
std::vector<fs::path> cache_files(RemoteEnv& env) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(env.library_media() / "Cache", ec)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Resident memory of this process, which holds both the server and the test's client. `substr(6)`
// drops the six characters of "VmRSS:"; `stol` then skips the blanks and stops at the unit. Gives
// 0 when the line is not found.
long rss_kib() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace

TEST(RemoteHttp, RouteMatrix) {
  RemoteEnv env(kPages);
  auto port = env.start();
  ASSERT_TRUE(port);
  // The server's own origin as a browser would send it. It holds the port that was really bound,
  // so it can only be built after `start()`.
  const std::string own = "http://127.0.0.1:" + std::to_string(*port);
  struct Case {
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int status;
    std::string expect_body;  // "" when not checked
    std::map<std::string, std::string> expect_headers;  // value "" means: absent
  };
  // The redirect keeps the query as sent, even a bare "?". Dot segments are resolved before the
  // decision: `/remote/sub/../app.js` stays inside and is served, `/remote/../index.html` leaves
  // and gets 403, while a path that never was under `/remote/` gets 404. For preflights, no Origin
  // gives 200 without the allow headers, the server's own gives 200 with them, and a foreign one
  // gives 403.
  const std::vector<Case> cases = {
      {"GET", "/", {}, "", 307, "", {{"location", "/remote/"}}},
      {"GET", "/?a=1", {}, "", 307, "", {{"location", "/remote/?a=1"}}},
      {"GET", "/remote?", {}, "", 307, "", {{"location", "/remote/?"}}},
      {"GET", "/remote", {}, "", 307, "", {{"location", "/remote/"}}},
      {"GET", "/remote/", {}, "", 200, "<html>phone page</html>", {{"content-type", "text/html; charset=utf-8"}}},
      {"GET", "/remote//", {}, "", 200, "<html>phone page</html>", {}},
      {"GET", "/remote/index.html?pin=1234", {}, "", 200, "<html>phone page</html>", {}},
      {"GET", "/remote/app.js", {}, "", 200, "console.log(1)", {{"content-type", "text/javascript; charset=utf-8"}}},
      {"GET", "/remote/icon.webp", {}, "", 200, "RIFF", {{"content-type", "image/webp"}, {"access-control-allow-origin", ""}}},
      {"GET", "/remote/sub/x.css", {}, "", 200, "b{}", {{"content-type", "text/css; charset=utf-8"}}},
      {"GET", "/remote/sub", {}, "", 404, "Not Found", {}},
      {"GET", "/remote/missing.js", {}, "", 404, "Not Found", {}},
      {"GET", "/remote/my%20file.png", {}, "", 404, "Not Found", {}},
      {"GET", "/remote/../index.html", {}, "", 403, "Forbidden", {}},
      {"GET", "/remote/sub/../../index.html", {}, "", 403, "Forbidden", {}},
      {"GET", "/remote/sub/../app.js", {}, "", 200, "console.log(1)", {}},
      {"GET", "/REMOTE/", {}, "", 404, "Not Found", {}},
      {"GET", "/index.html", {}, "", 404, "Not Found", {}},
      {"GET", "/favicon.ico", {}, "", 404, "Not Found", {}},
      {"POST", "/remote/index.html", {}, "x=1", 200, "<html>phone page</html>", {}},
      {"OPTIONS", "/remote/index.html", {}, "", 200, "<html>phone page</html>", {}},
      {"OPTIONS", "/other", {}, "", 404, "Not Found", {}},
      {"OPTIONS", "/upload-media", {}, "", 200, "", {{"access-control-allow-origin", ""}, {"content-length", "0"}}},
      {"OPTIONS", "/upload-media", {{"Origin", own}}, "", 200, "",
       {{"access-control-allow-origin", own},
        {"access-control-allow-methods", "GET, POST, OPTIONS"},
        {"access-control-allow-headers", "X-Requested-With, content-type, x-kivo-token, authorization"}}},
      {"OPTIONS", "/local-media", {{"Origin", "http://evil.example"}}, "", 403, "Forbidden",
       {{"access-control-allow-origin", ""}}},
      {"PUT", "/upload-media", {}, "", 405, "", {{"allow", "POST, OPTIONS"}}},
      {"GET", "/upload-media", {}, "", 405, "", {{"allow", "POST, OPTIONS"}}},
      {"DELETE", "/local-media", {}, "", 405, "", {{"allow", "GET, HEAD, OPTIONS"}}},
      {"POST", "/live-slide-image", {}, "", 405, "", {{"allow", "GET, HEAD, OPTIONS"}}},
  };
  for (const auto& c : cases) {
    const std::string label = c.method + " " + c.target;
    auto r = http(*port, c.method, c.target, c.headers, c.body);
    EXPECT_EQ(r.status, c.status) << label;
    if (!c.expect_body.empty()) {
      EXPECT_EQ(r.body, c.expect_body) << label;
    }
    for (const auto& [k, v] : c.expect_headers) {
      if (v.empty() && k != "content-length") {
        EXPECT_FALSE(r.headers.contains(k)) << label << " " << k;
      } else {
        // `[]` gives an empty text for a header that did not come, so a missing header fails the
        // comparison and does not throw.
        EXPECT_EQ(r.headers[k], v) << label << " " << k;
      }
    }
  }
  // HEAD: the headers of GET, no body.
  auto head = http(*port, "HEAD", "/remote/");
  EXPECT_EQ(head.status, 200);
  // The length of the page GET would send: 6 for the opening tag, 10 for "phone page" and 7 for
  // the closing tag.
  EXPECT_EQ(head.headers["content-length"], "23");
  // A request line that does not parse.
  auto bad = http_raw(*port, "GARBAGE\r\n\r\n");
  EXPECT_EQ(bad.status, 400);
  // Keep-alive: two requests on one connection.
  int fd = connect_to(*port);
  ASSERT_GE(fd, 0);
  const std::string req = "GET /remote/app.js HTTP/1.1\r\nHost: x\r\n\r\n";
  // Both requests leave in one write, so the second reply may arrive right behind the first. The
  // same `carry` goes to both reads, so that bytes taken in past the end of the first reply are
  // there for the second.
  send_all(fd, req + req);
  std::string carry;
  EXPECT_EQ(read_reply(fd, false, true, &carry).body, "console.log(1)");
  EXPECT_EQ(read_reply(fd, false, true, &carry).body, "console.log(1)");
  ::close(fd);
}

TEST(RemoteHttp, PhonePageNotBuiltYetSaysSo) {
  RemoteEnv env(std::map<std::string, std::string>{});
  auto port = env.start();
  ASSERT_TRUE(port);
  auto r = http(*port, "GET", "/remote/");
  EXPECT_EQ(r.status, 404);
  // With no phone page at all the 404 explains itself. A file missing beside an existing page gets
  // the plain "Not Found" of the route matrix.
  EXPECT_EQ(r.body, "The phone page is not available yet.");
}

TEST(RemoteHttp, ProtectedRoutesRefuseMissingAndUnknownTokens) {
  RemoteEnv env(kPages);
  auto port = env.start();
  ASSERT_TRUE(port);
  fs::create_directories(env.library_media() / "images");
  const fs::path file = env.library_media() / "images" / "a.png";
  std::ofstream(file) << "PNGDATA";
  env.state().store_live_image(*remote::decode_image_data_url("data:image/png;base64,QUJD"));
  // The key is the presentation's id, an underscore and the index: "p_0" is what `id=p&index=0`
  // asks for below. File and pictures all exist before the first request, so a 401 cannot be a
  // disguised "not found".
  env.state().store_presentation_image("p_0", *remote::decode_image_data_url("data:image/png;base64,QUJD"));
  const std::string good = env.state().issue_token("phone");
  const std::string path = "/local-media?path=" + remote::percent_encode(file.string());
  const std::vector<std::string> targets = {path, "/live-slide-image", "/presentation-slide-image?id=p&index=0"};
  for (const auto& t : targets) {
    // The media target already has a query, so its token is appended with "&"; a target without
    // one starts its query with "?".
    const std::string sep = t.find('?') == std::string::npos ? "?" : "&";
    EXPECT_EQ(http(*port, "GET", t).status, 401) << t;
    EXPECT_EQ(http(*port, "GET", t + sep + "token=" + std::string(32, 'a')).status, 401) << t;
    EXPECT_EQ(http(*port, "GET", t, {{"x-kivo-token", "nope"}}).status, 401) << t;
    EXPECT_EQ(http(*port, "GET", t + sep + "token=" + good).status, 200) << t;
    // The header form is accepted with blanks around the token, unlike the wrong value two
    // requests earlier.
    EXPECT_EQ(http(*port, "GET", t, {{"x-kivo-token", " " + good + " "}}).status, 200) << t;
  }
  // A token of an earlier run no longer opens anything.
  env.state().begin_run("1234", "next");
  // The server, the port and the file are the same as in the request that got 200; beginning a new
  // run is what made the token worthless.
  EXPECT_EQ(http(*port, "GET", path + "&token=" + good).status, 401);
}

TEST(RemoteHttp, LocalMediaServesOnlyMediaFilesAndStreamsRanges) {
  RemoteEnv env(kPages);
  auto port = env.start();
  ASSERT_TRUE(port);
  const std::string token = env.state().issue_token("phone");
  const fs::path media = env.library_media();
  fs::create_directories(media / "videos");
  // Songs lies beside the media folder and holds a real file, so the 403s for it below come from
  // where it is and not from its absence.
  fs::create_directories(env.library_media().parent_path() / "Songs");
  std::ofstream(env.library_media().parent_path() / "Songs" / "s.txt") << "song";
  // The upper-case extension checks that the type is chosen without regard to case: `.JPG` must
  // still give `image/jpeg`.
  std::ofstream(media / "videos" / "PHOTO.JPG") << "jpeg!";

  // A large sparse file with markers at both ends.
  const fs::path big = media / "videos" / "big.mp4";
  // 512 MiB, or 536870912 bytes. Writing just the two ends leaves a hole between them that reads
  // as zeros and takes hardly any disk space.
  const std::uint64_t size = 512ull << 20;
  {
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "HEAD", 4, 0), 4);
    ASSERT_EQ(::pwrite(fd, "TAIL", 4, static_cast<off_t>(size - 4)), 4);
    ::close(fd);
  }
  // `path` comes last and is percent-encoded, so a test can append "&path=x" to make a duplicate
  // field without disturbing the first one.
  auto url = [&](const fs::path& p) { return "/local-media?token=" + token + "&path=" + remote::percent_encode(p.string()); };
  const std::string own = "http://127.0.0.1:" + std::to_string(*port);

  auto small = http(*port, "GET", url(media / "videos" / "PHOTO.JPG"), {{"Origin", own}});
  EXPECT_EQ(small.status, 200);
  EXPECT_EQ(small.body, "jpeg!");
  EXPECT_EQ(small.headers["content-type"], "image/jpeg");
  EXPECT_EQ(small.headers["accept-ranges"], "bytes");
  EXPECT_EQ(small.headers["access-control-allow-origin"], own);
  // A foreign origin still gets the file, as the token decides that, but without the allow header
  // a browser keeps the answer from the page that asked. Only the preflight is refused with 403.
  auto foreign = http(*port, "GET", url(media / "videos" / "PHOTO.JPG"), {{"Origin", "http://evil.example"}});
  EXPECT_EQ(foreign.status, 200);
  EXPECT_FALSE(foreign.headers.contains("access-control-allow-origin"));

  // With a good token, a malformed query is a 400 that names the field. A file outside the media
  // folder, a missing file, a folder and an empty path all get the same 403, so the answer does
  // not tell which of them it was. Joining paths does not resolve "..", so those segments do reach
  // the server.
  struct Refusal {
    std::string target;
    int status;
    std::string body;
  } refusals[] = {
      {"/local-media?token=" + token, 400, "Failed to deserialize query string: missing field `path`"},
      {url(media / "videos" / "PHOTO.JPG") + "&path=x", 400, "Failed to deserialize query string: duplicate field `path`"},
      {url(media.parent_path() / "Songs" / "s.txt"), 403, "Forbidden"},
      {url(media / "videos" / "missing.mp4"), 403, "Forbidden"},
      {url(media / "videos"), 403, "Forbidden"},
      {url(media / "videos" / ".." / ".." / "Songs" / "s.txt"), 403, "Forbidden"},
      {"/local-media?token=" + token + "&path=", 403, "Forbidden"},
  };
  for (const auto& r : refusals) {
    auto res = http(*port, "GET", r.target, {{"Origin", own}});
    EXPECT_EQ(res.status, r.status) << r.target;
    EXPECT_EQ(res.body, r.body) << r.target;
    // Even the server's own origin gets no allow header on a refusal.
    EXPECT_FALSE(res.headers.contains("access-control-allow-origin")) << r.target;
  }

  // The shared Range table, answered as both window hosts answer it (whole
  // ranges here: the phone's answer streams from the file).
  std::ofstream(media / "videos" / "range.txt") << test::kRangeFile;
  for (const auto& c : test::range_cases()) {
    SCOPED_TRACE(c.range ? c.range : "no range");
    std::vector<std::pair<std::string, std::string>> h;
    // A null `range` in the shared table means that the request has no Range header at all.
    if (c.range) h.emplace_back("Range", c.range);
    auto res = http(*port, "GET", url(media / "videos" / "range.txt"), h);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.body, c.body);
    EXPECT_EQ(res.headers["content-type"], test::kRangeMime);
    auto cr = res.headers.find("content-range");
    // A header that did not come becomes an empty optional, which the table tells apart from a
    // header with an empty value.
    EXPECT_EQ(cr == res.headers.end() ? std::optional<std::string>() : cr->second, c.content_range);
  }

  // If-Range: the range holds only while the validator still names the file.
  // Dated an hour back, so that its Last-Modified names one content.
  const fs::path ranged = media / "videos" / "range.txt";
  // Sets both file times to whole seconds in the past, the precision that Last-Modified has. The
  // ASSERT inside leaves just this lambda; the test itself goes on.
  auto age = [&](int seconds) {
    timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, ranged.c_str(), times, 0), 0);
  };
  age(3600);
  auto first = http(*port, "GET", url(ranged));
  const std::string etag = first.headers["etag"], date = first.headers["last-modified"];
  ASSERT_FALSE(etag.empty());
  ASSERT_TRUE(date.ends_with(" GMT")) << date;
  // A validator that matches gives the two bytes asked for, "01". Any other value, an empty one
  // included, makes the server ignore the Range and send the whole file with 200, so a client that
  // resumes a download cannot join pieces of two contents.
  struct IfRange {
    std::string value;
    int status;
    std::string body;
  } if_ranges[] = {
      {etag, 206, "01"},
      {date, 206, "01"},
      {"\"something else\"", 200, test::kRangeFile},
      {"W/" + etag, 200, test::kRangeFile},  // a weak tag never holds a range
      {"Mon, 01 Jan 2001 00:00:00 GMT", 200, test::kRangeFile},
      {"", 200, test::kRangeFile},
  };
  for (const auto& c : if_ranges) {
    auto res = http(*port, "GET", url(ranged), {{"Range", "bytes=0-1"}, {"If-Range", c.value}});
    EXPECT_EQ(res.status, c.status) << c.value;
    EXPECT_EQ(res.body, c.body) << c.value;
  }
  // The file written again, dated as before: a new ETag, so the old one names another content.
  std::ofstream(ranged) << "abcdefghij";
  age(3600);
  auto stale = http(*port, "GET", url(ranged), {{"Range", "bytes=0-1"}, {"If-Range", etag}});
  EXPECT_EQ(stale.status, 200);
  EXPECT_EQ(stale.body, "abcdefghij");
  EXPECT_NE(stale.headers["etag"], etag);
  // A date within the last second may name two contents: it holds no range.
  age(0);
  auto fresh = http(*port, "GET", url(ranged));
  auto same_second =
      http(*port, "GET", url(ranged), {{"Range", "bytes=0-1"}, {"If-Range", fresh.headers["last-modified"]}});
  EXPECT_EQ(same_second.status, 200);
  // The tag still holds the range where the date could not, as it does not depend on the second
  // having passed.
  EXPECT_EQ(http(*port, "GET", url(ranged), {{"Range", "bytes=0-1"}, {"If-Range", fresh.headers["etag"]}}).status, 206);

  // Ends are inclusive: with 536870912 bytes, "bytes=-4" answers 536870908-536870911. The range of
  // the last six bytes starts two bytes inside the hole, hence the two zeros before TAIL. A start
  // equal to the size is the first that cannot be met: 416, with just the size in Content-Range.
  struct Range {
    std::string header;
    int status;
    std::string content_range;
    std::uint64_t length;
    std::string body;  // checked when not empty
  } ranges[] = {
      {"bytes=0-3", 206, "bytes 0-3/" + std::to_string(size), 4, "HEAD"},
      {"bytes=-4", 206, "bytes " + std::to_string(size - 4) + "-" + std::to_string(size - 1) + "/" + std::to_string(size), 4, "TAIL"},
      {"bytes=" + std::to_string(size - 6) + "-", 206,
       "bytes " + std::to_string(size - 6) + "-" + std::to_string(size - 1) + "/" + std::to_string(size), 6,
       std::string("\0\0TAIL", 6)},
      {"bytes=" + std::to_string(size) + "-", 416, "bytes */" + std::to_string(size), 0, ""},
  };
  for (const auto& r : ranges) {
    auto res = http(*port, "GET", url(big), {{"Range", r.header}});
    EXPECT_EQ(res.status, r.status) << r.header;
    EXPECT_EQ(res.headers["content-range"], r.content_range) << r.header;
    if (r.status == 206) {
      EXPECT_EQ(res.body_bytes, r.length) << r.header;
      EXPECT_EQ(res.body, r.body) << r.header;
    }
  }
  auto head = http(*port, "HEAD", url(big));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], std::to_string(size));

  // The whole file, twice, streamed: the server's memory does not grow with it.
  const long before = rss_kib();
  for (int i = 0; i < 2; ++i) {
    auto whole = http_raw(*port, request_text(*port, "GET", url(big)), false, false);
    ASSERT_EQ(whole.status, 200);
    // Just the count is checked. The client shares the process with the server, so a body of 512
    // MiB kept by the test would show up in `rss_kib()` as well.
    EXPECT_EQ(whole.body_bytes, size);
  }
  const long grown = rss_kib() - before;
  // The bound is 64 MiB of growth against 1 GiB sent in the two rounds, so buffering even one
  // whole file would break it, while ordinary buffers fit.
  EXPECT_LT(grown, 64 * 1024) << "resident memory grew by " << grown << " KiB serving " << (size >> 20) << " MiB";
}

TEST(RemoteHttp, SlidePicturesByHashAndKey) {
  RemoteEnv env(kPages);
  auto port = env.start();
  ASSERT_TRUE(port);
  const std::string token = "token=" + env.state().issue_token("phone");
  // Before anything is stored, a good token gets 404 and not 401: the token is checked apart from
  // the picture.
  EXPECT_EQ(http(*port, "GET", "/live-slide-image?" + token).status, 404);
  EXPECT_EQ(http(*port, "GET", "/presentation-slide-image?id=p1&index=2&" + token).status, 404);

  auto first = *remote::decode_image_data_url("data:image/png;base64,QUJD");
  auto second = *remote::decode_image_data_url("data:image/gif;base64,REVG");
  env.state().store_live_image(first);
  // The second picture becomes the current one; the first can still be fetched by its hash, which
  // the first two rows of the table rely on.
  env.state().store_live_image(second);
  auto odd = *remote::decode_image_data_url("data:,R0hJ");
  // A type with a line break in it, put in after decoding. It must come back as
  // `application/octet-stream`, or its second line would become a header of the reply.
  odd.mime = "image/png\nX-Evil: 1";
  env.state().store_presentation_image("p1_2", first);
  env.state().store_presentation_image("a&b_0", odd);

  // A URL with a hash names one content and may be cached for a day (86400 s); without one, or
  // with an empty one, the same URL can later show another picture, hence "no-cache". A hash that
  // differs from the picture under that key is a 404. The index is read as a number: "02" and
  // "%2B2" both give 2. A bare "+" in a query means a blank, so "+2" is a 400, as are a negative,
  // empty, non-numeric or overflowing index.
  struct Case {
    std::string target;
    int status;
    std::string body, type, cache;
  } cases[] = {
      {"/live-slide-image?h=" + first.hash + "&" + token, 200, "ABC", "image/png", "public, max-age=86400, immutable"},
      {"/live-slide-image?" + token, 200, "DEF", "image/gif", "no-cache"},
      {"/live-slide-image?h=&" + token, 200, "DEF", "image/gif", "no-cache"},
      {"/live-slide-image?h=0000000000000000&" + token, 404, "Slide image not found", "", ""},
      {"/live-slide-image?h=a&h=b&" + token, 400, "", "", ""},
      {"/presentation-slide-image?id=p1&index=2&" + token, 200, "ABC", "image/png", "no-cache"},
      {"/presentation-slide-image?id=p1&index=2&h=" + first.hash + "&" + token, 200, "ABC", "image/png",
       "public, max-age=86400, immutable"},
      {"/presentation-slide-image?id=p1&index=2&h=" + second.hash + "&" + token, 404,
       "Presentation slide image not found", "", ""},
      {"/presentation-slide-image?id=p1&index=02&" + token, 200, "ABC", "", ""},
      {"/presentation-slide-image?id=p1&index=%2B2&" + token, 200, "ABC", "", ""},
      {"/presentation-slide-image?id=a%26b&index=0&" + token, 200, "GHI", "application/octet-stream", ""},
      {"/presentation-slide-image?id=p1&index=+2&" + token, 400, "", "", ""},
      {"/presentation-slide-image?id=p1&index=-2&" + token, 400, "", "", ""},
      {"/presentation-slide-image?id=p1&index=&" + token, 400, "", "", ""},
      {"/presentation-slide-image?id=p1&index=two&" + token, 400, "", "", ""},
      {"/presentation-slide-image?id=p1&index=99999999999999999999&" + token, 400, "", "", ""},
      {"/presentation-slide-image?index=2&" + token, 400, "Failed to deserialize query string: missing field `id`", "", ""},
      {"/presentation-slide-image?id=p1&index=3&" + token, 404, "Presentation slide image not found", "", ""},
  };
  for (const auto& c : cases) {
    auto r = http(*port, "GET", c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body) << c.target;
    }
    if (!c.type.empty()) {
      EXPECT_EQ(r.headers["content-type"], c.type) << c.target;
    }
    if (!c.cache.empty()) {
      EXPECT_EQ(r.headers["cache-control"], c.cache) << c.target;
    }
    // A refusal carries no caching rule, so a "not found" is not marked for keeping when the
    // picture may be stored a moment later.
    if (c.status != 200) {
      EXPECT_FALSE(r.headers.contains("cache-control")) << c.target;
    }
  }
}

TEST(RemoteHttp, UploadsNeedATokenBeforeTheFileAndLandUnderTheirOwnNames) {
  RemoteEnv env(kPages);
  auto port = env.start();
  ASSERT_TRUE(port);
  const std::string token = env.state().issue_token("phone");
  std::mutex mu;
  std::vector<json> projections;
  // The listener may run on a server thread, hence the lock. Further down the list is read as soon
  // as `upload()` returns, with no waiting, so the event has to be raised before the reply is
  // complete.
  env.app.app().events().listen("remote_upload_project_media", [&](const json& p) {
    std::lock_guard lk(mu);
    projections.push_back(p);
  });

  // Refusals: nothing is kept, not even a temporary file.
  struct Refusal {
    std::string what;
    std::string body;
    std::optional<std::string> token;
    std::string content_type;
    int status;
    std::string error;
  } refusals[] = {
      {"no token", form({part("file", "a.jpg", "x")}), std::nullopt, "multipart/form-data; boundary=XyZ", 401,
       "Pair this device before uploading"},
      {"unknown token", form({part("file", "a.jpg", "x")}), std::string(32, 'b'), "multipart/form-data; boundary=XyZ",
       401, "Pair this device before uploading"},
      {"token field after the file", form({part("file", "a.jpg", "x"), part("token", std::nullopt, token)}),
       std::nullopt, "multipart/form-data; boundary=XyZ", 401, "Pair this device before uploading"},
      {"wrong type", form({part("file", "photo.tiff", "x")}), token, "multipart/form-data; boundary=XyZ", 415,
       "Unsupported file type"},
      {"a file part without a file name", form({part("file", std::nullopt, "x")}), token,
       "multipart/form-data; boundary=XyZ", 415, "Unsupported file type"},
      {"no file part", form({part("type", std::nullopt, "image")}), token, "multipart/form-data; boundary=XyZ", 400,
       "No file uploaded"},
      {"not a form", "{}", token, "application/json", 400, "Invalid `boundary` for `multipart/form-data` request"},
      {"no closing delimiter", part("file", "a.jpg", "x"), token, "multipart/form-data; boundary=XyZ", 400,
       "Failed to read multipart bytes: Error parsing `multipart/form-data` request"},
      {"a part without its disposition", "--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--\r\n", token,
       "multipart/form-data; boundary=XyZ", 400,
       "Failed to read multipart bytes: Error parsing `multipart/form-data` request"},
      {"a long text field", form({part("type", std::nullopt, std::string(10000, 't'))}), token,
       "multipart/form-data; boundary=XyZ", 400,
       "Failed to read multipart bytes: Error parsing `multipart/form-data` request"},
      {"no token within the body's first part", form({part("note", std::nullopt, std::string(3000, 'n')),
                                                       part("other", std::nullopt, std::string(20000, 'o')),
                                                       part("token", std::nullopt, token), part("file", "a.jpg", "x")}),
       std::nullopt, "multipart/form-data; boundary=XyZ", 401, "Pair this device before uploading"},
  };
  for (const auto& r : refusals) {
    auto res = upload(*port, r.body, r.token, r.content_type);
    EXPECT_EQ(res.status, r.status) << r.what;
    EXPECT_EQ(res.headers["content-type"], "application/json") << r.what;
    // Parsing without exceptions turns a reply that is not JSON into a value that fails the
    // comparison, with the body in the message.
    EXPECT_EQ(json::parse(res.body, nullptr, false), json({{"error", r.error}})) << r.what << ": " << res.body;
    EXPECT_TRUE(cache_files(env).empty()) << r.what;
  }
  // An empty file name is refused just like an absent one.
  auto empty_name = upload(*port, form({part("file", "", "x")}), token);
  EXPECT_EQ(empty_name.status, 415);

  // Accepted: by header token, or by a token field before the file; the later file part wins.
  env.state().now_ms = [] { return std::int64_t(1700000000123); };
  auto ok = upload(*port, form({part("file", "first.png", "one"), part("type", std::nullopt, "video"),
                                part("file", "My Song (1).mov", "two")}),
                   token);
  ASSERT_EQ(ok.status, 200) << ok.body;
  auto reply = json::parse(ok.body);
  EXPECT_EQ(reply["success"], true);
  auto files = cache_files(env);
  // One file for two file parts: the content of first.png is not left behind when the later part
  // replaces it.
  ASSERT_EQ(files.size(), 1u);
  // The clock set above gives the prefix. The blank before "Song", the blank and bracket before
  // "1" and the bracket after it each become an underscore, so "My Song (1).mov" ends as
  // "My_Song__1_.mov".
  EXPECT_EQ(files[0].filename(), "1700000000123_My_Song__1_.mov");
  EXPECT_EQ(slurp(files[0]), "two");
  // The URL names the machine's network address, not the loopback address the test connects to,
  // and carries no token.
  const std::string expected_url = "http://" + remote::local_ip_text() + ":" + std::to_string(*port) +
                                   "/local-media?path=" + remote::percent_encode(files[0].string());
  EXPECT_EQ(reply["url"], expected_url);
  {
    std::lock_guard lk(mu);
    ASSERT_EQ(projections.size(), 1u);
    // The title keeps the name as the phone sent it; only the path on disk has the cleaned one.
    EXPECT_EQ(projections[0], json({{"url", expected_url}, {"type", "video"}, {"title", "My Song (1).mov"},
                                    {"localPath", files[0].string()}}));
  }

  // The token field is trimmed of blanks and line breaks before it is compared. The type is handed
  // on as sent, with its capital V, and a file of no bytes is accepted.
  auto by_field = upload(*port, form({part("token", std::nullopt, "  " + token + "\n"), part("type", std::nullopt, "Video"),
                                      part("file", "empty.jpg", "")}),
                         std::nullopt);
  ASSERT_EQ(by_field.status, 200) << by_field.body;
  EXPECT_EQ(slurp(env.library_media() / "Cache" / "1700000000123_empty.jpg"), "");
  {
    std::lock_guard lk(mu);
    ASSERT_EQ(projections.size(), 2u);
    EXPECT_EQ(projections[1]["type"], "Video");
  }

  // A name past the file system's limit is shortened, its extension kept.
  auto long_name = upload(*port, form({part("file", std::string(300, 'L') + ".JPEG", "long")}), token);
  ASSERT_EQ(long_name.status, 200) << long_name.body;
  bool found = false;
  for (auto& f : cache_files(env)) {
    const std::string n = f.filename().string();
    if (n.find("LLLL") == std::string::npos) continue;
    found = true;
    // The whole name counts, prefix included: 14 characters of clock and underscore, 300 of "L"
    // and 5 of ".JPEG" make 319. The cut has to come out of the stem, so the name still ends in
    // "L.JPEG".
    EXPECT_LE(n.size(), 255u);
    EXPECT_TRUE(n.ends_with("L.JPEG")) << n;
    EXPECT_EQ(slurp(f), "long");
  }
  EXPECT_TRUE(found);

  // Two uploads of one name in the same millisecond, at once: both are kept.
  auto a = std::async(std::launch::async, [&] { return upload(*port, form({part("file", "same.png", "A")}), token); });
  auto b = std::async(std::launch::async, [&] { return upload(*port, form({part("file", "same.png", "B")}), token); });
  EXPECT_EQ(a.get().status, 200);
  EXPECT_EQ(b.get().status, 200);
  // The clock stands still, so both uploads ask for the same stamped name. The count shows that
  // neither replaced the other, the set that neither content was mixed or lost.
  std::set<std::string> contents;
  int same = 0;
  for (auto& f : cache_files(env)) {
    if (f.filename().string().find("same.png") == std::string::npos) continue;
    ++same;
    contents.insert(slurp(f));
  }
  EXPECT_EQ(same, 2);
  EXPECT_EQ(contents, (std::set<std::string>{"A", "B"}));
}

TEST(RemoteHttp, UploadsPastSixtyFourMebibytesAreRefusedUnkept) {
  RemoteEnv env(kPages);
  auto port = env.start();
  ASSERT_TRUE(port);
  const std::string token = env.state().issue_token("phone");

  // Declared too large for a file of the limit and its form: refused before any of the body is read.
  auto declared = http_raw(*port, "POST /upload-media HTTP/1.1\r\nHost: x\r\nx-kivo-token: " + token +
                                      "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
                                      std::to_string(remote::kMaxUploadBody + 1) + "\r\n\r\n");
  // No byte of the body was sent, so this answer can only rest on the declared length. One byte
  // over `kMaxUploadBody` is enough.
  EXPECT_EQ(declared.status, 413);
  EXPECT_EQ(json::parse(declared.body)["error"], "File exceeds the upload limit");

  // Sent without a length: refused once the file passes the limit.
  int fd = connect_to(*port);
  ASSERT_GE(fd, 0);
  // A chunked body declares no total, so the server has to count the file's bytes as they arrive.
  send_all(fd, "POST /upload-media HTTP/1.1\r\nHost: x\r\nx-kivo-token: " + token +
                   "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nTransfer-Encoding: chunked\r\n\r\n");
  // Sends one chunk: the size in hexadecimal, a line break, the data and another line break. One
  // MiB goes out as "100000". Gives false as soon as a send fails, which ends the loop below.
  auto chunk = [&](std::string_view data) {
    std::ostringstream head;
    head << std::hex << data.size() << "\r\n";
    return send_all(fd, head.str()) && send_all(fd, data) && send_all(fd, "\r\n");
  };
  chunk("--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.mp4\"\r\n\r\n");
  const std::string mib(1 << 20, 'v');
  // Up to 70 MiB against a limit of 64. The final empty chunk is not sent, so the reply must come
  // while the body is still open.
  for (int i = 0; i < 70; ++i)
    if (!chunk(mib)) break;  // the server may stop reading once it has answered
  auto r = read_reply(fd);
  ::close(fd);
  EXPECT_EQ(r.status, 413);
  EXPECT_TRUE(cache_files(env).empty());

  // A file of exactly the limit is kept, the form around it notwithstanding.
  const std::string exact(67108864, 'e');
  // 67108864 is 64 times 1048576. The body is larger than that by its delimiters, part headers and
  // the type field, so the limit on the file and the limit on the body have to be two different
  // values.
  auto fits = upload(*port, form({part("type", std::nullopt, "video"), part("file", "fits.mp4", exact)}), token);
  EXPECT_EQ(fits.status, 200);
}

TEST(RemoteHttp, ConcurrentUploadsAreCapped) {
  RemoteEnv env(kPages);
  auto port = env.start();
  ASSERT_TRUE(port);
  const std::string token = env.state().issue_token("phone");
  // Uploads that stall inside their file part keep their places. Each sends more than one read's
  // worth of its body, so that the server has opened its part file.
  std::vector<int> stalled;
  for (int i = 0; i < remote::kMaxConcurrentUploads; ++i) {
    int fd = connect_to(*port);
    ASSERT_GE(fd, 0);
    const std::string head =
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"s.png\"\r\n\r\n" + std::string(70000, 'p');
    // 100000 bytes are promised but little more than 70000 sent, so the server goes on waiting for
    // the rest and the upload keeps its place until the socket closes.
    send_all(fd, "POST /upload-media HTTP/1.1\r\nHost: x\r\nx-kivo-token: " + token +
                     "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: 100000\r\n\r\n" + head);
    stalled.push_back(fd);
  }
  // The server takes connections in no fixed order: wait until every stalled upload holds its place
  // (its part file is open), or a late upload could come in first and one of the stalled be refused.
  const auto parts = [&] {
    auto files = cache_files(env);
    return std::count_if(files.begin(), files.end(), [](const fs::path& f) { return f.extension() == ".part"; });
  };
  // Waits at most about 10 seconds (500 times 20 ms); the assertion after it reports the case
  // where the places did not fill.
  for (int tries = 0; tries < 500 && parts() < remote::kMaxConcurrentUploads; ++tries) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(parts(), remote::kMaxConcurrentUploads);
  HttpResult busy = upload(*port, form({part("file", "late.png", "x")}), token);
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(json::parse(busy.body, nullptr, false)["error"], "Too many uploads at once; try again in a moment");
  // Closing the sockets ends the stalled uploads, but the server notices in its own time. So the
  // upload below is repeated until it no longer gets the busy answer.
  for (int fd : stalled) ::close(fd);
  // Their places free up when they end.
  HttpResult later;
  for (int tries = 0; tries < 500; ++tries) {
    later = upload(*port, form({part("file", "late.png", "x")}), token);
    if (later.status == 200) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(later.status, 200);
}

TEST(RemoteHttp, BusyPortsMoveTheServerOn) {
  LogLines logs;
  ClockScale fast(0.01);
  // Eleven free ports in a row, 0 if none were found. The second block takes the first ten and
  // leaves `base + 10` free, so a server that gives up there does so because of its ten attempts
  // and not for want of a port.
  const std::uint16_t base = free_port_run(11);
  ASSERT_NE(base, 0);
  {
    // Two ports taken: the third one.
    Listener a(base), b(static_cast<std::uint16_t>(base + 1));
    ASSERT_TRUE(a.ok() && b.ok());
    RemoteEnv env(kPages, base);
    auto port = env.start();
    ASSERT_TRUE(port);
    EXPECT_EQ(*port, base + 2);
    EXPECT_EQ(logs.matching("Port " + std::to_string(base) + " in use, trying " + std::to_string(base + 1)).size(), 1u);
    EXPECT_EQ(logs.matching("Port " + std::to_string(base + 1) + " in use, trying " + std::to_string(base + 2)).size(), 1u);
    // The state, the command's answer and the identity file must all name the port that was bound,
    // not the one first asked for.
    EXPECT_EQ(env.state().remote_port.load(), base + 2);
    EXPECT_EQ(env.app.invoke("remote_get_info").value(), json({{"port", base + 2}}));
    EXPECT_EQ(slurp(env.app.app().paths().app_data / "remote_identity.json"),
              remote::identity_text("test-server", static_cast<std::uint16_t>(base + 2)));
    EXPECT_EQ(http(*port, "GET", "/remote/").status, 200);
  }
  {
    // Ten taken in a row: the server gives up and stays unbound.
    std::vector<std::unique_ptr<Listener>> taken;
    for (int i = 0; i < 10; ++i) {
      taken.push_back(std::make_unique<Listener>(static_cast<std::uint16_t>(base + i)));
      ASSERT_TRUE(taken.back()->ok()) << base + i;
    }
    RemoteEnv env(kPages, base);
    EXPECT_FALSE(env.start(3s));
    // The message may be logged a little after `start()` has given up waiting, so it is polled for
    // up to 2 seconds.
    for (int tries = 0; tries < 200 && logs.matching("Could not bind to any port after 10 attempts").empty(); ++tries)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(logs.matching("Could not bind to any port after 10 attempts").size(), 1u);
    // `logs` spans the whole test: 2 lines come from the block above and 10 from here, as the
    // tenth failure logs its line too.
    EXPECT_EQ(logs.matching("in use, trying").size(), 2u + 10u);
    EXPECT_EQ(env.app.invoke("remote_get_info").value(), json(nullptr));
    // Unbound, the state still holds the port that was asked for, so `remote_port` alone does not
    // tell that the server runs; the command's null does.
    EXPECT_EQ(env.state().remote_port.load(), base);
  }
  {
    // The top of the range: no port past 65535 is tried.
    Listener a(65534), b(65535);
    // Other programs may hold these two fixed ports, so the block runs only when the test could
    // take both.
    if (a.ok() && b.ok()) {
      RemoteEnv env(kPages, 65534);
      EXPECT_FALSE(env.start(2s));
      // Waits for the second such message, since the first is already there from the block above.
      for (int tries = 0; tries < 200 && logs.matching("Could not bind to any port after 10 attempts").size() < 2; ++tries)
        std::this_thread::sleep_for(10ms);
      EXPECT_EQ(logs.matching("Port 65534 in use, trying 65535").size(), 1u);
      // A line for 65535 would have to name a next port, and 65535 + 1 wraps to 0 in 16 bits. The
      // server must stop here although it has made just two of its ten attempts.
      EXPECT_TRUE(logs.matching("Port 65535 in use").empty());
    }
  }
}

TEST(RemoteHttp, TheIdentityIsWrittenAfterTheBind) {
  RemoteEnv env(kPages);
  const fs::path file = env.app.app().paths().app_data / "remote_identity.json";
  // Removed before `start()`, so the server has to draw a port and make an identity of its own
  // instead of reading them.
  fs::remove(file);
  // Without a file the port is drawn from 8000 to 9000.
  auto port = env.start();
  ASSERT_TRUE(port);
  // Wider than the range drawn from, since a busy port moves the server on and it can end a few
  // past 9000.
  EXPECT_TRUE(*port >= 8000 && *port <= 9010) << *port;
  auto saved = json::parse(slurp(file));
  EXPECT_EQ(saved["port"], *port);
  EXPECT_EQ(saved["serverId"].get<std::string>().size(), 36u);
  // Rebuilding the text from the file's own two values must give the file back byte for byte, so
  // it holds nothing else and its layout is the one `identity_text` writes.
  EXPECT_EQ(slurp(file), remote::identity_text(saved["serverId"].get<std::string>(), *port));
  EXPECT_EQ(env.state().server_id(), saved["serverId"]);
}
