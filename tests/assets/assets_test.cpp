/*
 * Exercises the asset helpers on real files in temporary folders: version files, the CDN address,
 * file digests, and unpacking and installing ZIP packs. Archives are built with libzip, so their
 * entry names and sizes can be hostile or oversized on purpose. Unpacking is tested alone first,
 * for names and limits, and then as part of an install, where a failure must leave the target
 * folder untouched. Each test that needs files makes its own temporary folder.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>

#include "assets/assets.hpp"
#include "support/test_app.hpp"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the caller reads it.
  std::ofstream(p, std::ios::binary) << s;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Builds a ZIP whose entry names are taken literally (no normalisation).
void make_zip(const fs::path& p, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // A fatal assertion returns from this helper only; the calling test runs on.
  ASSERT_NE(z, nullptr);
  for (auto& [name, content] : entries) {
    // A trailing slash marks a folder entry, which has no content to add.
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(z, name.c_str(), ZIP_FL_ENC_RAW);
      continue;
    }
    // libzip reads the buffer only in zip_close, after this loop has moved on, so each entry needs
    // its own heap copy. The last argument of zip_source_buffer hands that copy to libzip to free.
    // The extra byte keeps malloc from being asked for zero bytes when the content is empty.
    auto* copy = static_cast<char*>(std::malloc(content.size() + 1));
    std::memcpy(copy, content.data(), content.size());
    zip_source_t* src = zip_source_buffer(z, copy, content.size(), 1);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE), 0) << name;
  }
  // The archive reaches the disk only here; before this call there is nothing to unpack.
  ASSERT_EQ(zip_close(z), 0);
}

}  // namespace

TEST(AssetVersionFile, ReadsOnlyPlainUnsignedNumbers) {
  test::TempDir dir;
  // One leading plus and surrounding whitespace are accepted. 4294967295 is the largest 32-bit
  // value; one more gives no version instead of wrapping to 0.
  struct Case {
    const char* content;
    std::optional<std::uint32_t> expect;
  } cases[] = {
      {"7\n", 7u}, {"+7", 7u}, {"  42  ", 42u}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
      {"-7", std::nullopt}, {"7.0", std::nullopt}, {"", std::nullopt}, {"++7", std::nullopt}, {"7 8", std::nullopt},
  };
  for (auto& c : cases) {
    write_file(dir / "v.txt", c.content);
    EXPECT_EQ(assets::read_asset_version(dir.path(), "v.txt"), c.expect) << '"' << c.content << '"';
  }
  // A missing file and unreadable content give the same answer: no version.
  EXPECT_EQ(assets::read_asset_version(dir.path(), "missing.txt"), std::nullopt);
  assets::write_asset_version(dir.path(), "w.txt", 12345);
  EXPECT_EQ(read_file(dir / "w.txt"), "12345");
  EXPECT_EQ(assets::read_asset_version(dir.path(), "w.txt"), 12345u);
}

TEST(AssetCdnBaseUrl, TrimsTrailingSlashesAndFallsBack) {
  setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:9/cdn//", 1);
  EXPECT_EQ(assets::asset_cdn_base_url(), "http://127.0.0.1:9/cdn");
  // Set but empty differs from unset: the empty value is returned as it is, and only an unset
  // variable gives the default.
  setenv("VITE_ASSET_CDN_URL", "", 1);
  EXPECT_EQ(assets::asset_cdn_base_url(), "");
  unsetenv("VITE_ASSET_CDN_URL");
  EXPECT_EQ(assets::asset_cdn_base_url(), assets::kDefaultAssetCdnUrl);
}

TEST(FileSha256, DigestsAndErrors) {
  test::TempDir dir;
  write_file(dir / "empty", "");
  write_file(dir / "abc", "abc");
  // An empty file has a digest of its own and is not an error.
  EXPECT_EQ(*assets::file_sha256_hex(dir / "empty"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*assets::file_sha256_hex(dir / "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  auto missing = assets::file_sha256_hex(dir / "nope");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
}

TEST(ExtractZip, SkipsUnsafeNamesAndWritesTheRest) {
  test::TempDir dir;
  fs::path zipfile = dir / "pack.zip";
  // The first four names are skipped: "a/../../up.json" enters a, returns to the target and then
  // climbs above it. "x/../inside.json" only returns to the target, so it is kept as inside.json.
  make_zip(zipfile, {{"../evil.json", "x"},
                     {"/abs.json", "x"},
                     {"C:\\x.json", "x"},
                     {"a/../../up.json", "x"},
                     {"x/y.json", "{\"ok\":1}"},
                     {"./x/./z.json", "z"},
                     {"x/../inside.json", "in"},
                     {"empty/", ""}});
  fs::path dest = dir / "out";
  auto r = assets::extract_zip(zipfile, dest);
  // Skipped entries do not make the call fail.
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(dest / "x" / "y.json"), "{\"ok\":1}");
  EXPECT_EQ(read_file(dest / "x" / "z.json"), "z");
  EXPECT_EQ(read_file(dest / "inside.json"), "in");
  EXPECT_TRUE(fs::is_directory(dest / "empty"));
  EXPECT_FALSE(fs::exists(dir / "evil.json"));
  EXPECT_FALSE(fs::exists(dir / "up.json"));
  EXPECT_FALSE(fs::exists("/abs.json"));
  // y.json, z.json and inside.json make three, so the drive-letter entry was not written under
  // some other name either.
  std::size_t files = 0;
  for (auto& e : fs::recursive_directory_iterator(dest)) files += e.is_regular_file();
  EXPECT_EQ(files, 3u);
}

TEST(ExtractZip, LimitsAndBrokenArchives) {
  test::TempDir dir;
  // 5000 repeated letters deflate to far fewer than 1000 bytes, so the refusal shows that the
  // limit counts unpacked bytes, not the archive's size.
  make_zip(dir / "big.zip", {{"a.json", std::string(5000, 'a')}, {"b.json", "b"}});
  assets::ZipLimits small;
  small.max_total_bytes = 1000;
  EXPECT_FALSE(assets::extract_zip(dir / "big.zip", dir / "o1", small));
  assets::ZipLimits few;
  few.max_entries = 1;
  EXPECT_FALSE(assets::extract_zip(dir / "big.zip", dir / "o2", few));
  write_file(dir / "junk.zip", "this is not a zip archive");
  EXPECT_FALSE(assets::extract_zip(dir / "junk.zip", dir / "o3"));
  EXPECT_FALSE(assets::extract_zip(dir / "missing.zip", dir / "o4"));
}

// A pack goes into its folder only whole: a bad entry leaves the folder as it
// was, names the entry, and leaves no staging folder behind.
TEST(InstallZip, StagesThenMovesIntoPlace) {
  test::TempDir dir;
  fs::path dest = dir / "bibles";
  fs::create_directories(dest);
  write_file(dest / "NIV.json", "old niv");
  write_file(dest / "MINE.json", "downloaded before");
  // NIV.json comes first and fits within 1000 bytes; HUGE.json then breaks the limit. The old
  // NIV.json must survive although its replacement could already have been unpacked.
  make_zip(dir / "bad.zip", {{"NIV.json", "new niv"}, {"HUGE.json", std::string(5000, 'h')}});
  assets::ZipLimits small;
  small.max_total_bytes = 1000;
  auto bad = assets::install_zip(dir / "bad.zip", dest, small);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("HUGE.json"), std::string::npos) << bad.error();
  EXPECT_EQ(read_file(dest / "NIV.json"), "old niv");
  EXPECT_FALSE(fs::exists(dest / "HUGE.json"));
  std::size_t beside = 0;
  for (auto& e : fs::directory_iterator(dir.path())) beside += e.is_directory();
  EXPECT_EQ(beside, 1u);  // only the Bible folder itself

  // Installing merges: files of the same name are replaced, subfolders are created, and MINE.json,
  // which is not in the pack, stays.
  make_zip(dir / "good.zip", {{"NIV.json", "new niv"}, {"sub/ESV.json", "esv"}});
  ASSERT_TRUE(assets::install_zip(dir / "good.zip", dest));
  EXPECT_EQ(read_file(dest / "NIV.json"), "new niv");
  EXPECT_EQ(read_file(dest / "sub" / "ESV.json"), "esv");
  EXPECT_EQ(read_file(dest / "MINE.json"), "downloaded before");

  // A leftover staging folder sits beside the target and carries its name, here ".bibles.staging-"
  // and a suffix. It is removed with its contents.
  fs::create_directories(dir / ".bibles.staging-AbC123" / "x");
  assets::remove_stale_staging(dest);
  EXPECT_FALSE(fs::exists(dir / ".bibles.staging-AbC123"));
}
