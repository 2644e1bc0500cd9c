// The test host's server on loopback: local files as the shared plan answers
// them (the same Range table as the desktop host), streamed; the page build's
// media files from its folder, never through a link out of it; the page
// script only for its own page; the page socket's nesting cap.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "context/scope.hpp"
#include "core/percent.hpp"
#include "support/range_cases.hpp"
#include "support/test_app.hpp"
#include "testhost/directory_assets.hpp"
#include "testhost/server.hpp"

namespace kivo::testhost {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;

using Headers = std::vector<std::pair<std::string, std::string>>;

// Members are built in the order they are declared and destroyed in reverse, so app_, pages_ and
// assets_ must stay above server_, which is constructed from them.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(pages_.path() / "index.html") << "<!doctype html><html><head><title>t</title></head></html>";
    // Port 0 lets the system choose a free port, so runs side by side do not collide; the tests
    // ask server_.port() for the one it got.
    server_.start(0);
    scope_ = std::make_shared<context::AssetScope>(context::scope_roots(app_.app().paths()));
    server_.set_scope(scope_);
    library_ = scope_->roots().library;
    // An ofstream creates no folders, so the library must exist before a test writes a file into
    // it.
    fs::create_directories(library_);
  }
  void TearDown() override { server_.stop(); }

  // Sends one request over a new connection and returns the complete answer. The calls block, so
  // the io_context needs no run(). The extra headers are set last, and set() replaces, so one with
  // the name of an earlier header wins over it.
  http::response<http::string_body> request(http::verb verb, const std::string& target, const Headers& headers = {},
                                            bool token = true) {
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), server_.port()));
    http::request<http::empty_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (token) req.set("X-Kivo-Token", server_.token());
    for (auto& [k, v] : headers) req.set(k, v);
    http::write(stream, req);
    beast::flat_buffer buf;
    http::response_parser<http::string_body> parser;
    // 64 MiB in place of Beast's 8 MiB default for answers; a longer body makes the read throw.
    parser.body_limit(64u << 20);
    // An answer to HEAD names the length of the body it leaves out. Without skip() the parser
    // would wait for bytes that do not come.
    if (verb == http::verb::head) parser.skip(true);
    http::read(stream, buf, parser);
    return parser.release();
  }

  std::string file_url(const fs::path& p) { return "/__kivo/file/" + kivo::percent_encode(p.string()); }

  test::TestApp app_;
  test::TempDir pages_;
  DirectoryAssets assets_{pages_.path()};
  Server server_{app_.app(), assets_, random_token(), "default-src 'self'"};
  std::shared_ptr<context::AssetScope> scope_;
  fs::path library_;
};

TEST_F(ServerTest, RangeTableAnswersAsInTheDesktopHost) {
  fs::path file = library_ / "range.txt";
  std::ofstream(file) << test::kRangeFile;
  for (const auto& c : test::range_cases()) {
    SCOPED_TRACE(c.range ? c.range : "no range");
    Headers h;
    // A null range is the row that sends no Range header at all.
    if (c.range) h.emplace_back("Range", c.range);
    auto res = request(http::verb::get, file_url(file), h);
    EXPECT_EQ(res.result_int(), c.status);
    EXPECT_EQ(res.body(), c.body);
    EXPECT_EQ(res[http::field::content_type], test::kRangeMime);
    auto cr = res.find(http::field::content_range);
    // A missing header becomes nullopt, so a row can demand that there is none, which a comparison
    // of texts could not tell from an empty header.
    EXPECT_EQ(cr == res.end() ? std::optional<std::string>() : std::string(cr->value()), c.content_range);
  }
  fs::path long_file = library_ / "long.bin";
  std::ofstream(long_file) << std::string(test::kLongRangeFile, 'x');
  // The range is open to the end of the file, yet the body must stop at kMaxRangeBytes, with a
  // Content-Range that says which part was sent.
  auto capped = request(http::verb::get, file_url(long_file), {{"Range", "bytes=0-"}});
  EXPECT_EQ(capped.result_int(), 206);
  EXPECT_EQ(capped.body().size(), bridge::kMaxRangeBytes);
  EXPECT_EQ(capped[http::field::content_range], test::long_range_content_range());

  // A path outside the scope's roots is refused, while a file missing inside the library is merely
  // not found, so a page can tell the two apart.
  EXPECT_EQ(request(http::verb::get, file_url("/etc/hostname")).result_int(), 403);
  EXPECT_EQ(request(http::verb::get, file_url(library_ / "missing.txt")).result_int(), 404);
}

