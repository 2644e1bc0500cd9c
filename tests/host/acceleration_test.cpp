// Accelerated compositing follows the setting, and on "auto" the renderer the display has.
#include <gtest/gtest.h>

#include "host/acceleration.hpp"

using namespace kivo::host;

TEST(Acceleration, AutomaticIsOffOnSoftwareRenderersAndWithoutGl) {
  struct Case {
    const char* setting;
    // Empty when there is no renderer name to judge by; on "auto" that counts as off.
    std::optional<std::string> renderer;
    bool on;
  };
  // The AMD row names LLVM yet expects on, so matching "LLVM" alone would wrongly turn real
  // hardware off. The last two rows set the choice against what "auto" gives for the same
  // renderer.
  const Case cases[] = {
      {"auto", "llvmpipe (LLVM 15.0.6, 256 bits)", false},
      {"auto", "softpipe", false},
      {"auto", "Software Rasterizer", false},
      {"auto", "Google SwiftShader", false},
      {"auto", std::nullopt, false},
      {"auto", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true},
      {"auto", "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", true},
      {"always", "llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"never", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
  };
  for (const auto& c : cases) {
    auto setting = parse_acceleration(c.setting);
    // Stops here on a failed parse, since the next lines dereference the result.
    ASSERT_TRUE(setting) << c.setting;
    EXPECT_EQ(use_acceleration(*setting, c.renderer), c.on) << c.setting << " " << c.renderer.value_or("(none)");
    EXPECT_EQ(acceleration_name(*setting), c.setting);
  }
  // Unknown or empty words yield no value instead of falling back to "auto".
  EXPECT_FALSE(parse_acceleration("on"));
  EXPECT_FALSE(parse_acceleration(""));
}
