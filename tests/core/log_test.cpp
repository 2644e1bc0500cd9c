// The log file: lines reach it, and it is kept to its size by rotation.
#include <gtest/gtest.h>

#include <fstream>

#include "core/log.hpp"
#include "support/test_app.hpp"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text, so the searches below fail instead of
// throwing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LogFile, KeepsLinesAndRotatesBySize) {
  test::TempDir dir;
  fs::path file = log::file_in(dir.path());
  EXPECT_EQ(file, dir.path() / "logs" / "kivodex.log");
  log::set_file(file, log::Rotation{2000, 2});
  log::warn("test", "[Test] first line");
  EXPECT_NE(read_file(file).find("WARN  test: [Test] first line"), std::string::npos);
  // Each line is over 50 bytes, so 200 of them exceed 10000 and fill the 2000-byte file several
  // times. That forces rotation past the two old files kept, .1 and .2, and no .3 may appear.
  for (int i = 0; i < 200; ++i) log::debug("test", "[Test] line {} {}", i, std::string(40, 'x'));
  log::close_file();
  EXPECT_LE(fs::file_size(file), 2000u);
  EXPECT_LE(fs::file_size(fs::path(file.string() + ".1")), 2000u);
  EXPECT_TRUE(fs::exists(file.string() + ".2"));
  EXPECT_FALSE(fs::exists(file.string() + ".3"));
  EXPECT_NE(read_file(file).find("[Test] line 199 "), std::string::npos);
}

}  // namespace
