// Request handling pieces of the test host: a UI folder as asset table, page addresses,
// cookies and the page-script injection.
#include <gtest/gtest.h>

#include <fstream>

#include "support/test_app.hpp"
#include "testhost/directory_assets.hpp"
#include "testhost/host_script.hpp"
#include "testhost/web.hpp"

namespace kivo::testhost {
namespace {

class AssetFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each file contains its own relative name, so a test knows the content behind a key:
    // media/songs/.gitkeep holds 20 bytes.
    for (const char* f : {"index.html", "splashscreen.html", "assets/app.js", "media/songs/.gitkeep",
                          "remote/index.html"}) {
      auto p = dir.path() / f;
      std::filesystem::create_directories(p.parent_path());
      std::ofstream(p) << f;
    }
  }
  test::TempDir dir;
};

TEST_F(AssetFolder, RequestPathsResolveToKeysWithTheEntryPageLast) {
  DirectoryAssets assets(dir.path());
  // A path may match a file as it stands, with .html added, or as a folder with an index.html;
  // what matches nothing gets the entry page. Names are case-sensitive, so /Index.html arrives at
  // /index.html by that last step, and so does the path that climbs towards /etc/passwd.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/assets/", "/index.html"},
      {"/splashscreen", "/splashscreen.html"},
      {"/remote", "/remote/index.html"},
      {"/remote/", "/remote/index.html"},
      {"/Index.html", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets%2Fapp.js", "/assets/app.js"},
      {"/assets\\app.js", "/assets/app.js"},
      {"/media/songs/.gitkeep", "/media/songs/.gitkeep"},
      {"/../index.html", "/index.html"},
      {"/assets/../../etc/passwd", "/index.html"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(assets.resolve(path).value_or("-"), key) << path;
  EXPECT_EQ(assets.get("/media/songs/.gitkeep")->size(), std::string("media/songs/.gitkeep").size());
  // get() and contains() take finished keys and do not resolve: a path with dots is no key, and a
  // folder is no asset.
  EXPECT_FALSE(assets.get("/assets/../index.html"));
  EXPECT_FALSE(assets.contains("/assets"));
}

TEST_F(AssetFolder, WithoutAnEntryPageNothingResolves) {
  // Removed before the assets are built, so the result does not depend on when the folder is read.
  std::filesystem::remove(dir.path() / "index.html");
  DirectoryAssets assets(dir.path());
  EXPECT_FALSE(assets.resolve("/nothing-here"));
  EXPECT_EQ(assets.resolve("/splashscreen").value_or("-"), "/splashscreen.html");
}

TEST(PageUrl, LabelAndTokenGoInTheQueryAndTheFragmentStays) {
  const std::string o = "http://127.0.0.1:5000";
  EXPECT_EQ(build_page_url(o, "main", "T", "index.html"), o + "/index.html?label=main&token=T");
  EXPECT_EQ(build_page_url(o, "projection-main", "T", "index.html#projection?type=main"),
            o + "/index.html?label=projection-main&token=T#projection?type=main");
  // A query already there is extended with &, and the additions go before the #, since a browser
  // does not send the fragment to the server.
  EXPECT_EQ(build_page_url(o, "a b", "T", "/page.html?x=1#f"), o + "/page.html?x=1&label=a%20b&token=T#f");

  // Both %20 and + are read as a space, so a%20b+c becomes "a b c".
  Target t = parse_target("/index.html?label=projection-main&token=T&x=a%20b+c");
  EXPECT_EQ(t.path, "/index.html");
  EXPECT_EQ(t.query["label"], "projection-main");
  EXPECT_EQ(t.query["token"], "T");
  EXPECT_EQ(t.query["x"], "a b c");
}

TEST(Cookies, NamesAndValuesAreTrimmed) {
  auto c = parse_cookies("a=1; kivo_token_5000=abc ;b=");
  EXPECT_EQ(c["a"], "1");
  EXPECT_EQ(c["kivo_token_5000"], "abc");
  EXPECT_EQ(c["b"], "");
}

TEST(HostScript, GoesFirstIntoTheHead) {
  const std::string s = "/h.js";
  const std::string tag = "<script src=\"/h.js\"></script>";
  // The tag must come before the page's own app() call, so that the host script runs first. The
  // head is found in capitals and with attributes.
  EXPECT_EQ(inject_host_script("<!doctype html><html><HEAD lang=x><script>app()</script></head></html>", s),
            "<!doctype html><html><HEAD lang=x>" + tag + "<script>app()</script></head></html>");
  // <header> begins like <head> but is none, so the tag goes right after <html>.
  EXPECT_EQ(inject_host_script("<html><header></header><body>b</body></html>", s),
            "<html>" + tag + "<header></header><body>b</body></html>");
  // The doctype stays in front, because a browser that meets anything else first falls into quirks
  // mode.
  EXPECT_EQ(inject_host_script("<!doctype html><p>x", s), "<!doctype html>" + tag + "<p>x");
  EXPECT_EQ(inject_host_script("plain", s), tag + "plain");
}

}  // namespace
}  // namespace kivo::testhost
