/*
 * Assembles the application's start-up context from constants, the asset table and the policy
 * origins. build_context drives it: it fills the sections in turn, and the version and URL parsers
 * above it turn fixed texts into fields. A text that does not parse makes the whole build fail
 * with the parser's message. The finished context points to the asset table and the capability
 * without owning them, so the asset table must outlive it.
 */
#include "context/context.hpp"

#include <charconv>

namespace kivo::context {

namespace {

constexpr std::uint8_t kIconRgba[] = {
#include "context/default_icon.inc"
};
// The icon is 32 by 32 pixels of four bytes, 4096 in all; an include file of another size stops
// the compilation here, before default_window_icon can pair it with wrong dimensions.
static_assert(sizeof kIconRgba == 32 * 32 * 4);

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Takes "0" but refuses "01", since a version number has no leading zeros. The whole text is
// passed along only for the error message.
Result<std::uint64_t> number(std::string_view part, std::string_view text) {
  if (!all_digits(part) || (part.size() > 1 && part.front() == '0'))
    return fail("invalid version \"" + std::string(text) + "\": \"" + std::string(part) + "\" is not a number");
  std::uint64_t v = 0;
  const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  // The part is known to be all digits by now, so what can still fail is a value too large for 64
  // bits.
  if (ec != std::errc{} || ptr != part.data() + part.size())
    return fail("invalid version \"" + std::string(text) + "\": \"" + std::string(part) + "\" is out of range");
  return v;
}

// Checks dot-separated identifiers such as "rc.1": each must be non-empty and made of letters,
// digits or hyphens.
bool valid_identifiers(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  // The bound includes the end of the text so that a trailing dot is caught: "a." leaves start at
  // 2, equal to the size, and the empty last piece is refused.
  while (start <= s.size()) {
    std::size_t end = s.find('.', start);
    if (end == std::string_view::npos) end = s.size();
    if (end == start) return false;
    for (char c : s.substr(start, end - start))
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

const std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQUE1OUQ4MjNBNUU3RDRDOApSV1RJMU9lbEk5aFpxdStjbnVtcUlPU2d1VH"
    "h3ZUtuZVp5K1VYZVYvSEJhU2IxOXRzOHBFTyt3ZAo=";

// The build part is cut off before the pre-release part because it may contain hyphens itself.
// "1.2.3-rc.1+b-7" gives build "b-7", then pre-release "rc.1", then the core "1.2.3"; looking for
// the hyphen first would go wrong on "1.2.3+b-7".
Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (!valid_identifiers(v.build)) return fail("invalid version \"" + std::string(text) + "\": bad build metadata");
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (!valid_identifiers(v.pre_release))
      return fail("invalid version \"" + std::string(text) + "\": bad pre-release part");
  }
  const auto d1 = core.find('.');
  // Exactly two dots are required. Without a first dot, d1 already holds npos and is passed on, so
  // one test of d2 covers both missing dots.
  const auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos || core.find('.', d2 + 1) != std::string_view::npos)
    return fail("invalid version \"" + std::string(text) + "\": expected MAJOR.MINOR.PATCH");
  auto major = number(core.substr(0, d1), text);
  if (!major) return std::unexpected(major.error());
  auto minor = number(core.substr(d1 + 1, d2 - d1 - 1), text);
  if (!minor) return std::unexpected(minor.error());
  auto patch = number(core.substr(d2 + 1), text);
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

Result<Url> parse_url(std::string_view text) {
  Url url;
  const auto sep = text.find("://");
  if (sep == std::string_view::npos) return fail("invalid URL \"" + std::string(text) + "\": no scheme");
  url.scheme = std::string(text.substr(0, sep));
  if (url.scheme != "http" && url.scheme != "https")
    return fail("invalid URL \"" + std::string(text) + "\": unsupported scheme");
  std::string_view rest = text.substr(sep + 3);
  const auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    std::uint32_t p = 0;
    const auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    // The number must fill the whole port text and lie between 1 and 65535, which makes the
    // narrowing cast below lossless. A colon with nothing after it is refused as well.
    if (port.empty() || ec != std::errc{} || ptr != port.data() + port.size() || p == 0 || p > 65535)
      return fail("invalid URL \"" + std::string(text) + "\": bad port");
    url.port = static_cast<std::uint16_t>(p);
    authority = authority.substr(0, colon);
  }
  // Tested after the port is removed, so that ":80" counts as having no host.
  if (authority.empty()) return fail("invalid URL \"" + std::string(text) + "\": no host");
  url.host = std::string(authority);
  return url;
}

// Writes the parts back in the order parse_semver expects, pre-release before build, so the text
// parses to the same version again.
std::string PackageInfo::version_text() const {
  std::string s = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                  std::to_string(version.patch);
  if (!version.pre_release.empty()) s += "-" + version.pre_release;
  if (!version.build.empty()) s += "+" + version.build;
  return s;
}

// The pointer leads into the windows vector and holds only while that vector is unchanged; an
// unknown label gives null.
const WindowConfig* AppContext::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

std::vector<WindowConfig> start_windows() {
  WindowConfig splash;
  splash.label = std::string(kSplashLabel);
  splash.url = "splashscreen.html";
  splash.width = 300;
  splash.height = 300;
  splash.center = true;
  splash.transparent = true;
  splash.decorations = false;
  splash.always_on_top = true;
  splash.visible = true;

  WindowConfig console;
  console.label = std::string(kMainLabel);
  console.url = "index.html";
  console.title = "KIVODEX";
  console.width = 1024;
  console.height = 768;
  console.maximized = true;
  // Created hidden, unlike the splash, so the console needs a later show before anyone sees it.
  console.visible = false;
  console.background = Rgba{30, 30, 30, 255};
  return {splash, console};
}

Icon default_window_icon() { return {32, 32, std::vector<std::uint8_t>(std::begin(kIconRgba), std::end(kIconRgba))}; }

Result<AppContext> build_context(const AssetTable& assets, const CspOrigins& origins) {
  AppContext ctx;
  // 1. Identity.
  ctx.identity = {std::string(kProductName), std::string(kVersion), std::string(kIdentifier), std::nullopt};
  // 2. Windows, splash first.
  ctx.windows = start_windows();
  // 3. Security settings.
  ctx.security.origins = origins;
  // Reads the origins stored one line earlier, so that assignment has to come first.
  ctx.security.csp = content_security_policy(ctx.security.origins);
  // 4. Build settings.
  auto dev_url = parse_url("http://localhost:7001/");
  if (!dev_url) return fail("the development-server address does not parse: " + dev_url.error());
  ctx.build.dev_url = *dev_url;
  ctx.build.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};
  // 5. Plugin settings: the updater section only.
  ctx.updater = {{std::string(kUpdateFeedUrl)}, std::string(kUpdaterPubkey)};
  // Built from ctx.updater rather than from the constants, so both forms hold the same values;
  // ctx.updater must be filled before this.
  ctx.plugin_settings = {{"updater", {{"endpoints", ctx.updater.endpoints}, {"pubkey", ctx.updater.pubkey}}}};
  // 6. Package information.
  auto version = parse_semver(kVersion);
  if (!version) return fail("the version does not parse: " + version.error());
  ctx.package = {std::string(kProductName), *version};
  // 7. Permissions.
  ctx.capability = &app_capability();
  // 8. Icon and assets.
  ctx.default_icon = default_window_icon();
  // Only the address is kept, so a temporary table must not be passed in.
  ctx.assets = &assets;
  return ctx;
}

}  // namespace kivo::context
