/*
 * Runs font_download_google_font against a loopback service and follows the whole path: the style
 * sheet request, one download per weight and style, the saved files, the reply and the log lines.
 * The fixture points the command at the service through environment variables, which must be set
 * before the call. Tests then register routes, invoke the command, and compare the targets the
 * service recorded with the files found on disk. The last tests need no service: they check the
 * list of popular families and the plain functions that read CSS and build names.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>

#include "core/log.hpp"
#include "settings/font_service.hpp"
#include "settings/web_fonts.hpp"
#include "settings/test_db.hpp"
#include "settings/web_fonts.hpp"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

// Gives an empty string for a file that cannot be opened, which SetUp relies on to detect a
// missing system font.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The request target expected for "Open Sans". The service looks up the full target, query
// included, so a change in weights, order or encoding would end in a 404.
const std::string kFirst = "/css2?family=Open+Sans:wght@300;400;500;600;700;800&display=swap";

// Collects the [Fonts] log lines written during a test.
class FontLog {
 public:
  FontLog() {
    // The sink captures this, so the destructor has to remove it before the members it writes to
    // are gone.
    id_ = log::add_sink([this](log::Level, std::string_view module, std::string_view message) {
      // Filters on the module name. The "[Fonts]" prefix in the expected lines is part of the
      // message text itself.
      if (module != "fonts") return;
      std::lock_guard lk(mu_);
      lines_.emplace_back(message);
    });
  }
  ~FontLog() { log::remove_sink(id_); }
  std::vector<std::string> lines() {
    std::lock_guard lk(mu_);
    return lines_;
  }

 private:
  std::uint64_t id_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Every test gets its own service and app, so recorded requests and saved fonts do not carry over
// from one test to the next.
class WebFonts : public testing::Test {
 protected:
  void SetUp() override {
    // The loopback service is reached directly even where a proxy is configured.
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    ::setenv("KIVO_GOOGLE_FONTS_CSS_URL", (service.origin() + "/").c_str(), 1);
    ::setenv("KIVO_GOOGLE_FONTS_FILE_HOST", service.origin().c_str(), 1);
    ttf = file_text("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (ttf.empty()) ttf = std::string("\x00\x01\x00\x00", 4) + std::string(400, 'x');
  }
  // The variables belong to the whole process. Left set, they would point later tests at a service
  // that no longer runs.
  void TearDown() override {
    ::unsetenv("KIVO_GOOGLE_FONTS_CSS_URL");
    ::unsetenv("KIVO_GOOGLE_FONTS_FILE_HOST");
  }
  fs::path fonts() { return t.app().paths().app_data / "fonts"; }
  // File names in the fonts folder with their time stamps replaced by "T".
  std::multiset<std::string> saved() {
    // A multiset, so two files that differ in nothing but their stamp still count as two.
    std::multiset<std::string> out;
    if (!fs::exists(fonts())) return out;
    for (auto& e : fs::directory_iterator(fonts()))
      out.insert(std::regex_replace(e.path().filename().string(), std::regex("^[0-9]{13}_"), "T_"));
    return out;
  }
  void font_file(const std::string& path, std::string body) {
    service.route(path, {200, std::move(body), "font/ttf"});
  }

  test::FontService service;
  test::CommandApp t;
  std::string ttf;
};

TEST_F(WebFonts, StyleSheetBlocksBecomeOneFilePerWeightAndStyle) {
  // This host is never contacted. The file host variable replaces it and the path is kept, so
  // these downloads reach the loopback service as /s/os/ targets.
  const std::string h = "https://fonts.example.test/s/os/";
  // The first usable block for a weight and style wins, even if its download then fails:
  // medium.woff2 is never requested after medium-missing.woff2. A plain http address or a local()
  // source is not usable, so the https light.woff still gets its turn. The weight "100 900" counts
  // as 100, and "bold" falls back to 400. The saved extension follows format() exactly as spelled:
  // 'truetype' gives .ttf, while 'TrueType' ends up as .woff2.
  std::string css =
      "/* latin-ext */\n@font-face {\n  font-family: 'Open Sans';\n  font-style: normal;\n  font-weight: 400;\n"
      "  font-display: swap;\n  src: url(" + h + "regular-ext.woff2) format('woff2');\n}\n"
      "/* latin */\n@font-face { font-style: normal; font-weight: 400; src: url(" + h + "regular.woff2) format('woff2'); }\n"
      "@font-face { font-style: italic; font-weight: 700; src: url('" + h + "bold-italic.ttf') format('truetype'); }\n"
      "@font-face { font-style: normal; font-weight: 100 900; src: url(\"" + h + "thin.ttf\") format(\"truetype\"); }\n"
      "@font-face { font-style: italic; font-weight: bold; src: url(" + h + "italic.ttf) format('TrueType'); }\n"
      "@font-face { font-style: normal; font-weight: 300; src: url(http://fonts.example.test/s/os/light-http.woff) format('woff'); }\n"
      "@font-face { font-style: normal; font-weight: 300; src: url(" + h + "light.woff) format('woff'); }\n"
      "@font-face { font-style: normal; font-weight: 500; src: url(" + h + "medium-missing.woff2); }\n"
      "@font-face { font-style: normal; font-weight: 500; src: url(" + h + "medium.woff2); }\n"
      "@font-face { font-style: normal; font-weight: 600; src: url(" + h + "semibold.woff2); }\n"
      "@font-face { font-style: normal; font-weight: 800; src: url(" + h + "extrabold.woff2); }\n"
      "@font-face { font-style: normal; font-weight: 900; src: url(" + h + "black.otf) format('opentype'); }\n"
      "@font-face { font-style: normal; font-weight: 200; src: local('Nothing'); }\n";
  service.route(kFirst, {200, css});
  font_file("/s/os/regular-ext.woff2", "wOF2 regular");
  font_file("/s/os/regular.woff2", "wOF2 latin");
  font_file("/s/os/bold-italic.ttf", ttf);
  font_file("/s/os/thin.ttf", ttf);
  font_file("/s/os/italic.ttf", ttf);
  font_file("/s/os/light.woff", "wOFF light");
  font_file("/s/os/medium.woff2", "wOF2 medium");
  // Three bytes, one short of a font tag, so this must be refused like the HTML page on the next
  // line.
  font_file("/s/os/semibold.woff2", "wOF");
  font_file("/s/os/extrabold.woff2", "<!doctype html><title>Oops</title>");
  font_file("/s/os/black.otf", "OTTO black");
  FontLog log;

  // Taken before the call, as a lower bound for the millisecond stamps in the file names.
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  auto r = t.invoke("font_download_google_font", {{"payload", "Open Sans"}});
  ASSERT_TRUE(r) << r.error();
  // Six of the nine downloads succeed. The three failures appear in neither count nor skipped, and
  // they do not turn success to false.
  EXPECT_EQ(*r, (json{{"success", true}, {"fontName", "Open Sans"}, {"count", 6}, {"skipped", 0}, {"error", nullptr}}));
  EXPECT_EQ(saved(), (std::multiset<std::string>{"T_Open Sans.woff2", "T_Open Sans Bold Italic.ttf",
                                                  "T_Open Sans Thin.ttf", "T_Open Sans Italic.woff2",
                                                  "T_Open Sans Light.woff", "T_Open Sans Black.otf"}));
  for (auto& e : fs::directory_iterator(fonts())) {
    auto name = e.path().filename().string();
    auto stamp = std::stoll(name.substr(0, name.find('_')));
    EXPECT_GE(stamp, before) << name;
    // The underscore and extension pick out the regular weight alone. Its content must come from
    // the first of the two 400 blocks, not from the latin one.
    if (name.ends_with("_Open Sans.woff2")) {
      EXPECT_EQ(file_text(e.path()), "wOF2 regular");
    }
    if (name.ends_with("_Open Sans Bold Italic.ttf")) {
      EXPECT_EQ(file_text(e.path()), ttf);
    }
  }
  // Downloads follow the order of the style sheet, which can be compared exactly because they run
  // one after another.
  EXPECT_EQ(service.targets(),
            (std::vector<std::string>{kFirst, "/s/os/regular-ext.woff2", "/s/os/bold-italic.ttf", "/s/os/thin.ttf",
                                      "/s/os/italic.ttf", "/s/os/light.woff", "/s/os/medium-missing.woff2",
                                      "/s/os/semibold.woff2", "/s/os/extrabold.woff2", "/s/os/black.otf"}));
  // The log names a variant by its numeric weight, not by a word such as Medium.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[Fonts] Open Sans 500 returned 404 Not Found",
                                                   "[Fonts] Open Sans 600 was not a font file",
                                                   "[Fonts] Open Sans 800 was not a font file"}));
  // Every request carries the User-Agent and no other header of the client's own.
  for (const auto& req : service.requests()) {
    std::set<std::string> names;
    for (auto& [k, v] : req.headers) {
      names.insert(k);
      if (k == "user-agent") {
        EXPECT_EQ(v, "Mozilla/5.0");
      }
    }
    EXPECT_EQ(names, (std::set<std::string>{"host", "user-agent"})) << req.target;
  }
  EXPECT_EQ(service.max_in_flight(), 1);

  // The downloaded fonts are listed like uploaded ones, under their variant names.
  auto listed = t.invoke("font_get_custom");
  ASSERT_TRUE(listed) << listed.error();
  std::multiset<std::string> names;
  for (auto& f : *listed) names.insert(f["name"].get<std::string>());
  EXPECT_EQ(names, (std::multiset<std::string>{"Open Sans", "Open Sans Bold Italic", "Open Sans Thin",
                                                "Open Sans Italic", "Open Sans Light", "Open Sans Black"}));

  // Again: what is present is skipped; only the variants that failed are tried once more.
  auto sent = service.requests().size();
  r = t.invoke("font_download_google_font", {{"payload", "Open Sans"}});
  ASSERT_TRUE(r) << r.error();
  // Finding everything already present counts as success, although nothing was downloaded.
  EXPECT_EQ(*r, (json{{"success", true}, {"fontName", "Open Sans"}, {"count", 0}, {"skipped", 6}, {"error", nullptr}}));
  auto targets = service.targets();
  // Looks at the requests sent since the first run. The style sheet is fetched again, because it
  // is what tells which variants exist.
  EXPECT_EQ(std::vector<std::string>(targets.begin() + static_cast<long>(sent), targets.end()),
            (std::vector<std::string>{kFirst, "/s/os/medium-missing.woff2", "/s/os/semibold.woff2",
                                      "/s/os/extrabold.woff2"}));
  EXPECT_EQ(saved().size(), 6u);
}

