// The desktop's loopback file origin: only requests with the run's token and
// without a foreign Origin are answered, as the one local-file plan says; the
// app pages' origin (and only it) may read the answers across origins. The
// page build's own media files (the games' sounds, from the table built into
// this program) come from a route of their own, and nothing else of it does.
#include <gtest/gtest.h>

#include <fstream>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "bridge/file_origin.hpp"
#include "context/assets.hpp"
#include "core/percent.hpp"
#include "support/test_app.hpp"

namespace kivo::bridge {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;

// Starts a file server on the loopback address and checks the status, body and headers it answers
// over plain HTTP. The fixture puts a ten-byte file inside the asset scope and starts the server;
// target() builds an address and ask() sends one request. Two tables of cases cover the two
// routes: files on disk, limited by the scope, and media of the embedded page build, limited by
// path. Both routes check the token in the path and the Origin header, and both answer byte
// ranges.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
constexpr const char* kPages = "kivo://localhost";

class FileOriginTest : public ::testing::Test {
 protected:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // The file lies under the scope's library root, so requests for it are in scope. The space in
  // its name makes percent-encoding matter, and each digit equals its own offset, so bytes 2-4
  // read as 234.
  void SetUp() override {
    scope_ = std::make_shared<context::AssetScope>(context::scope_roots(app_.app().paths()));
    fs::create_directories(scope_->roots().library / "media");
    file_ = scope_->roots().library / "media" / "clip one.mp4";
    std::ofstream(file_) << "0123456789";
    origin_ = std::make_unique<FileOrigin>(scope_, kPages, kToken, &context::embedded_assets());
    origin_->start();
  }

  // The path of `path` under the file route, with the run's token or another.
  static std::string target(const fs::path& path, const std::string& token = kToken) {
    return "/" + token + "/__kivo/file/" + percent_encode(path.string());
  }

  // Sends one request on a connection of its own and returns the answer whatever its status. A
  // network failure throws from these blocking calls and so fails the test.
  http::response<http::string_body> ask(http::verb verb, const std::string& target, const Headers& headers = {}) {
    const std::string o = origin_->origin();
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"),
                                          static_cast<unsigned short>(std::stoi(o.substr(o.rfind(':') + 1)))));
    http::request<http::empty_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    for (auto& [k, v] : headers) req.set(k, v);
    http::write(stream, req);
    beast::flat_buffer buf;
    http::response_parser<http::string_body> parser;
    // An answer to HEAD may give a Content-Length but has no body; without this the parser would
    // wait for bytes that never come.
    if (verb == http::verb::head) parser.skip(true);
    http::read(stream, buf, parser);
    return parser.release();
  }

  // Members are destroyed from the last to the first, so the server goes before the scope and the
  // app whose paths the scope was built from.
  test::TestApp app_;
  std::shared_ptr<context::AssetScope> scope_;
  fs::path file_;
  std::unique_ptr<FileOrigin> origin_;
};

TEST_F(FileOriginTest, ListensOnLoopbackWithTheTokenInEveryAddress) {
  EXPECT_TRUE(origin_->origin().starts_with("http://127.0.0.1:")) << origin_->origin();
  EXPECT_EQ(origin_->file_base(), origin_->origin() + "/" + kToken + "/__kivo/file/");
  EXPECT_EQ(origin_->bundled_base(), origin_->origin() + "/" + kToken + "/__kivo/app/");
}

