#pragma once
// The platform facilities behind the NDI outputs: the X window system for
// capture and the Avahi daemon for discovery.
#include "ndi/capture.hpp"
#include "ndi/discovery.hpp"

namespace kivo::ndi {

// Each made system holds its own X connection (the display in $DISPLAY).
WindowSystemFactory default_window_system();
// Browsers through the Avahi daemon on the system bus.
BrowserFactory default_browser();

}  // namespace kivo::ndi
