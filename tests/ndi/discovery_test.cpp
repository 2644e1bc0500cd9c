/*
 * Runs Discovery against a scripted browser and checks the JSON source lists it emits. The test
 * thread pushes events into a Feed, a View hands them to Discovery through next(), and the emit
 * callback appends each resulting list to an Emitted that the test polls. Both helpers guard their
 * data with a mutex because Discovery works on a thread of its own. The Feed is declared before
 * the Discovery in each test, so it is destroyed after it and the View's reference stays valid.
 */
#include "ndi/discovery.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>
#include <unistd.h>

namespace kivo::ndi {
namespace {

using namespace std::chrono_literals;

// A browser fed by the test (the Avahi one needs a daemon).
struct Feed {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<BrowseEvent> events;
  std::optional<std::string> browse_error;
  // Counts the browsers handed out, which tells a restarted watch from one that is still running.
  int made = 0;
  void push(BrowseEvent e) {
    std::lock_guard lk(mu);
    events.push_back(std::move(e));
    cv.notify_all();
  }
  BrowserFactory factory() {
    return [this]() -> Result<std::unique_ptr<ServiceBrowser>> {
      std::lock_guard lk(mu);
      ++made;
      return std::unique_ptr<ServiceBrowser>(std::make_unique<View>(*this));
    };
  }
  struct View : ServiceBrowser {
    explicit View(Feed& f) : f(f) {}
    std::optional<std::string> browse(const std::string& type) override {
      EXPECT_EQ(type, "_ndi._tcp");
      std::lock_guard lk(f.mu);
      return f.browse_error;
    }
    std::optional<BrowseEvent> next(std::chrono::milliseconds timeout) override {
      std::unique_lock lk(f.mu);
      // The predicate is tested before waiting, so an event pushed earlier is returned at once and
      // a spurious wakeup does not end the wait. An empty result means only that the timeout
      // passed with no event.
      if (!f.cv.wait_for(lk, timeout, [&] { return !f.events.empty(); })) return std::nullopt;
      auto e = std::move(f.events.front());
      f.events.pop_front();
      return e;
    }
    Feed& f;
  };
};

struct Emitted {
  std::mutex mu;
  std::vector<json> lists;
  std::size_t size() {
    std::lock_guard lk(mu);
    return lists.size();
  }
  // Returns a copy, so the caller can read it after the lock is released while emit goes on
  // appending. At least one list must have arrived, hence the wait_for before each use.
  json last() {
    std::lock_guard lk(mu);
    return lists.back();
  }
};

// Polls up to 300 times, 10 ms apart, so a missing list fails the test after about three seconds
// instead of hanging it.
bool wait_for(Emitted& e, std::size_t n) {
  for (int i = 0; i < 300 && e.size() < n; ++i) std::this_thread::sleep_for(10ms);
  return e.size() >= n;
}

MdnsRecord record(std::string full, std::vector<std::string> addrs = {"fe80::1", "10.1.2.3"},
                  std::vector<std::pair<std::string, std::optional<std::string>>> txt = {}) {
  return {std::move(full), "cam.local", 5961, std::move(addrs), std::move(txt)};
}

TEST(NdiDiscovery, SourcesFoundLostAndOwnLeftOut) {
  Feed feed;
  Emitted emitted;
  Discovery d;
  auto emit = [&](const json& l) {
    std::lock_guard lk(emitted.mu);
    emitted.lists.push_back(l);
  };
  std::vector<std::string> own = {"Kivo Output (Main)"};
  ASSERT_EQ(d.start(feed.factory(), emit, [&] { return own; }), json(nullptr));
  ASSERT_TRUE(wait_for(emitted, 1));
  EXPECT_EQ(emitted.last(), json::array());
  // Own sources (bare, or as this host announces them) are skipped.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string h = std::string(host).substr(0, std::string(host).find('.'));
  feed.push({BrowseEvent::Kind::resolved, record("Kivo Output (Main)._ndi._tcp.local.")});
  feed.push({BrowseEvent::Kind::resolved, record(h + " (Kivo Output (Main))._ndi._tcp.local.")});
  feed.push({BrowseEvent::Kind::resolved,
             record("CAM (One)._ndi._tcp.local.", {"fe80::1", "10.1.2.3"}, {{"TYPE", "camera"}, {"Version", std::nullopt}})});
  // Three events were pushed but only the camera may add a list, taking the count from 1 to 2.
  ASSERT_TRUE(wait_for(emitted, 2));
  // The IPv4 address is chosen although fe80::1 comes first, the upper-case TYPE key is still
  // read, and a Version key without a value gives an empty provider.
  EXPECT_EQ(emitted.last(), json::parse(R"j([{"name":"CAM (One)","host":"cam.local","port":5961,"address":"10.1.2.3","type":"camera","provider":""}])j"));
  // A foreign source whose name only contains ours is kept (exact match only).
  feed.push({BrowseEvent::Kind::resolved, record("OTHER (Kivo Output (Main) copy)._ndi._tcp.local.", {"fe80::2"})});
  ASSERT_TRUE(wait_for(emitted, 3));
  EXPECT_EQ(emitted.last().size(), 2u);
  EXPECT_EQ(d.sources().size(), 2u);
  feed.push({BrowseEvent::Kind::removed, record("CAM (One)._ndi._tcp.local.")});
  ASSERT_TRUE(wait_for(emitted, 4));
  // With no TXT entries the type and provider take their defaults, and the IPv6 address is used
  // because there is no other.
  EXPECT_EQ(emitted.last(), json::parse(R"j([{"name":"OTHER (Kivo Output (Main) copy)","host":"cam.local","port":5961,"address":"fe80::2","type":"unknown","provider":"generic"}])j"));
  // A second start re-sends the table and makes no second browser.
  ASSERT_EQ(d.start(feed.factory(), emit, [&] { return own; }), json(nullptr));
  // Checked without waiting, so the list must have been sent by the time start returns: four
  // before, five now.
  EXPECT_EQ(emitted.size(), 5u);
  EXPECT_EQ(feed.made, 1);
  d.stop();
  EXPECT_EQ(d.sources(), json::array());
}

TEST(NdiDiscovery, AWatchThatDiedIsRestarted) {
  Feed feed;
  feed.browse_error = "daemon not running";
  Discovery d;
  auto emit = [](const json&) {};
  auto none = [] { return std::vector<std::string>{}; };
  ASSERT_EQ(d.start(feed.factory(), emit, none), json(nullptr));
  // The thread ends on the browse error; a later start makes a new watch.
  for (int i = 0; i < 300; ++i) {
    std::this_thread::sleep_for(10ms);
    {
      std::lock_guard lk(feed.mu);
      if (feed.made == 2) break;
      // Clearing the error lets the second browser's browse succeed, so that watch stays up.
      if (feed.made == 1) feed.browse_error.reset();
    }
    // The lock is released before this call because the factory takes the same non-recursive
    // mutex.
    ASSERT_EQ(d.start(feed.factory(), emit, none), json(nullptr));
  }
  {
    std::lock_guard lk(feed.mu);
    EXPECT_EQ(feed.made, 2);
  }
  d.stop();
}

TEST(NdiDiscovery, SourceRecordShapes) {
  EXPECT_EQ(ndi_source_json(record("plain", {}))["name"], "plain");
  EXPECT_EQ(ndi_source_json(record("plain", {}))["address"], nullptr);
  // The service suffix is cut from a full name, while a name without it, as above, is kept whole.
  EXPECT_EQ(ndi_source_json(record("A._ndi._tcp.local.", {"::1"}))["address"], "::1");
}

}  // namespace
}  // namespace kivo::ndi