TEST_F(ServerTest, HeadAnswersHeadersOnly) {
  fs::path file = library_ / "range.txt";
  std::ofstream(file) << test::kRangeFile;
  auto res = request(http::verb::head, file_url(file));
  EXPECT_EQ(res.result_int(), 200);
  // The file's ten bytes are announced although no body follows.
  EXPECT_EQ(res[http::field::content_length], "10");
  EXPECT_EQ(res.body(), "");
  // The connection stays usable: the next answer is the next request's, not a left-over body.
  net::io_context ioc;
  // Both requests share one connection and one buffer on purpose. request() connects anew each
  // time and could not show a body wrongly sent after the HEAD answer; here the GET's parser would
  // stumble over it.
  beast::tcp_stream stream(ioc);
  stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), server_.port()));
  beast::flat_buffer buf;
  for (auto verb : {http::verb::head, http::verb::get}) {
    http::request<http::empty_body> req{verb, file_url(file), 11};
    req.set(http::field::host, "127.0.0.1");
    req.set("X-Kivo-Token", server_.token());
    http::write(stream, req);
    http::response_parser<http::string_body> parser;
    if (verb == http::verb::head) parser.skip(true);
    http::read(stream, buf, parser);
    EXPECT_EQ(parser.get().body(), verb == http::verb::get ? test::kRangeFile : "");
  }
}

// The resident memory of this process, in bytes.
std::size_t resident_bytes() {
  // The first two fields of statm are the total and the resident size, both in pages; the first is
  // read to get past it. 2560 resident pages of 4096 bytes make 10 MiB.
  std::ifstream in("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The server runs inside the test process, so resident_bytes() counts its memory too, and a copy
// of the file would show as a jump of about 1 GiB.
TEST_F(ServerTest, ALargeFileStreamsWithoutBeingReadIntoMemory) {
  fs::path big = library_ / "big.bin";
  { std::ofstream(big, std::ios::binary).flush(); }
  fs::resize_file(big, std::uint64_t(1) << 30);  // sparse: 1 GiB of zeros on no disk
  std::size_t before = resident_bytes();
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), server_.port()));
  http::request<http::empty_body> req{http::verb::get, file_url(big), 11};
  req.set(http::field::host, "127.0.0.1");
  req.set("X-Kivo-Token", server_.token());
  http::write(stream, req);
  beast::flat_buffer buf;
  // buffer_body fills memory that the caller supplies piece by piece. A string_body would collect
  // the file on the client's side and spoil the measurement.
  http::response_parser<http::buffer_body> parser;
  // With the default limit the parser would refuse the announced length of 1 GiB.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  http::read_header(stream, buf, parser);
  EXPECT_EQ(parser.get().result_int(), 200);
  EXPECT_EQ(parser.get()[http::field::content_length], std::to_string(std::uint64_t(1) << 30));
  // Read a first part of the body; the rest waits in the socket.
  std::vector<char> chunk(1 << 20);
  std::size_t got = 0;
  while (got < (8u << 20) && !parser.is_done()) {
    parser.get().body().data = chunk.data();
    parser.get().body().size = chunk.size();
    beast::error_code ec;
    http::read(stream, buf, parser, ec);
    // need_buffer is no failure: the parser reports it when the chunk is full and it wants a new
    // one.
    if (ec && ec != http::error::need_buffer) FAIL() << ec.message();
    // After a read, size is the unused rest of the chunk: with 48576 of 1048576 bytes left,
    // 1000000 arrived.
    got += chunk.size() - parser.get().body().size;
  }
  EXPECT_GE(got, 8u << 20);
  // Meanwhile the server answers others, and holds no copy of the file.
  EXPECT_EQ(request(http::verb::get, "/index.html").result_int(), 200);
  EXPECT_LT(resident_bytes(), before + (128u << 20));
}

