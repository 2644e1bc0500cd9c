// The core reads file paths out of page media locations by the pages' own table of cases
// (ui/src/content/mediaLocation.test.ts runs the same rows).
#include "bridge/media_location.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

TEST(MediaLocation, NamesTheSameFileAsThePages) {
  std::ifstream in(KIVO_SOURCE_DIR "/tests/bridge/fixtures/media_locations.json", std::ios::binary);
  ASSERT_TRUE(in) << "fixture missing";
  std::stringstream text;
  text << in.rdbuf();
  const auto rows = nlohmann::json::parse(text.str());
  ASSERT_GT(rows.size(), 10u);
  for (const auto& row : rows) {
    EXPECT_EQ(kivo::bridge::media_file_path(row.at("location").get<std::string>()), row.at("path").get<std::string>())
        << row.at("case").get<std::string>();
  }
}

}  // namespace
