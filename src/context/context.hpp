#pragma once
// The application context: the fixed description the window host is built
// from. Assembled once by build_context before the host starts; immutable
// afterwards.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/acl.hpp"
#include "context/assets.hpp"
#include "context/csp.hpp"
#include "core/result.hpp"
#include "core/version.hpp"
#include "core/window_host.hpp"

namespace kivo::context {

inline constexpr std::string_view kProductName = "Kivodex";
inline constexpr std::string_view kVersion = kivo::kAppVersion;
inline constexpr std::string_view kIdentifier = "com.kivo.kivodex";
inline constexpr std::string_view kSplashLabel = "splashscreen";
inline constexpr std::string_view kMainLabel = "main";

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;  // after "-", empty when none
  std::string build;        // after "+", empty when none
  bool operator==(const SemVer&) const = default;
};
// "MAJOR.MINOR.PATCH[-pre][+build]" with numbers free of leading zeros.
Result<SemVer> parse_semver(std::string_view text);

struct Url {
  std::string scheme, host;
  std::optional<std::uint16_t> port;
  std::string path;
};
// Absolute http(s) URLs only ("http://localhost:7001/").
Result<Url> parse_url(std::string_view text);

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;  // not set
};

// Security switches and the policy texts (the local-file scope itself is an
// AssetScope built from the run's folders; see scope.hpp).
struct SecuritySettings {
  CspOrigins origins;
  std::string csp;                    // sent with every application page
  std::optional<std::string> dev_csp; // none: the same policy in every build
  // Served pages get a fresh script and style nonce in their placeholders;
  // the script nonce and the page hashes join script-src, style-src stays as
  // it is (see page_security_policy).
  bool fill_page_nonces = true;
  bool freeze_prototype = false;
  bool inject_global_host_object = false;  // pages use window.__kivoHost through the bridge
  bool isolation_page = false;
};

struct BuildSettings {
  Url dev_url;                         // development runs only
  std::string frontend_dist = "../dist";
  std::vector<std::string> before_commands;  // none
  std::vector<std::string> bundle_icons;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string version_text() const;
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

// Update feed and signature key of the updater: the one plugin section.
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;  // splash first, then the console
  SecuritySettings security;
  BuildSettings build;
  UpdaterSettings updater;
  json plugin_settings;               // {"updater": {"endpoints": [...], "pubkey": "..."}}
  const AssetTable* assets = nullptr;
  Icon default_icon;
  PackageInfo package;
  const Capability* capability = nullptr;
  std::vector<std::string> plugin_page_scripts;  // none

  const WindowConfig* window(std::string_view label) const;
};

// The update feed's host and the updater's key: settings of ours.
inline constexpr std::string_view kUpdateFeedUrl = "https://cdn.kivodex.app/updates/latest.json";
extern const std::string_view kUpdaterPubkey;

// The two start windows, as the host creates them.
std::vector<WindowConfig> start_windows();

// The 32 x 32 RGBA default window icon (the same picture as the pages' icon.png).
Icon default_window_icon();

// Assembles the context around `assets` (which must outlive it); the page
// policy admits `origins`. Fails only when one of its constants does not parse.
Result<AppContext> build_context(const AssetTable& assets, const CspOrigins& origins = {});

}  // namespace kivo::context
