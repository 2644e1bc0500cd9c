// The desktop's loopback file origin: only requests with the run's token and
// without a foreign Origin are answered, as the one local-file plan says; the
// app pages' origin (and only it) may read the answers across origins.
#include <gtest/gtest.h>

#include <fstream>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "bridge/file_origin.hpp"
#include "core/percent.hpp"
#include "support/test_app.hpp"

namespace kivo::bridge {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
constexpr const char* kPages = "kivo://localhost";

class FileOriginTest : public ::testing::Test {
 protected:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  void SetUp() override {
    scope_ = std::make_shared<context::AssetScope>(context::scope_roots(app_.app().paths()));
    fs::create_directories(scope_->roots().library / "media");
    file_ = scope_->roots().library / "media" / "clip one.mp4";
    std::ofstream(file_) << "0123456789";
    origin_ = std::make_unique<FileOrigin>(scope_, kPages, kToken);
    origin_->start();
  }

  // The path of `path` under the file route, with the run's token or another.
  static std::string target(const fs::path& path, const std::string& token = kToken) {
    return "/" + token + "/__kivo/file/" + percent_encode(path.string());
  }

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
    if (verb == http::verb::head) parser.skip(true);
    http::read(stream, buf, parser);
    return parser.release();
  }

  test::TestApp app_;
  std::shared_ptr<context::AssetScope> scope_;
  fs::path file_;
  std::unique_ptr<FileOrigin> origin_;
};

TEST_F(FileOriginTest, ListensOnLoopbackWithTheTokenInEveryAddress) {
  EXPECT_TRUE(origin_->origin().starts_with("http://127.0.0.1:")) << origin_->origin();
  EXPECT_EQ(origin_->file_base(), origin_->origin() + "/" + kToken + "/__kivo/file/");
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
  EXPECT_EQ(std::string(part["Content-Range"]), "bytes 2-4/10");
  EXPECT_EQ(std::string(part["Content-Type"]), "video/mp4");
  EXPECT_NE(std::string(part["Access-Control-Expose-Headers"]).find("Content-Range"), std::string::npos);
}

}  // namespace
}  // namespace kivo::bridge
