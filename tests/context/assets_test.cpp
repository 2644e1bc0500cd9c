// The packer and the runtime table, over a fixture folder packed at build time
// and over the table embedded in the program.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "context/assets.hpp"
#include "context/packed_assets.hpp"

// Namespace-scope constants have internal linkage by default in C++, so the explicit extern is
// what lets this name refer to the table object defined in another translation unit.
extern const kivo::context::PackedTableData kivo_fixture_table;

namespace fs = std::filesystem;
using namespace kivo::context;

namespace {

// The tests read this folder at run time and compare it with bytes packed at build time, so a
// fixture file edited without packing the table again shows up as a mismatch.
const fs::path kFixture = fs::path(KIVO_SOURCE_DIR) / "tests/context/fixture-dist";

// Binary mode keeps line endings and control bytes as they are on disk. A file that cannot be
// opened gives an empty vector, the same result as an empty file.
std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file under a folder, by URL-path key.
std::map<std::string, fs::path> files_under(const fs::path& root) {
  // An ordered map, so walking the result goes through the keys in byte order whatever order the
  // directory iterator used.
  std::map<std::string, fs::path> out;
  // generic_string() writes forward slashes on every platform, so assets/app.js under the root
  // becomes "/assets/app.js", the form the table uses. Folders get no entry of their own.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out["/" + fs::relative(e.path(), root).generic_string()] = e.path();
  return out;
}

// Builds the quoted form a script hash takes in a policy, computed here with OpenSSL so that the
// expected values do not depend on the packer.
std::string sha256_source(std::string_view data) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), d, &n, EVP_sha256(), nullptr);
  // 32 digest bytes encode to 44 base64 characters, padding included, and EVP_EncodeBlock adds a
  // terminating NUL. The 45 bytes fit, and the buffer can be appended as a C string.
  char b64[64] = {};
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64), d, 32);
  return std::string("'sha256-") + b64 + "'";
}

// Drops the kind of each source, so a list can be compared in one step with plain expected
// strings, order included.
std::vector<std::string> values(const std::vector<HashSource>& hs) {
  std::vector<std::string> out;
  for (const auto& h : hs) out.push_back(h.value);
  return out;
}

// Built on the first call and then shared by the tests that use it. The static local keeps the
// returned reference valid for the rest of the run.
const PackedAssetTable& fixture() {
  static const PackedAssetTable t(kivo_fixture_table);
  return t;
}

}  // namespace

