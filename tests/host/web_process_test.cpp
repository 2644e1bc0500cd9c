// A window whose web process ends is loaded again, into the address it was
// given (an output window keeps its projection fragment), and says so in the log.
#include <gtest/gtest.h>

#include "core/log.hpp"
#include "desktop.hpp"

using namespace kivo;

TEST(WebProcess, AnEndedPageIsLoggedAndLoadedAgain) {
  test::Desktop d;
  std::mutex mu;
  std::vector<std::string> lines;
  auto sink = log::add_sink([&](log::Level, std::string_view, std::string_view m) {
    std::lock_guard lk(mu);
    lines.emplace_back(m);
  });
  ASSERT_TRUE(d.host().create_window(d.window("projection-main", "bridge.html#projection?type=stage")));
  ASSERT_TRUE(d.wait_reports({"projection-main/listening"}));
  d.eval("projection-main", "window.beforeTheEnd = true; true");

  webkit_web_view_terminate_web_process(d.view("projection-main"));
  ASSERT_TRUE(d.run_until([&] {
    return d.eval("projection-main", "String(window.beforeTheEnd) + location.hash") == "\"undefined#projection?type=stage\"";
  })) << "the page was not loaded again";
  // The new page has the bridge again: it hears the core's events (once its listen is in).
  EXPECT_TRUE(d.run_until([&] {
    d.app().events().emit("ping_event", json{{"n", 7}});
    return d.report("projection-main/heard") == json{{"n", 7}};
  }));
  log::remove_sink(sink);
  std::lock_guard lk(mu);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[Host] the web process of window projection-main ended because it was ended on purpose; "
                      "loading kivo://localhost/bridge.html#projection?type=stage again"),
            lines.end());
}