TEST_F(ServerTest, ThePageBuildsMediaFilesComeFromItsFolderOnly) {
  const fs::path sounds = pages_.path() / "assets" / "sounds";
  fs::create_directories(sounds);
  std::ofstream(sounds / "ding.mp3") << test::kRangeFile;
  test::TempDir outside;
  std::ofstream(outside.path() / "secret.mp3") << "not of the build";
  // The three links differ in what has to be resolved: out.mp3 leads outside itself, alias.mp3
  // stays inside, and in away/secret.mp3 the file is ordinary but a folder on the way to it is a
  // link.
  fs::create_symlink(outside.path() / "secret.mp3", sounds / "out.mp3");
  fs::create_symlink(sounds / "ding.mp3", sounds / "alias.mp3");
  fs::create_symlink(outside.path(), sounds / "away");
  struct Case {
    const char* what;
    std::string path;
    bool token;
    int status;
    std::string body;  // of a 200
  };
  // Links that lead out look like missing files (404); a climbing path, a page and a request
  // without the token are refused (403). The climb goes from sounds to assets, to the page folder
  // and to its parent, where the other temporary folder is looked for.
  const std::vector<Case> cases = {
      {"a sound of the build", "assets/sounds/ding.mp3", true, 200, test::kRangeFile},
      {"a link inside the build", "assets/sounds/alias.mp3", true, 200, test::kRangeFile},
      {"a link out of the build", "assets/sounds/out.mp3", true, 404, ""},
      {"a file in a linked folder outside", "assets/sounds/away/secret.mp3", true, 404, ""},
      {"a climb out", "assets/sounds/../../../" + outside.path().filename().string() + "/secret.mp3", true, 403, ""},
      {"a page of the build", "index.html", true, 403, ""},
      {"no token", "assets/sounds/ding.mp3", false, 403, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = request(http::verb::get, "/__kivo/app/" + c.path, {}, c.token);
    EXPECT_EQ(res.result_int(), c.status);
    if (c.status == 200) EXPECT_EQ(res.body(), c.body);
    // Checked on refusals as well, so that an error answer does not carry the outside file's text
    // either.
    EXPECT_EQ(res.body().find("not of the build"), std::string::npos);
  }
  // Both ends of a range count, so 2-4 is three bytes.
  auto part = request(http::verb::get, "/__kivo/app/assets/sounds/ding.mp3", {{"Range", "bytes=2-4"}});
  EXPECT_EQ(part.result_int(), 206);
  EXPECT_EQ(part.body(), "234");
  EXPECT_EQ(part[http::field::content_type], "audio/mpeg");
  EXPECT_EQ(part[http::field::content_range], "bytes 2-4/10");
}

TEST_F(ServerTest, ThePageScriptGoesOnlyToThePageThatNamedIt) {
  // The label is given here alone. The script is later fetched by its nonce without a label, yet
  // it names projection-main, so the server ties the label to the nonce.
  auto page = request(http::verb::get, "/index.html?label=projection-main");
  ASSERT_EQ(page.result_int(), 200);
  std::smatch m;
  std::string html = page.body();
  ASSERT_TRUE(std::regex_search(html, m, std::regex("/__kivo/host\\.js\\?nonce=([0-9a-f]+)"))) << html;
  std::string nonce = m[1];
  // The token alone (a cookie any loopback page may make the browser send) is not enough.
  EXPECT_EQ(request(http::verb::get, "/__kivo/host.js?label=main").result_int(), 403);
  EXPECT_EQ(request(http::verb::get, "/__kivo/host.js?nonce=0123").result_int(), 403);
  auto script = request(http::verb::get, "/__kivo/host.js?nonce=" + nonce);
  EXPECT_EQ(script.result_int(), 200);
  // The script contains the server's token, hence the nonce that works once: a second fetch of the
  // same address gets 403.
  EXPECT_NE(script.body().find(server_.token()), std::string::npos);
  EXPECT_NE(script.body().find("\"label\":\"projection-main\""), std::string::npos);
  EXPECT_EQ(request(http::verb::get, "/__kivo/host.js?nonce=" + nonce).result_int(), 403) << "once per page";
}

TEST_F(ServerTest, APageSocketRefusesDeepMessagesAndKeepsWorking) {
  // The command returns its argument unchanged, so the answer shows whether a nested value came
  // through whole.
  app_.dispatcher().add({"probe_echo", Kind::window_thread, [](Call& c) -> Result<json> { return c.value("v"); },
                         ArgList{{"v", ArgType::value}}});
  net::io_context ioc;
  beast::websocket::stream<beast::tcp_stream> ws(ioc);
  beast::get_lowest_layer(ws).connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), server_.port()));
  // A browser adds the Origin header by itself, Beast does not, so the handshake gets the server's
  // own origin here.
  ws.set_option(beast::websocket::stream_base::decorator([this](beast::websocket::request_type& r) {
    r.set(http::field::origin, server_.origin());
  }));
  ws.handshake("127.0.0.1", "/__kivo/ws?label=main&token=" + server_.token());
  auto roundtrip = [&](const std::string& text) {
    ws.write(net::buffer(text));
    beast::flat_buffer buf;
    ws.read(buf);
    return json::parse(beast::buffers_to_string(buf.data()));
  };
  // 100,000 levels, far past the cap of 256. The refusal still carries id 1, so the page can match
  // it to its call.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto refused = roundtrip(R"({"id":1,"op":"invoke","cmd":"probe_echo","args":{"v":)" + deep + "}}");
  EXPECT_EQ(refused["id"], 1);
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "The host refused a message: The JSON text is nested more than 256 levels deep.");
  // 200 arrays inside the message and its args make 202 levels, below the cap. It goes over the
  // same socket, which the refusal must have left open.
  std::string fine = std::string(200, '[') + std::string(200, ']');
  auto answered = roundtrip(R"({"id":2,"op":"invoke","cmd":"probe_echo","args":{"v":)" + fine + "}}");
  EXPECT_EQ(answered["ok"], true) << answered.dump().substr(0, 200);
  EXPECT_EQ(answered["value"], json::parse(fine));
}

}  // namespace
}  // namespace kivo::testhost