// Checks the hash in three steps: fixed vectors for the 2-4 rounds, OpenSSL as a second
// implementation for the 1-3 rounds, and then how phf_hashes cuts one 128-bit result into three
// 32-bit values.
TEST(SipHash, PublishedVectorsAndPhfSplit) {
  // SipHash-2-4, 128-bit output, key 00..0f, messages 00, 00 01, ... (reference vectors).
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  // Writes the low word first and each word from its least significant byte, the byte order of the
  // reference output. The first expected byte, 0xa3, is therefore the lowest byte of h.low.
  auto bytes = [](const Hash128& h) {
    std::string s;
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(h.low >> (8 * i)));
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(h.high >> (8 * i)));
    return s;
  };
  const unsigned char empty[] = {0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6,
                                 0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55, 0x02, 0x93};
  // The expected array has no terminating NUL, so its length of 16 must be passed explicitly.
  EXPECT_EQ(bytes(siphash_128(2, 4, k0, k1, "")), std::string(reinterpret_cast<const char*>(empty), 16));
  std::string msg;
  // Bytes 00 to 0e make one full 8-byte block and a tail of seven. The 8-byte prefix used further
  // down has no tail at all, the other edge of the block handling.
  for (int i = 0; i < 15; ++i) msg.push_back(static_cast<char>(i));
  const Hash128 fifteen = siphash_128(2, 4, k0, k1, msg);  // vectors_sip128[15]
  EXPECT_EQ(fifteen.low, 0x11a8b03399e99354ULL);
  EXPECT_EQ(fifteen.high, 0xd9c3cf970fec087eULL);
  const unsigned char eight[] = {0x3b, 0x62, 0xa9, 0xba, 0x62, 0x58, 0xf5, 0x61,
                                 0x0f, 0x83, 0xe2, 0x64, 0xf3, 0x14, 0x97, 0xb4};
  EXPECT_EQ(bytes(siphash_128(2, 4, k0, k1, msg.substr(0, 8))), std::string(reinterpret_cast<const char*>(eight), 16));

  // SipHash-1-3 against OpenSSL's SIPHASH MAC, over lengths around the block size.
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  ASSERT_NE(mac, nullptr);
  const std::uint64_t hash_key = 0xE207DE9EB6020399ULL;
  // The MAC takes its key as 16 bytes, first word first, each word little-endian. Bytes 0 to 7
  // stay zero to match the first argument 0 of siphash13_128, and hash_key fills the rest: key[8]
  // is 0x99 and key[15] is 0xE2.
  unsigned char key[16] = {};
  for (int i = 0; i < 8; ++i) key[8 + i] = static_cast<unsigned char>(hash_key >> (8 * i));
  std::string text = "/assets/framework-vendor-0123456789.js";
  // The bound is inclusive, so the 38-character text is tried at lengths 0 to 38, which covers
  // each tail length from 0 to 7 more than once.
  for (std::size_t len = 0; len <= text.size(); ++len) {
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    unsigned int size = 16, c = 1, d = 3;
    // The parameters hold pointers to size, c and d, so these variables must outlive the init
    // call. Size 16 asks for the 128-bit output, and the two round counts select SipHash-1-3.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_uint("size", &size), OSSL_PARAM_construct_uint("c-rounds", &c),
                           OSSL_PARAM_construct_uint("d-rounds", &d), OSSL_PARAM_construct_end()};
    ASSERT_EQ(EVP_MAC_init(ctx, key, sizeof key, params), 1);
    EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(text.data()), len);
    unsigned char out[16];
    std::size_t out_len = 0;
    EVP_MAC_final(ctx, out, &out_len, sizeof out);
    EVP_MAC_CTX_free(ctx);
    EXPECT_EQ(bytes(siphash13_128(0, hash_key, text.substr(0, len))), std::string(reinterpret_cast<const char*>(out), 16))
        << "length " << len;
  }
  EVP_MAC_free(mac);

  const Hash128 h = siphash13_128(0, 0xE207DE9EB6020399ULL, "/index.html");
  const PhfHashes p = phf_hashes(0xE207DE9EB6020399ULL, "/index.html");
  // g is the upper half of the low word, f1 its lower half and f2 the lower half of the high word;
  // the top 32 bits are not used. A low word of 0x11a8b03399e99354 would give g = 0x11a8b033 and
  // f1 = 0x99e99354.
  EXPECT_EQ(p.g, static_cast<std::uint32_t>(h.low >> 32));
  EXPECT_EQ(p.f1, static_cast<std::uint32_t>(h.low));
  EXPECT_EQ(p.f2, static_cast<std::uint32_t>(h.high));
}

// Goes through the table by key list, by single lookup and by iteration, and compares each with
// the fixture folder on disk.
TEST(PackedTable, FixtureReadsBackByteIdentical) {
  const auto files = files_under(kFixture);
  const auto& t = fixture();
  std::set<std::string> keys;
  for (const auto& k : t.keys()) keys.insert(k);
  std::set<std::string> expected;
  for (const auto& [k, _] : files) expected.insert(k);
  // Comparing whole sets catches a file that was not packed as well as a key without a file, and
  // leaves the order of keys() open.
  EXPECT_EQ(keys, expected);
  for (const auto& [key, path] : files) {
    ASSERT_TRUE(t.contains(key)) << key;
    EXPECT_EQ(t.get(key), read_bytes(path)) << key;
  }
  // The counter catches an iteration that stops early or visits nothing, which the comparisons
  // inside the callback could not notice. A key unknown to the folder makes files.at throw and
  // fails the test.
  std::size_t seen = 0;
  t.for_each([&](std::string_view key, const std::vector<std::uint8_t>& bytes) {
    ++seen;
    EXPECT_EQ(bytes, read_bytes(files.at(std::string(key)))) << key;
  });
  EXPECT_EQ(seen, files.size());
  EXPECT_EQ(t.get("/missing.js"), std::nullopt);
  // A perfect hash can send an unknown key to an occupied slot, so a lookup has to compare the
  // stored key too. The match is exact: a difference in case is a miss.
  EXPECT_FALSE(t.contains("/INDEX.html"));
  EXPECT_FALSE(t.contains(""));
}

