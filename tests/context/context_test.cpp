// The application context record.
#include <gtest/gtest.h>

#include <fstream>

#include "context/context.hpp"

using namespace kivo::context;

// Pins the values build_context puts into the record, so a deliberate change to the version, a
// window or a setting has to be made here as well.
TEST(Context, IdentityWindowsAndSettings) {
  auto ctx = build_context(embedded_assets());
  // Stops the test on failure, because the lines below dereference the result.
  ASSERT_TRUE(ctx) << ctx.error();
  EXPECT_EQ(ctx->identity.product_name, "Kivodex");
  EXPECT_EQ(ctx->identity.version, "1.2.2");
  EXPECT_EQ(ctx->identity.identifier, "com.kivo.kivodex");
  EXPECT_EQ(ctx->package.name, "Kivodex");
  // The two empty strings are the pre-release and build parts, so a version with either suffix
  // would not compare equal.
  EXPECT_EQ(ctx->package.version, (SemVer{1, 2, 2, "", ""}));
  EXPECT_EQ(ctx->package.version_text(), "1.2.2");

  // The count is asserted before the list is indexed. The order matters too: the splash screen
  // comes first and the main window second.
  ASSERT_EQ(ctx->windows.size(), 2u);
  const auto& splash = ctx->windows[0];
  EXPECT_EQ(splash.label, "splashscreen");
  EXPECT_EQ(splash.url, "splashscreen.html");
  EXPECT_FALSE(splash.title);
  EXPECT_EQ(splash.width, 300);
  EXPECT_EQ(splash.height, 300);
  EXPECT_TRUE(splash.center && splash.transparent && splash.always_on_top && splash.visible);
  // The flags are joined with "or", so expecting false requires each one of them to be off.
  EXPECT_FALSE(splash.decorations || splash.maximized || splash.skip_taskbar);
  EXPECT_FALSE(splash.background);
  const auto& main = ctx->windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "KIVODEX");
  EXPECT_EQ(main.width, 1024);
  EXPECT_EQ(main.height, 768);
  EXPECT_TRUE(main.maximized && main.decorations && main.resizable && main.focus);
  EXPECT_FALSE(main.visible || main.center || main.transparent || main.always_on_top || main.fullscreen);
  ASSERT_TRUE(main.background);
  EXPECT_EQ(main.background->r, 30);
  EXPECT_EQ(main.background->g, 30);
  EXPECT_EQ(main.background->b, 30);
  EXPECT_EQ(main.background->a, 255);
  // The lookup answers with a pointer into the record's own window list, not to a copy, and with a
  // null pointer for a label that is not in the list.
  EXPECT_EQ(ctx->window("main"), &ctx->windows[1]);
  EXPECT_EQ(ctx->window("projection-main"), nullptr);

  EXPECT_EQ(ctx->security.csp, content_security_policy());
  EXPECT_FALSE(ctx->security.dev_csp);
  EXPECT_FALSE(ctx->security.freeze_prototype);
  EXPECT_FALSE(ctx->security.inject_global_host_object);
  EXPECT_EQ(ctx->build.dev_url.host, "localhost");
  EXPECT_EQ(ctx->build.dev_url.port, 7001);
  EXPECT_EQ(ctx->build.dev_url.path, "/");
  EXPECT_EQ(ctx->build.frontend_dist, "../dist");
  EXPECT_TRUE(ctx->build.before_commands.empty());
  EXPECT_EQ(ctx->build.bundle_icons.size(), 5u);

  // at() throws when the entry is missing, which fails the test. The size check that follows rules
  // out settings for any other plugin.
  const auto& updater = ctx->plugin_settings.at("updater");
  EXPECT_EQ(ctx->plugin_settings.size(), 1u);
  EXPECT_EQ(updater.at("endpoints"), kivo::json::array({"https://cdn.kivodex.app/updates/latest.json"}));
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);

  // Addresses are compared: the record points at the shared asset table and capability instead of
  // holding copies.
  EXPECT_EQ(ctx->assets, &embedded_assets());
  EXPECT_EQ(ctx->capability, &app_capability());
  EXPECT_TRUE(ctx->plugin_page_scripts.empty());
  EXPECT_EQ(ctx->default_icon.width, 32u);
  EXPECT_EQ(ctx->default_icon.height, 32u);
  // 32 x 32 pixels at 4 bytes each are 4096 bytes.
  EXPECT_EQ(ctx->default_icon.rgba.size(), 4096u);
}

TEST(Context, SemverAndUrlParsing) {
  // Three numbers are required, without leading zeros. A suffix may not be empty, nor may a
  // dot-separated part of it, as in "a..b". The last case exceeds the 64-bit maximum of
  // 18446744073709551615 and must be refused, not wrapped.
  const std::vector<std::pair<std::string, bool>> versions = {
      {"1.2.2", true}, {"0.0.0", true}, {"10.20.30-rc.1+build.5", true}, {"1.2", false}, {"1.2.3.4", false},
      {"01.2.3", false}, {"1.2.x", false}, {"", false}, {"1.2.3-", false}, {"1.2.3+a..b", false},
      {"99999999999999999999.0.0", false},
  };
  for (const auto& [text, ok] : versions) EXPECT_EQ(parse_semver(text).has_value(), ok) << text;
  const auto v = parse_semver("10.20.30-rc.1+build.5");
  // The "-" and "+" only separate the parts and are not kept in the fields.
  EXPECT_EQ(*v, (SemVer{10, 20, 30, "rc.1", "build.5"}));

  // Only http and https are accepted, and a host is required. Port and path may be left out, but a
  // colon must be followed by a port from 1 to 65535, so 0, 70000 and an empty port fail.
  const std::vector<std::pair<std::string, bool>> urls = {
      {"http://localhost:7001/", true}, {"https://x.org", true}, {"localhost:7001", false},
      {"ftp://x.org/", false},          {"http://:80/", false},   {"http://x:0/", false},
      {"http://x:70000/", false},       {"http://x:/", false},
  };
  for (const auto& [text, ok] : urls) EXPECT_EQ(parse_url(text).has_value(), ok) << text;
}

TEST(Context, DefaultIconMatchesThePagesIcon) {
  // icon.png and the RGBA bytes come from one drawing (tools/packer/make_icon.mjs);
  // the PNG's IHDR says 32 x 32 RGBA.
  std::ifstream in(std::string(KIVO_SOURCE_DIR) + "/ui/public/icon.png", std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The 8-byte signature and the 25-byte IHDR chunk take 33 bytes, so the fixed offsets below stay
  // in range. A file that could not be opened leaves an empty string and stops here.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // PNG stores its integers big-endian. The casts are needed where char is signed: a byte of 0x80
  // or more would otherwise extend its sign over the higher bits.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 32u);
  EXPECT_EQ(be32(20), 32u);
  EXPECT_EQ(png[25], 6);  // colour type RGBA
  const Icon icon = default_window_icon();
  EXPECT_EQ(icon.rgba[3], 0);                              // transparent corner
  // Row 16, column 16 is pixel 528; four bytes per pixel plus 3 for alpha gives index 2115.
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);       // opaque middle
}
