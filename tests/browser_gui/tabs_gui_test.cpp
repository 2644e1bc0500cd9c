// Browser tabs in the GTK host on a private X display, browsing a loopback
// web server of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "browser/history.hpp"
#include "host/desktop.hpp"
#include "support/http_server.hpp"

using namespace kivo;
using namespace std::chrono_literals;

namespace {

test::HttpReply page(const std::string& title, const std::string& body = "") {
  test::HttpReply r;
  r.headers = {{"Content-Type", "text/html"}};
  r.body = "<!doctype html><title>" + title + "</title><body>" + body + "</body>";
  return r;
}

test::HttpReply serve(const test::HttpRequest& req) {
  const std::string& t = req.target;
  if (t == "/redirect") {
    test::HttpReply r;
    r.status = 302;
    r.reason = "Found";
    r.headers = {{"Location", "/after-redirect"}};
    return r;
  }
  if (t == "/slow") {
    std::this_thread::sleep_for(1500ms);
    return page("Slow");
  }
  // The engine stops the file address itself; the app address reaches the tab's own check.
  if (t == "/escape")
    return page("Escape",
                "<script>location = 'file:///etc/passwd'; setTimeout(() => { location = "
                "'kivo://localhost/bridge.html' }, 300)</script>");
  if (t == "/probe")
    return page("Probe",
                "<script>document.title = typeof window.__kivoHost + '/' + typeof (window.webkit && "
                "window.webkit.messageHandlers && window.webkit.messageHandlers.kivo)</script>");
  return page("Page " + t.substr(1));
}

// Every browser event, in the order they arrived.
struct Events {
  std::mutex mu;
  std::vector<std::pair<std::string, json>> seen;
  explicit Events(App& app) {
    for (const char* e : {"browser_navigated", "browser_loading", "browser_title"})
      app.events().listen(e, [this, e](const json& p) {
        std::lock_guard lk(mu);
        seen.emplace_back(e, p);
      });
  }
  std::vector<std::pair<std::string, json>> copy() {
    std::lock_guard lk(mu);
    return seen;
  }
  void clear() {
    std::lock_guard lk(mu);
    seen.clear();
  }
  // The last page-finished event for the tab came after a navigation to url.
  bool loaded(const std::string& url) {
    auto s = copy();
    bool nav = false;
    for (auto& [e, p] : s) {
      if (e == "browser_navigated") nav = p["url"] == url;
      if (e == "browser_loading" && p["isLoading"] == false && nav) return true;
    }
    return false;
  }
  std::optional<json> last(const std::string& event) {
    auto s = copy();
    for (auto it = s.rbegin(); it != s.rend(); ++it)
      if (it->first == event) return it->second;
    return std::nullopt;
  }
};

struct Tabs : ::testing::Test {
  test::Desktop d;
  test::HttpServer web{serve};
  Events events{d.app()};

  void SetUp() override {
    browser::browser_state(d.app()).home = web.url("/home");
    auto console = d.window("main", "bridge.html");
    console.x = 40;
    console.y = 30;
    console.width = 900;
    console.height = 600;
    ASSERT_TRUE(d.host().create_window(console));
    ASSERT_TRUE(d.run_until([&] { return d.host().client_origin("main").has_value(); }, 10));
  }

