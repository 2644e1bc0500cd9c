// The desktop both game fixtures run on: one X server for the test process, a sound sink that
// plays nothing (no sound device needed), the outside addresses on a loopback port where nothing
// listens, and the toolkit started on that display.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/gtk_host.hpp"
#include "support/xvfb.hpp"

namespace kivo::test {

inline void games_desktop() {
  static test::Xvfb* display = [] {
    setenv("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:512,pulsesink:0,alsasink:0,openalsink:0", 1);
    setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:9", 1);
    setenv("VITE_UPDATE_FEED_URL", "https://127.0.0.1:9/latest.json", 1);
    return new test::Xvfb("1600x900x24");
  }();
  ASSERT_TRUE(display->ok());
  ASSERT_TRUE(host::GtkHost::init_toolkit());
}

}  // namespace kivo::test