TEST_F(FileOriginTest, AnswersOnlyTheTokenAndThePagesOrigin) {
  struct Case {
    const char* what;
    http::verb verb;
    std::string target;
    Headers headers;
    int status;
    std::string body;
    const char* allow_origin;  // nullptr: no such header
  };
  const std::string good = target(file_);
  // A bad token or a foreign origin gets no allow header. A request from the pages that fails for
  // its path or method still gets one, so the page can read the status.
  const std::vector<Case> cases = {
      {"a media element (no Origin)", http::verb::get, good, {}, 200, "0123456789", nullptr},
      {"a page's fetch", http::verb::get, good, {{"Origin", kPages}}, 200, "0123456789", kPages},
      {"a range", http::verb::get, good, {{"Range", "bytes=2-4"}, {"Origin", kPages}}, 206, "234", kPages},
      {"another token", http::verb::get, target(file_, "ffffffffffffffffffffffffffffffff"), {}, 403, "", nullptr},
      {"no token", http::verb::get, "/__kivo/file/" + percent_encode(file_.string()), {}, 403, "", nullptr},
      {"a web page's origin", http::verb::get, good, {{"Origin", "https://example.org"}}, 403, "", nullptr},
      {"outside the scope", http::verb::get, target("/etc/hostname"), {{"Origin", kPages}}, 403, "", kPages},
      {"a write", http::verb::post, good, {{"Origin", kPages}}, 405, "", kPages},
      {"the preflight of a range", http::verb::options, good, {{"Origin", kPages}}, 204, "", kPages},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = ask(c.verb, c.target, c.headers);
    EXPECT_EQ(res.result_int(), c.status);
    EXPECT_EQ(res.body(), c.body);
    // Reading by operator[] would give an empty text for an absent header too; find tells absent
    // from empty.
    auto allow = res.find("Access-Control-Allow-Origin");
    if (c.allow_origin) {
      ASSERT_NE(allow, res.end());
      EXPECT_EQ(std::string(allow->value()), c.allow_origin);
    } else {
      EXPECT_EQ(allow, res.end());
    }
  }
  auto pre = ask(http::verb::options, good, {{"Origin", kPages}});
  EXPECT_EQ(std::string(pre["Access-Control-Allow-Headers"]), "Range");
  auto part = ask(http::verb::get, good, {{"Range", "bytes=2-4"}, {"Origin", kPages}});
  // Both ends are inclusive: 2-4 is three bytes out of ten.
  EXPECT_EQ(std::string(part["Content-Range"]), "bytes 2-4/10");
  EXPECT_EQ(std::string(part["Content-Type"]), "video/mp4");
  // A page's script can read Content-Range across origins only if the answer exposes it by name.
  EXPECT_NE(std::string(part["Access-Control-Expose-Headers"]).find("Content-Range"), std::string::npos);
}