TEST(PackedTable, SharedStreamsAndTheEmptyStream) {
  const auto& t = fixture();
  const auto one = t.stream("/games/one.png"), two = t.stream("/games/two.png");
  ASSERT_TRUE(one && two);
  // Compares addresses, not contents: two equal copies stored separately would fail here.
  EXPECT_EQ(one->data(), two->data());  // one stored stream for identical files
  EXPECT_EQ(one->size(), two->size());
  const auto a = t.stream("/media/songs/.gitkeep"), b = t.stream("/media/audio/.gitkeep");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->data(), b->data());
  ASSERT_EQ(a->size(), 1u);
  EXPECT_EQ((*a)[0], 0x3B);
  // The one stored byte must not leak out as content. An empty vector is also different from the
  // nullopt of a missing key, so an empty file still counts as present.
  EXPECT_EQ(t.get("/media/songs/.gitkeep"), std::vector<std::uint8_t>{});
  // Distinct contents get distinct streams.
  EXPECT_NE(t.stream("/assets/app.js")->data(), t.stream("/assets/chunk.js")->data());
}

TEST(PackedTable, PageHashesAreGlobalThenThePagesOwn) {
  const auto& t = fixture();
  const auto read = [](const char* rel) {
    std::ifstream in(kFixture / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  // Global: every .js file in key order.
  const std::vector<std::string> global = {sha256_source(read("assets/app.js")), sha256_source(read("assets/chunk.js"))};
  EXPECT_EQ(values(t.global_hashes()), global);

  // index.html: its two executable inline scripts, in document order (the
  // module script has a src, the JSON block is data).
  const std::string html = read("index.html");
  // Returns the text between the first `open` and the next `close`. The search is case-sensitive,
  // so "<script>" and "<SCRIPT>" pick two different blocks, and a tag with attributes does not
  // match either.
  auto inner = [&](std::string_view open, std::string_view close) {
    const auto s = html.find(open) + open.size();
    return html.substr(s, html.find(close, s) - s);
  };
  std::vector<std::string> index = global;
  index.push_back(sha256_source(inner("<script>", "</script>")));
  index.push_back(sha256_source(inner("<SCRIPT>", "</SCRIPT>")));
  EXPECT_EQ(values(t.page_hashes("/index.html")), index);

  std::vector<std::string> remote = global;
  // The hash covers each byte between the tags, so this literal must equal the page's inline
  // script exactly, spaces and semicolon included.
  remote.push_back(sha256_source("var remote = 1;"));
  EXPECT_EQ(values(t.page_hashes("/remote/index.html")), remote);
  EXPECT_EQ(values(t.page_hashes("/splashscreen.html")), global);  // a page without scripts
  EXPECT_EQ(values(t.page_hashes("/not-a-page.html")), global);    // absent from the page map
  for (const auto& h : t.page_hashes("/index.html")) {
    EXPECT_EQ(h.kind, HashSource::Kind::script);
    // 8 characters for the opening quote and "sha256-", 44 of base64 and the closing quote make
    // 53.
    EXPECT_EQ(h.value.size(), 53u);
  }
}

TEST(PackedTable, RequestResolution) {
  const auto& t = fixture();
  // A path that matches no key ends at "/index.html" instead of an error. Percent escapes are
  // decoded before the lookup: "a%20b%25.txt" becomes "a b%.txt", and "%2e%2e" becomes "..", which
  // is looked up as an ordinary name and found nowhere. A malformed escape falls back as well.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/", "/index.html"},             // a folder name is no file
      {"/splashscreen", "/splashscreen.html"}, // ".html" appended
      {"/remote", "/remote/index.html"},       // "/index.html" appended
      {"/remote/", "/remote/index.html"},
      {"/Index.html", "/index.html"},          // case differs: falls back
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/a%20b%25.txt", "/assets/a b%.txt"},
      {"/assets\\app.js", "/assets/app.js"},   // backslash separates names
      {"//assets//app.js", "/assets/app.js"},
      {"/assets/./app.js", "/index.html"},     // "." stays a literal name
      {"/assets/../index.html", "/index.html"},
      {"/remote/../assets/app.js", "/index.html"},
      {"/%2e%2e/etc/passwd", "/index.html"},
      {"/assets/app.js?v=1#x", "/assets/app.js"},
      {"/media/songs/.gitkeep", "/media/songs/.gitkeep"},
      {"/bad%zzescape", "/index.html"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(t.resolve(path), key) << "path: " << path;
}

TEST(EmbeddedTable, HoldsTheBuiltWebUi) {
  const auto& t = embedded_assets();
  ASSERT_TRUE(t.contains("/index.html"));
  const auto index = t.get("/index.html");
  ASSERT_TRUE(index);
  const std::string html(index->begin(), index->end());
  EXPECT_NE(html.find("<title>KIVODEX</title>"), std::string::npos);

  // Every file of the folder the build packed is present and identical.
  const fs::path dist = KIVO_EMBEDDED_DIST;
  const auto files = files_under(dist);
  // Equal counts, together with the lookup of each file below, rule out extra keys in the table.
  EXPECT_EQ(t.keys().size(), files.size());
  // stream() and global_hashes() are called through the concrete type. The reference cast throws
  // std::bad_cast, and so fails the test, if the embedded table is of another type.
  const auto& packed = dynamic_cast<const PackedAssetTable&>(t);
  std::map<std::vector<std::uint8_t>, const unsigned char*> stream_of_content;
  for (const auto& [key, path] : files) {
    const auto bytes = read_bytes(path);
    EXPECT_EQ(t.get(key), bytes) << key;
    const auto stream = packed.stream(key);
    ASSERT_TRUE(stream) << key;
    // Identical files share one stream; an empty file is the one-byte stream.
    const auto [it, fresh] = stream_of_content.emplace(bytes, stream->data());
    // emplace leaves an existing entry alone, so for repeated content this is the address seen
    // with the first such file. For new content the address is compared with itself.
    EXPECT_EQ(it->second, stream->data()) << key;
    if (bytes.empty()) {
      EXPECT_EQ(std::vector<unsigned char>(stream->begin(), stream->end()), std::vector<unsigned char>{0x3B}) << key;
    }
  }
  // Skipping returns from the test here: the comparison with the packed folder has already run,
  // and only the checks on particular pages are left out.
  if (dist.filename() == "minimal-dist") GTEST_SKIP() << "built without the web UI";
  EXPECT_TRUE(t.contains("/splashscreen.html"));
  EXPECT_TRUE(t.contains("/icon.png"));
  // The phone page, with its script and style beside it: the remote server hands out only /remote/.
  ASSERT_TRUE(t.contains("/remote/index.html"));
  const auto phone = t.get("/remote/index.html");
  const std::string phone_html(phone->begin(), phone->end());
  EXPECT_NE(phone_html.find("<title>Kivo Remote</title>"), std::string::npos);
  // Every file the page names ("../remote/assets/…" from /remote/) is in the table, under /remote/.
  int named = 0;
  for (const std::string attr : {"src=\"../remote/", "href=\"../remote/"}) {
    // The search resumes one character after the last match, so each occurrence of the attribute
    // is visited once and the loop ends at npos.
    for (auto at = phone_html.find(attr); at != std::string::npos; at = phone_html.find(attr, at + 1)) {
      const auto start = at + attr.size();
      // For src="../remote/assets/x.js" the text from `start` to the closing quote is
      // "assets/x.js", which gives the key "/remote/assets/x.js".
      const std::string key = "/remote/" + phone_html.substr(start, phone_html.find('"', start) - start);
      EXPECT_TRUE(t.contains(key)) << key;
      ++named;
    }
  }
  // Without this count the loop would also pass on a page in which it found no reference.
  EXPECT_GE(named, 2) << "the page's script and style sheet";
  // The entry page has its two inline scripts on top of the global hashes.
  EXPECT_EQ(t.page_hashes("/index.html").size(), packed.global_hashes().size() + 2);
  EXPECT_EQ(t.page_hashes("/splashscreen.html").size(), packed.global_hashes().size());
}

// The one table of content types: the embedded pages, local files of both
// window hosts and the phone's media and page files all answer by it.
TEST(MimeType, ByExtension) {
  // Extensions match in any case, and only the last name in the path counts: the dot in
  // "/dir.d/noext" belongs to a folder. Unlisted extensions, names without one and dot files such
  // as ".gitkeep" get the general binary type.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/u/Kivo/Library/Media/videos/Clip.MOV", "video/quicktime"},
      {"/home/u/Music/hymn.m4a", "audio/mp4"},
      {"/home/u/Videos/loop.WEBM", "video/webm"},
      {"/remote/app.js", "text/javascript; charset=utf-8"},
      {"photo.webp", "image/webp"},
      {"/remote/sub.dir/README.MD", "application/octet-stream"},
      {"range.txt", "text/plain; charset=utf-8"},
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-x.js", "text/javascript; charset=utf-8"},
      {"/assets/index-x.css", "text/css; charset=utf-8"},
      {"/icon.png", "image/png"},
      {"/a/B.JPG", "image/jpeg"},
      {"/f.woff2", "font/woff2"},
      {"/s/dog.mp3", "audio/mpeg"},
      {"/v.webm", "video/webm"},
      {"/m.wasm", "application/wasm"},
      {"/media/songs/.gitkeep", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(mime_type(key), type) << key;
}
