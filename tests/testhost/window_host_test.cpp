// The test host's windows: requests of the core are recorded and announced.
#include <gtest/gtest.h>

#include "testhost/test_window_host.hpp"
#include "testhost/web.hpp"

namespace kivo::testhost {
namespace {

// The callbacks keep a pointer to the fixture, so it must stay where it was built. said and quit
// are declared above the host because its callbacks write to them.
struct Fixture {
  std::vector<json> said;
  bool quit = false;
  TestWindowHost host{2,
                      [](const std::string& label, const std::string& url) {
                        return build_page_url("http://127.0.0.1:1", label, "T", url);
                      },
                      [this](const json& m) { said.push_back(m); }, [this] { quit = true; }};
};

TEST(TestWindowHost, CreationIsAnnouncedWithThePageAddress) {
  Fixture f;
  WindowConfig c;
  c.label = "projection-main";
  c.url = "index.html#projection?type=main";
  c.monitor = 1;
  c.fullscreen = true;
  ASSERT_TRUE(f.host.create_window(c));
  // The refused second creation must also stay silent: said still holds one message afterwards.
  EXPECT_FALSE(f.host.create_window(c)) << "a label is taken once";
  ASSERT_EQ(f.said.size(), 1u);
  EXPECT_EQ(f.said[0]["type"], "window-create");
  EXPECT_EQ(f.said[0]["label"], "projection-main");
  EXPECT_EQ(f.said[0]["pageUrl"], "http://127.0.0.1:1/index.html?label=projection-main&token=T#projection?type=main");
  EXPECT_EQ(f.said[0]["config"]["fullscreen"], true);

  EXPECT_TRUE(f.host.exists("projection-main"));
  EXPECT_EQ(f.host.is_fullscreen("projection-main"), true);
  EXPECT_EQ(f.host.monitor_of("projection-main")->index, 1);
  // Monitors count from 0 and lie side by side, so the window on monitor 1 starts at x 1920.
  EXPECT_EQ(f.host.bounds("projection-main")->x, 1920);

  WindowConfig tab;
  tab.label = "browser-1";
  tab.url = "https://example.org/";
  // A tab's address does not go through build_page_url(), which would add the token to the address
  // of an outside site.
  tab.browser_tab = true;
  ASSERT_TRUE(f.host.create_window(tab));
  EXPECT_EQ(f.said.back()["pageUrl"], "https://example.org/") << "outside pages are opened as they are";
}

TEST(TestWindowHost, StateChangesLoadsAndClosesAreAnnounced) {
  Fixture f;
  WindowConfig c;
  c.label = "lowerthird";
  c.url = "index.html#projection?type=lowerthird";
  // Puts the window into the table without a message, so the first entry of said is the one from
  // hide().
  f.host.add_existing(c);
  EXPECT_TRUE(f.said.empty()) << "windows that exist from the start are not announced";

  f.host.hide("lowerthird");
  f.host.set_zoom("lowerthird", 1.5);
  f.host.load_url("lowerthird", "index.html#projection?type=stage");
  f.host.close("lowerthird");
  // A second close and a call for an unknown label change nothing and say nothing, so the six
  // calls give four messages.
  f.host.close("lowerthird");
  f.host.show("nobody");
  ASSERT_EQ(f.said.size(), 4u);
  EXPECT_EQ(f.said[0]["change"]["visible"], false);
  EXPECT_EQ(f.said[1]["change"]["zoom"], 1.5);
  EXPECT_EQ(f.said[2]["type"], "window-load");
  EXPECT_EQ(f.said[2]["pageUrl"], "http://127.0.0.1:1/index.html?label=lowerthird&token=T#projection?type=stage");
  EXPECT_EQ(f.said[3]["type"], "window-close");
  EXPECT_FALSE(f.host.exists("lowerthird"));
  // nullopt means there is no such window, which differs from false for a hidden one.
  EXPECT_EQ(f.host.is_visible("lowerthird"), std::nullopt);

  EXPECT_EQ(f.host.monitors().size(), 2u);
  f.host.quit();
  EXPECT_TRUE(f.quit);
}

}  // namespace
}  // namespace kivo::testhost