TEST_F(FileOriginTest, AnswersThePageBuildsMediaFilesAndNothingElseOfIt) {
  const std::string sound = "assets/games/math_adventure/sounds/fail-synth.mp3";
  // The embedded table is asked with a leading slash, while the route takes the path without one.
  const auto bytes = context::embedded_assets().get("/" + sound);
  // The range cases cut out bytes 10 to 19 and the last five, so the sound must be longer than
  // that. Stopping here also guards the dereference below.
  ASSERT_TRUE(bytes && bytes->size() > 100) << "the page build holds " << sound;
  const std::string whole(bytes->begin(), bytes->end());
  const std::string size = std::to_string(whole.size());
  auto app = [](const std::string& path, const std::string& token = kToken) { return "/" + token + "/__kivo/app/" + path; };
  // The tag comes from a real answer because the If-Range case must send back exactly what the
  // server gives for this file.
  const std::string etag = std::string(ask(http::verb::get, app(sound))["ETag"]);
  ASSERT_FALSE(etag.empty());

  struct Case {
    const char* what;
    std::string target;
    Headers headers;
    int status;
    std::string body;
    std::optional<std::string> content_range;
  };
  // A path the route does not serve gets 403, while a well-formed media path with no file behind
  // it gets 404. Dot segments are refused even where they would resolve to a real sound. For a
  // file of 1000 bytes, bytes=-5 would give 995-999/1000, and a range starting at 1000 is already
  // past the end, hence 416.
  const std::vector<Case> cases = {
      {"a media element", app(sound), {}, 200, whole, std::nullopt},
      {"a page's fetch", app(sound), {{"Origin", kPages}}, 200, whole, std::nullopt},
      {"the path encoded whole", app(percent_encode(sound)), {}, 200, whole, std::nullopt},
      {"a range", app(sound), {{"Range", "bytes=10-19"}}, 206, whole.substr(10, 10), "bytes 10-19/" + size},
      {"a range under its own tag", app(sound), {{"Range", "bytes=-5"}, {"If-Range", etag}}, 206, whole.substr(whole.size() - 5),
       "bytes " + std::to_string(whole.size() - 5) + "-" + std::to_string(whole.size() - 1) + "/" + size},
      {"a range under a stale tag", app(sound), {{"Range", "bytes=0-9"}, {"If-Range", "\"stale\""}}, 200, whole, std::nullopt},
      {"a range past the end", app(sound), {{"Range", "bytes=" + size + "-"}}, 416, "", "bytes */" + size},
      {"another token", app(sound, "ffffffffffffffffffffffffffffffff"), {}, 403, "", std::nullopt},
      {"no token", "/__kivo/app/" + sound, {}, 403, "", std::nullopt},
      {"a web page's origin", app(sound), {{"Origin", "https://example.org"}}, 403, "", std::nullopt},
      {"a climb out", app("assets/games/../../../etc/passwd"), {}, 403, "", std::nullopt},
      {"a climb out encoded", app("assets%2F..%2F..%2Fetc%2Fpasswd"), {}, 403, "", std::nullopt},
      {"a climb that lands inside", app("assets/games/../games/math_adventure/sounds/fail-synth.mp3"), {}, 403, "", std::nullopt},
      {"a dot name", app("assets/./games/math_adventure/sounds/fail-synth.mp3"), {}, 403, "", std::nullopt},
      {"an absolute path", app("%2Fetc%2Fhostname"), {}, 403, "", std::nullopt},
      {"a backslash", app("assets%5Cgames%5Cmath_adventure%5Csounds%5Cfail-synth.mp3"), {}, 403, "", std::nullopt},
      {"a NUL", app("assets/games/math_adventure/sounds/fail-synth.mp3%00.mp3"), {}, 403, "", std::nullopt},
      {"a page of the build", app("index.html"), {}, 403, "", std::nullopt},
      {"a sound the build lacks", app("assets/games/math_adventure/sounds/none.mp3"), {}, 404, "", std::nullopt},
      {"nothing", app(""), {}, 403, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = ask(http::verb::get, c.target, c.headers);
    EXPECT_EQ(res.result_int(), c.status);
    EXPECT_EQ(res.body().size(), c.body.size());
    // Compared as a plain bool so that a mismatch does not print the binary sound into the test
    // output.
    EXPECT_TRUE(res.body() == c.body);
    auto cr = res.find(http::field::content_range);
    // An absent header becomes nullopt, so cases without a range also check that no Content-Range
    // was sent.
    EXPECT_EQ(cr == res.end() ? std::optional<std::string>() : std::string(cr->value()), c.content_range);
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(std::string(res["Content-Type"]), "audio/mpeg");
      EXPECT_EQ(std::string(res["Accept-Ranges"]), "bytes");
    }
  }
  // The pages read it across origins; the preflight of a range is answered as for local files.
  auto fetched = ask(http::verb::get, app(sound), {{"Origin", kPages}, {"Range", "bytes=0-0"}});
  EXPECT_EQ(std::string(fetched["Access-Control-Allow-Origin"]), kPages);
  EXPECT_EQ(ask(http::verb::options, app(sound), {{"Origin", kPages}}).result_int(), 204);
  auto head = ask(http::verb::head, app(sound));
  EXPECT_EQ(head.result_int(), 200);
  // The length is that of the whole sound, as for GET, although no body follows.
  EXPECT_EQ(std::string(head[http::field::content_length]), size);
}

}  // namespace
}  // namespace kivo::bridge
