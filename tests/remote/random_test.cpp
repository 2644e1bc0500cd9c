// The kernel-sourced names every module uses: UUIDs and hex keys keep their
// form and do not repeat.
#include <gtest/gtest.h>

#include <set>

#include "platform/random.hpp"
#include "remote/random.hpp"

using namespace kivo;

// Both generators are tested in turn, remote's on even rounds and platform's on odd ones, and
// share one set, so a repeat between the two would show as well.
TEST(SecureNames, UuidsAreVersionFourInCanonicalForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string u = i % 2 ? platform::uuid_v4() : remote::uuid_v4();
    ASSERT_EQ(u.size(), 36u) << u;
    for (std::size_t k = 0; k < u.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) EXPECT_EQ(u[k], '-') << u;
      else EXPECT_NE(std::string("0123456789abcdef").find(u[k]), std::string::npos) << u;
    }
    EXPECT_EQ(u[14], '4') << u;
    // The top two bits of this digit are the variant, binary 10, which leaves 8, 9, a and b.
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(SecureNames, HexKeysHaveTwoLowerCaseDigitsPerByte) {
  // Zero bytes must give an empty string, and 32 bytes give 64 digits.
  for (std::size_t bytes : {0u, 1u, 32u}) {
    std::string h = platform::random_hex(bytes);
    EXPECT_EQ(h.size(), 2 * bytes);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos) << h;
  }
  EXPECT_NE(platform::random_hex(32), platform::random_hex(32));
}
