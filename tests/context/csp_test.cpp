// The content-security policy text and its per-page completion.
#include <gtest/gtest.h>

#include "context/csp.hpp"

using namespace kivo::context;

namespace {

// Cuts at each separator and keeps empty pieces, so a doubled or trailing separator shows up as an
// extra element. The separator must not be empty: find would then match at the same position
// forever.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  std::size_t start = 0, pos;
  while ((pos = s.find(sep, start)) != std::string::npos) {
    out.push_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
  out.push_back(s.substr(start));
  return out;
}

}  // namespace

TEST(Csp, SevenDirectivesInOrder) {
  const std::string policy = content_security_policy();
  // Adjacent literals without a comma join into one string, so connect-src, img-src, media-src and
  // font-src are each one element although they span several lines.
  const std::vector<std::string> expected = {
      "default-src 'self'",
      "script-src 'self' 'wasm-unsafe-eval' blob:",
      "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com",
      "connect-src 'self' https://kivodex.app https://openrouter.ai wss://api.deepgram.com https://api.deepgram.com "
      "wss://streaming.assemblyai.com https://streaming.assemblyai.com https://api.anthropic.com asset: "
      "https://asset.localhost http://asset.localhost http://localhost:* http://127.0.0.1:*",
      "img-src 'self' asset: https://asset.localhost http://asset.localhost blob: data: http://localhost:* "
      "http://127.0.0.1:*",
      "media-src 'self' asset: https://asset.localhost http://asset.localhost blob: data: http://localhost:* "
      "http://127.0.0.1:*",
      "font-src 'self' asset: https://asset.localhost http://asset.localhost blob: data: https://fonts.gstatic.com "
      "https://fonts.googleapis.com",
  };
  // Comparing the whole list fixes the number of directives, their order and the order of sources
  // inside each one. The other tests here rely on it when they pick directives by index.
  EXPECT_EQ(split(policy, "; "), expected);
  EXPECT_NE(policy.back(), ';');
  // The quotes are part of the search text, so 'wasm-unsafe-eval', which the policy does contain,
  // is not mistaken for the broader keyword.
  EXPECT_EQ(policy.find("'unsafe-eval'"), std::string::npos);
}

TEST(Csp, OriginsAndEvalAreSettings) {
  CspOrigins o;
  o.google_fonts_css = "https://127.0.0.1:9";
  // The list replaces the four default speech hosts as a group and in their place, between
  // openrouter.ai and api.anthropic.com.
  o.speech_sources = {"ws://127.0.0.1:4100", "http://127.0.0.1:4100"};
  CspOptions opt;
  // The option swaps 'wasm-unsafe-eval' for 'unsafe-eval' in script-src; the two do not appear
  // side by side.
  opt.unsafe_eval = true;
  const auto parts = split(content_security_policy(o, opt), "; ");
  EXPECT_EQ(parts[1], "script-src 'self' 'unsafe-eval' blob:");
  EXPECT_EQ(parts[2], "style-src 'self' 'unsafe-inline' https://127.0.0.1:9");
  EXPECT_EQ(parts[3],
            "connect-src 'self' https://kivodex.app https://openrouter.ai ws://127.0.0.1:4100 http://127.0.0.1:4100 "
            "https://api.anthropic.com asset: https://asset.localhost http://asset.localhost http://localhost:* "
            "http://127.0.0.1:*");
}

TEST(Csp, PagePolicyAddsScriptHashesAndNonceOnly) {
  const std::string base = content_security_policy();
  // The style entry is there to be left out. Under the CSP standard a hash or nonce in style-src
  // makes browsers ignore 'unsafe-inline', which would block the inline styles that the base
  // policy allows.
  const std::vector<HashSource> hashes = {
      {HashSource::Kind::script, "'sha256-AAAA'"},
      {HashSource::Kind::script, "'sha256-BBBB'"},
      {HashSource::Kind::style, "'sha256-CCCC'"},
  };
  const auto parts = split(page_security_policy(base, hashes, "n0nce"), "; ");
  const auto base_parts = split(base, "; ");
  // Asserted before the indexing below; it also shows that completing the policy adds no
  // directive.
  ASSERT_EQ(parts.size(), 7u);
  // The bare nonce gets its quotes and prefix here and comes before the hashes, which keep the
  // order of the list.
  EXPECT_EQ(parts[1], base_parts[1] + " 'nonce-n0nce' 'sha256-AAAA' 'sha256-BBBB'");
  // style-src keeps 'unsafe-inline' working: no nonce, no hash.
  EXPECT_EQ(parts[2], base_parts[2]);
  for (std::size_t i : {0u, 3u, 4u, 5u, 6u}) EXPECT_EQ(parts[i], base_parts[i]);
  // Without page sources the base text comes back unchanged.
  EXPECT_EQ(page_security_policy(base, {}, ""), base);
}

