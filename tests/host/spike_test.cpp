// The page facilities of the app origin, across two windows of it.
#include <gtest/gtest.h>

#include "desktop.hpp"

using namespace kivo;

TEST(AppOrigin, PageFacilitiesWorkAcrossTwoWindows) {
  // The test display has no microphone; the host's switch puts WebKit's stand-in device in its place.
  test::Desktop d([](host::HostOptions& o, const AppPaths&) { o.mock_capture_devices = true; });
  ASSERT_TRUE(d.host().create_window(d.window("main", "spike.html?role=first")));
  // The second window reads what the first one stores, so it must not be created before this
  // report is in.
  ASSERT_TRUE(d.wait_reports({"main/stored"})) << "first window did not finish";
  // The trailing true gives eval a plain value to return; the outcome of the probe arrives later
  // as the report main/media.
  d.eval("main", "probeMedia(); true");
  ASSERT_TRUE(d.wait_reports({"main/media"}));
  ASSERT_TRUE(d.host().create_window(d.window("projection-main", "spike.html?role=second")));
  // Waits on both windows: the second has posted its message and the first has heard it.
  ASSERT_TRUE(d.wait_reports({"projection-main/posted", "main/broadcast"}));

  EXPECT_EQ(d.report("main/inline"), true) << "inline script with the page nonce";
  EXPECT_EQ(d.report("main/module"), true) << "module script with crossorigin";
  EXPECT_EQ(d.report("main/module_worker"), (json{{"echo", "ping"}, {"imported", true}}));
  EXPECT_EQ(d.report("main/blob_worker"), (json{{"echo", "ping"}}));
  EXPECT_EQ(d.report("main/wasm"), 5);
  EXPECT_EQ(d.report("main/worker_jpeg"), (json{{"type", "image/jpeg"}, {"head", "data:image/jpeg;base64,"}, {"long", true}}))
      << "a module worker encodes its canvas and the page reads the picture";
  // The value was written by the first window and is read in the second, so both share one
  // storage. The IndexedDB check below does the same.
  EXPECT_EQ(d.report("projection-main/local_storage"), "from-first");
  EXPECT_EQ(d.report("projection-main/idb"), "idb-from-first");
  EXPECT_EQ(d.report("main/broadcast"), "hello-from-second");
  // A failure report from the page is printed as the message, which gives the page's own account
  // of what went wrong.
  EXPECT_FALSE(d.has("main/failure")) << d.report("main/failure");
  EXPECT_EQ(d.report("main/media"), (json{{"tracks", 1}})) << "the microphone is granted to app windows";
}
