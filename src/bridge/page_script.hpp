#pragma once
// The page side of the bridge: one script, injected before any page script
// runs, that puts `window.__kivoHost` on every page of the app origin. Both
// window hosts serve it; only its transport differs.
#include <optional>
#include <string>

namespace kivo::bridge {

struct PageScriptConfig {
  std::string label;     // the window's label
  std::string file_base; // what convertFileSrc puts before the percent-encoded path
  std::string bundled_base; // what bundledFileSrc puts before a path of the page build
  // The desktop host's message handler, with the key every message starts
  // with so that the host can tell the page's own frame from others...
  std::optional<std::string> webkit_key;
  // ...or the test host's WebSocket address.
  std::optional<std::string> socket_url;
};

// The script, its configuration filled in (safe inside a <script> element).
std::string page_script(const PageScriptConfig& config);

}  // namespace kivo::bridge