TEST(Csp, AFileOriginJoinsOnlyTheDirectivesNamed) {
  // The doubled space before media-src and the space at the end are deliberate: the result must
  // come out with plain "; " separators and no padding.
  const std::string base = "default-src 'self'; img-src 'self' data:; connect-src 'self';  media-src 'self' ";
  // The order differs from that of the policy on purpose: the output keeps the policy's own order,
  // and a name listed here does not create a missing directive.
  const std::string_view loads[] = {"img-src", "media-src", "font-src", "connect-src"};
  EXPECT_EQ(policy_with_source(base, "http://127.0.0.1:4000", loads),
            "default-src 'self'; img-src 'self' data: http://127.0.0.1:4000; connect-src 'self' http://127.0.0.1:4000; "
            "media-src 'self' http://127.0.0.1:4000")
      << "font-src is absent and stays absent, so default-src still rules fonts";
  // With no directive named, the source is not added anywhere, yet the text is still rewritten
  // with even spacing, so the result is not byte for byte the input.
  EXPECT_EQ(policy_with_source(base, "x:", {}), "default-src 'self'; img-src 'self' data:; connect-src 'self'; media-src 'self'");
}

TEST(Csp, NoncesAreFreshAndFillThePlaceholders) {
  const std::string a = generate_nonce(), b = generate_nonce();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 24u);
  // The style placeholder occurs twice, so replacing only the first occurrence would fail the
  // comparison.
  const std::string html =
      R"(<style nonce="__KIVO_STYLE_NONCE__">a{}</style><script nonce="__KIVO_SCRIPT_NONCE__"></script>)"
      R"(<style nonce="__KIVO_STYLE_NONCE__">b{}</style>)";
  // The script nonce is the second argument and the style nonce the third. Different values make a
  // swap of the two visible.
  EXPECT_EQ(fill_nonces(html, "S1", "T2"),
            R"(<style nonce="T2">a{}</style><script nonce="S1"></script><style nonce="T2">b{}</style>)");
}

#include "context/packed_assets.hpp"
#include "context/serve.hpp"

// Repeated here because this source needs the fixture table for the serving test below, which
// builds its own PackedAssetTable over it.
extern const kivo::context::PackedTableData kivo_fixture_table;

// Follows a request through serve_asset: path resolution, the nonces filled into the page, and the
// policy that goes with that same response.
TEST(Serve, PagesGetNoncesAndTheirPolicyOtherFilesAsStored) {
  const PackedAssetTable t(kivo_fixture_table);
  const std::string base = content_security_policy();
  const auto page = serve_asset(t, "/", base);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.key, "/index.html");
  EXPECT_EQ(page.mime, "text/html; charset=utf-8");
  const std::string html(page.body.begin(), page.body.end());
  EXPECT_EQ(html.find("__KIVO_STYLE_NONCE__"), std::string::npos);
  // 14 is the length of the searched text, so `at` points at the first character of the nonce, and
  // the next quote ends it.
  const auto at = html.find("<style nonce=\"") + 14;
  const std::string style_nonce = html.substr(at, html.find('"', at) - at);
  EXPECT_EQ(style_nonce.size(), 24u);
  // Only HTML answers carry a policy, so its presence is asserted before it is dereferenced.
  ASSERT_TRUE(page.csp);
  // Script sources: the page's hashes; the style nonce stays out of the policy.
  for (const auto& h : t.page_hashes("/index.html")) EXPECT_NE(page.csp->find(h.value), std::string::npos);
  // A style nonce in the policy would switch off 'unsafe-inline' for styles, so it may appear in
  // the markup only.
  EXPECT_EQ(page.csp->find(style_nonce), std::string::npos);
  EXPECT_NE(page.csp->find("'nonce-"), std::string::npos);
  // Fresh nonces on every response.
  const auto again = serve_asset(t, "/index.html", base);
  // The script nonce is part of the policy text, so a fresh one per response is enough to make two
  // policies for the same page differ.
  EXPECT_NE(*again.csp, *page.csp);

  const auto js = serve_asset(t, "/assets/app.js", base);
  EXPECT_EQ(js.mime, "text/javascript; charset=utf-8");
  EXPECT_EQ(std::string(js.body.begin(), js.body.end()), "console.log(\"app\");\n");
  EXPECT_FALSE(js.csp);
  const auto empty = serve_asset(t, "/media/songs/.gitkeep", base);
  // An empty stored file is still a successful answer, not a missing one.
  EXPECT_EQ(empty.status, 200);
  EXPECT_TRUE(empty.body.empty());
}