  void load(const std::string& path) {
    ASSERT_TRUE(d.invoke("browser_load_url", {{"id", "t1"}, {"url", web.url(path)}}));
    ASSERT_TRUE(d.run_until([&] { return events.loaded(web.url(path)); })) << path;
  }
  browser::BrowserHistory history() { return browser::browser_state(d.app()).history.get("t1").value_or(browser::BrowserHistory{}); }
};

TEST_F(Tabs, NavigationEventsHistoryAndTheRedirect) {
  ASSERT_TRUE(d.invoke("browser_create", {{"id", "t1"}, {"url", web.url("/a")}}));
  ASSERT_TRUE(d.run_until([&] { return events.loaded(web.url("/a")); }));
  EXPECT_EQ(d.host().is_visible("browser-tab-t1"), false) << "a new tab stays hidden until shown";
  ASSERT_TRUE(d.invoke("browser_create", {{"id", "t1"}, {"url", web.url("/b")}})) << "a second create is a no-op";
  EXPECT_EQ(*d.invoke("browser_get_url", {{"id", "t1"}}), web.url("/a"));

  // The first load's events, in order: navigated, loading, then finished; the title on the way.
  auto s = events.copy();
  ASSERT_GE(s.size(), 3u);
  EXPECT_EQ(s[0].first, "browser_navigated");
  EXPECT_EQ(s[0].second, (json{{"id", "t1"}, {"url", web.url("/a")}, {"canGoBack", false}, {"canGoForward", false}}));
  EXPECT_EQ(s[1].first, "browser_loading");
  EXPECT_EQ(s[1].second["isLoading"], true);
  ASSERT_TRUE(d.run_until([&] { auto t = events.last("browser_title"); return t && (*t)["title"] == "Page a"; }));

  load("/b");
  EXPECT_EQ(events.last("browser_navigated").value()["canGoBack"], true);
  // The redirect replaces its own entry: /redirect never stays in the history.
  ASSERT_TRUE(d.invoke("browser_load_url", {{"id", "t1"}, {"url", web.url("/redirect")}}));
  ASSERT_TRUE(d.run_until([&] { return events.loaded(web.url("/after-redirect")); }));
  EXPECT_EQ(history().entries, (std::vector<std::string>{web.url("/a"), web.url("/b"), web.url("/after-redirect")}));

  // Back twice and forward once walk the history and the page.
  events.clear();
  ASSERT_TRUE(d.invoke("browser_go_back", {{"id", "t1"}}));
  ASSERT_TRUE(d.run_until([&] { return events.loaded(web.url("/b")); }));
  ASSERT_TRUE(d.invoke("browser_go_back", {{"id", "t1"}}));
  ASSERT_TRUE(d.run_until([&] { return events.loaded(web.url("/a")); }));
  std::optional<json> first_step;
  for (auto& [e, p] : events.copy())
    if (e == "browser_navigated" && !first_step) first_step = p;
  EXPECT_EQ(first_step, (json{{"id", "t1"}, {"url", web.url("/b")}, {"canGoBack", true}, {"canGoForward", true}}));
  EXPECT_EQ(*d.invoke("browser_get_url", {{"id", "t1"}}), web.url("/a"));
  // The page's title may be told after its load has finished; it belongs to the step before.
  d.run_until([&] { auto t = events.last("browser_title"); return t && (*t)["title"] == "Page a"; }, 3);
  events.clear();
  ASSERT_TRUE(d.invoke("browser_go_back", {{"id", "t1"}}));
  {
    json sent = json::array();
    for (auto& [e, p] : events.copy()) sent.push_back({e, p});
    EXPECT_TRUE(sent.empty()) << "back at the first entry sends nothing: " << sent.dump();
  }
  ASSERT_TRUE(d.invoke("browser_go_forward", {{"id", "t1"}}));
  ASSERT_TRUE(d.run_until([&] { return events.loaded(web.url("/b")); }));
  EXPECT_EQ(history().entries.size(), 3u);
  EXPECT_EQ(history().index, 1u);

  // A slow page left for another before it finished loading leaves one entry.
  ASSERT_TRUE(d.invoke("browser_load_url", {{"id", "t1"}, {"url", web.url("/slow")}}));
  ASSERT_TRUE(d.run_until([&] { auto n = events.last("browser_navigated"); return n && (*n)["url"] == web.url("/slow"); }));
  load("/c");
  EXPECT_EQ(history().entries, (std::vector<std::string>{web.url("/a"), web.url("/b"), web.url("/c")}));

  // Destroy drops the window and the history; a new tab under the id starts afresh.
  ASSERT_TRUE(d.invoke("browser_destroy", {{"id", "t1"}}));
  EXPECT_FALSE(d.host().exists("browser-tab-t1"));
  EXPECT_FALSE(browser::browser_state(d.app()).history.get("t1"));
  EXPECT_EQ(*d.invoke("browser_get_url", {{"id", "t1"}}), "");
}

TEST_F(Tabs, OnlyTheWebIsReachableAndTheHostApiIsAbsent) {
  // A non-web address to create opens the home page.
  ASSERT_TRUE(d.invoke("browser_create", {{"id", "t1"}, {"url", "file:///etc/passwd"}}));
  ASSERT_TRUE(d.run_until([&] { return events.loaded(web.url("/home")); }));

  load("/probe");
  EXPECT_TRUE(d.run_until([&] {
    auto t = events.last("browser_title");
    return t && (*t)["title"] == "undefined/undefined";
  }, 10)) << "the page found a host API: " << events.last("browser_title").value_or(json()).dump();

  // The page sends itself to a file and to the app's own scheme: refused, and the home page comes instead.
  load("/escape");
  events.clear();
  ASSERT_TRUE(d.run_until([&] { return events.loaded(web.url("/home")); }));
  for (auto& [e, p] : events.copy())
    if (e == "browser_navigated") {
      EXPECT_TRUE(p["url"].get<std::string>().starts_with("http://")) << p.dump();
    EXPECT_FALSE(e == "browser_title" && p["title"] == "Bridge") << "the app page opened in a tab";
    }
  EXPECT_EQ(*d.invoke("browser_get_url", {{"id", "t1"}}), web.url("/home"));

  // Typed non-web addresses load the home page too.
  ASSERT_TRUE(d.invoke("browser_load_url", {{"id", "t1"}, {"url", "javascript:alert(1)"}}));
  for (const auto& h : history().entries) EXPECT_TRUE(h.starts_with("http://")) << h;
}

TEST_F(Tabs, ShowPlacesOverTheConsoleAndFollowsIt) {
  ASSERT_TRUE(d.invoke("browser_create", {{"id", "t1"}, {"url", web.url("/a")}}));
  ASSERT_TRUE(d.invoke("browser_create", {{"id", "t2"}, {"url", web.url("/b")}}));
  json at = {{"id", "t1"}, {"x", 10}, {"y", 50}, {"width", 300}, {"height", 200}, {"viewportHeight", nullptr}};
  ASSERT_TRUE(d.invoke("browser_show", at));
  auto placed = [&](const std::string& label, int dx, int dy, int w, int h) {
    return d.run_until([&] {
      auto o = d.host().client_origin("main");
      auto b = d.host().bounds(label);
      return o && b && b->x == o->x + dx && b->y == o->y + dy && b->width == w && b->height == h;
    }, 10);
  };
  EXPECT_TRUE(placed("browser-tab-t1", 10, 50, 300, 200));
  EXPECT_EQ(d.host().is_visible("browser-tab-t1"), true);

  // The console moves: the tab goes with it.
  gtk_window_move(GTK_WINDOW(d.host().native_window("main")), 200, 120);
  ASSERT_TRUE(d.run_until([&] { auto o = d.host().client_origin("main"); return o && o->x >= 200; }, 10));
  EXPECT_TRUE(placed("browser-tab-t1", 10, 50, 300, 200));

  // Showing another tab hides the first; resize of a hidden tab does nothing.
  at["id"] = "t2";
  ASSERT_TRUE(d.invoke("browser_show", at));
  EXPECT_EQ(d.host().is_visible("browser-tab-t1"), false);
  at["id"] = "t1";
  at["x"] = -20;
  ASSERT_TRUE(d.invoke("browser_resize", at));
  EXPECT_FALSE(placed("browser-tab-t1", -20, 50, 300, 200));
  EXPECT_EQ(d.host().is_visible("browser-tab-t1"), false);

  at["width"] = 10.5;
  auto bad = d.invoke("browser_show", at);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("width"), std::string::npos) << bad.error();
  EXPECT_EQ(d.host().is_visible("browser-tab-t2"), true) << "a refused call hides nothing";

  ASSERT_TRUE(d.invoke("browser_hide", json::object()));
  EXPECT_EQ(d.host().is_visible("browser-tab-t2"), false);
  // The tabs close with the console that owns them.
  d.host().close("main");
  ASSERT_TRUE(d.run_until([&] { return !d.host().exists("browser-tab-t1") && !d.host().exists("browser-tab-t2"); }, 10));
}

}  // namespace