// Follows one odd name through its three forms. Outer white space is trimmed for the reply,
// "open-sans!"; the query escapes the mark as %21; and the file name drops it, giving "open-sans
// Bold".
TEST_F(WebFonts, SecondRequestWithoutWeightsWhenTheFirstHasNoFontFace) {
  const std::string first = "/css2?family=open-sans%21:wght@300;400;500;600;700;800&display=swap";
  const std::string second = "/css2?family=open-sans%21&display=swap";
  service.route(first, {200, "/* this family has no such weights */"});
  service.route(second, {200, "@font-face { font-weight: 700; src: url(https://x.test/bold.ttf) format('truetype'); }"});
  font_file("/bold.ttf", ttf);

  auto r = t.invoke("font_download_google_font", {{"payload", "  open-sans!\t"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (json{{"success", true}, {"fontName", "open-sans!"}, {"count", 1}, {"skipped", 0}, {"error", nullptr}}));
  EXPECT_EQ(service.targets(), (std::vector<std::string>{first, second, "/bold.ttf"}));
  EXPECT_EQ(saved(), (std::multiset<std::string>{"T_open-sans Bold.ttf"}));
}

TEST_F(WebFonts, StyleSheetAnswers) {
  using Reply = test::FontService::Reply;
  const std::string first = "/css2?family=Lato:wght@300;400;500;600;700;800&display=swap";
  const std::string second = "/css2?family=Lato&display=swap";
  // A valid style sheet without a font block, which is what makes the command try again without
  // weights.
  const Reply none{200, "body { color: red }"};
  struct Case {
    const char* what;
    Reply first, second;
    std::size_t requests;
    const char* error;  // the call's error, or nullptr for the "nothing found" reply
  };
  // An error status ends the call at once, with no second attempt. In the last case the sheet does
  // have a font block, so there is no second style sheet request either, even though its address
  // cannot be used.
  const Case cases[] = {
      {"first request 404", {404, "<html>gone</html>", "text/html"}, none, 1, "Google Fonts returned 404 Not Found"},
      {"second request fails", none, {500, "oops", "text/plain"}, 2, "Google Fonts returned 500 Internal Server Error"},
      {"no @font-face in either", none, none, 2, nullptr},
      {"only plain-http urls", {200, "@font-face { src: url(http://x.test/a.woff2); }"}, none, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new service for each case starts the request count at zero. The two variables are pointed
    // at it in place of the fixture's service.
    test::FontService local;
    ::setenv("KIVO_GOOGLE_FONTS_CSS_URL", local.origin().c_str(), 1);
    ::setenv("KIVO_GOOGLE_FONTS_FILE_HOST", local.origin().c_str(), 1);
    local.route(first, c.first);
    local.route(second, c.second);
    // Served on purpose: if the plain http address were followed, the download would succeed and
    // the request count would be 2, not 1.
    local.route("/a.woff2", {200, "wOF2"});
    auto r = t.invoke("font_download_google_font", {{"payload", "Lato"}});
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, (json{{"success", false}, {"fontName", "Lato"}, {"count", 0}, {"skipped", 0},
                          {"error", "No downloadable font files were found"}}));
    }
    EXPECT_EQ(local.requests().size(), c.requests);
    EXPECT_TRUE(saved().empty());
  }
}

// A name of nothing but white space is refused before anything is sent.
TEST_F(WebFonts, NoFamilyOrNoService) {
  auto r = t.invoke("font_download_google_font", {{"payload", " \t\n "}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No font family provided");
  EXPECT_TRUE(service.requests().empty());

  // A port nobody listens on: the HTTP client's own error text.
  unsigned short port;
  {
    // Binding to port 0 finds a free port, and leaving this block closes the acceptor, so a
    // connection to that port should fail.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    port = a.local_endpoint().port();
  }
  ::setenv("KIVO_GOOGLE_FONTS_CSS_URL", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
  r = t.invoke("font_download_google_font", {{"payload", "Roboto"}});
  ASSERT_FALSE(r);
  // The wording belongs to the HTTP client, so the test asks for no more than the address in it,
  // and that it is not the message for a bad status.
  EXPECT_NE(r.error().find("127.0.0.1"), std::string::npos) << r.error();
  EXPECT_EQ(r.error().find("Google Fonts returned"), std::string::npos) << r.error();
}

TEST_F(WebFonts, OversizedFontFileIsNotSaved) {
  service.route(kFirst, {200, "@font-face { font-weight: 400; src: url(https://x.test/huge.woff2); }\n"
                              "@font-face { font-weight: 700; src: url(https://x.test/huge-declared.woff2); }"});
  // 33 MiB: over the limit, once without a declared length and once declared.
  std::string huge = "wOF2" + std::string((33u << 20), '\0');
  // The last argument leaves out Content-Length, so the size shows only as the body is read; the
  // other reply declares it up front. Both bodies begin with a valid wOF2 tag, which leaves size
  // as the reason for refusal.
  service.route("/huge.woff2", {200, huge, "font/woff2", true});
  service.route("/huge-declared.woff2", {200, huge, "font/woff2"});
  FontLog log;
  auto r = t.invoke("font_download_google_font", {{"payload", "Open Sans"}});
  // Failed downloads do not fail the call itself. The reply reports success false and a count of
  // 0.
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->at("count"), 0);
  EXPECT_EQ(r->at("success"), false);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("[Fonts] Failed to read Open Sans 400: ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("[Fonts] Failed to read Open Sans 700: ")) << lines[1];
  EXPECT_TRUE(saved().empty());  // no partial file either
}

// A style sheet of 300 blocks makes at most a family's worth of downloads.
TEST_F(WebFonts, FilesPerFamilyAreCapped) {
  std::string css;
  // Gives every block its own weight, so none is dropped as a repeat and the cap is the one thing
  // that limits the downloads.
  for (int w = 1; w <= 300; ++w)
    css += "@font-face { font-weight: " + std::to_string(w) + "; src: url(https://x.test/f" + std::to_string(w) + ".woff2); }\n";
  service.route(kFirst, {200, css});
  for (int w = 1; w <= 300; ++w) font_file("/f" + std::to_string(w) + ".woff2", "wOF2 font");
  FontLog log;
  auto r = t.invoke("font_download_google_font", {{"payload", "Open Sans"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->at("count"), settings::kMaxFilesPerFamily);
  EXPECT_EQ(saved().size(), static_cast<std::size_t>(settings::kMaxFilesPerFamily));
  auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  // The number is written out here, unlike the checks above, so changing kMaxFilesPerFamily means
  // changing this text too.
  EXPECT_NE(lines.back().find("more than 18 font files"), std::string::npos) << lines.back();
}

TEST(PopularFonts, FortyNineFamiliesInOrder) {
  test::CommandApp t;
  auto r = t.invoke("font_get_popular_google_fonts");
  ASSERT_TRUE(r) << r.error();
  // Size, first, last and one middle entry are checked. Index 21 is the 22nd family, so an
  // insertion or removal before it would show.
  ASSERT_EQ(r->size(), 49u);
  EXPECT_EQ(r->front(), (json{{"name", "Roboto"}}));
  EXPECT_EQ((*r)[21], (json{{"name", "Exo 2"}}));
  EXPECT_EQ(r->back(), (json{{"name", "Inconsolata"}}));
}

}  // namespace

namespace {

TEST(WebFontNames, ReadersAndNameRules) {
  using namespace kivo::settings;
  // Cleaned family: letters and digits of any script and '-' kept, anything else separates words.
  const std::pair<const char*, const char*> families[] = {
      {"open sans", "open sans"},        {"open-sans!", "open-sans"},   {"Exo_2.0", "Exo 2 0"},
      {"  Noto  Sans\tJP ", "Noto Sans JP"}, {"Noto Sans 日本語", "Noto Sans 日本語"}, {"Ünïcödé·Font", "Ünïcödé Font"},
      {"!!!", ""},
  };
  // A run of separators becomes one space and none remain at the ends: "Exo_2.0" gives "Exo 2 0",
  // and "!!!" gives an empty name.
  for (auto [in, out] : families) EXPECT_EQ(clean_family(in), out) << in;

  // The first word of the value must be a whole number from 0 to 65535, with an optional plus
  // sign. Anything else gives 400, including "7OO", which is spelled with letters.
  const std::pair<std::optional<std::string>, int> weights[] = {
      {std::nullopt, 400}, {"", 400},      {"700", 700},   {"+700", 700}, {"100 900", 100},
      {"bold", 400},       {"65535", 65535}, {"65536", 400}, {"-100", 400}, {"7OO", 400},
  };
  for (const auto& [in, out] : weights) EXPECT_EQ(parse_weight(in), out) << in.value_or("(none)");

  EXPECT_EQ(variant_name("open sans", 700, true), "open sans Bold Italic");
  EXPECT_EQ(variant_name("open sans", 400, false), "open sans");
  // A weight without a word of its own, such as 250, adds nothing to the name, just as 400 does.
  EXPECT_EQ(variant_name("Lato", 250, true), "Lato Italic");

  // Spaces and both kinds of quotes are stripped from around the address. Without a closing
  // parenthesis, as in the next check, there is no result.
  EXPECT_EQ(css_function_arg("src: url( \"'https://a/b.woff2'\" ) format('woff2');", "url("), "https://a/b.woff2");
  EXPECT_EQ(css_function_arg("src: url(https://a/b.woff2", "url("), std::nullopt);
  // A value ends at a closing brace or at the end of the text, so a last declaration without a
  // semicolon is still read.
  EXPECT_EQ(css_value_after("font-style: italic }", "font-style:"), "italic");
  EXPECT_EQ(css_value_after("font-weight:  300 ", "font-weight:"), "300");
  EXPECT_EQ(css_value_after("font-weight 300;", "font-weight:"), std::nullopt);

  EXPECT_EQ(encode_family("Open Sans"), "Open+Sans");
  // A space is sent as a plus sign, so a real plus has to become %2B. Characters outside ASCII are
  // escaped byte by byte in UTF-8, which gives three escapes for the one in the next check.
  EXPECT_EQ(encode_family("a&b=c#d+e"), "a%26b%3Dc%23d%2Be");
  EXPECT_EQ(encode_family("Noto 日"), "Noto+%E6%97%A5");
  // Trimming also covers Unicode spaces, here a no-break space in front and an ideographic space
  // behind.
  EXPECT_EQ(trim_text("\u00a0 Lato\u3000\n"), "Lato");
}

}  // namespace
