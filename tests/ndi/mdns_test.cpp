// NDI discovery through the real Avahi browser, in a private network with its
// own daemon: services published by avahi-publish arrive, are told apart from
// the program's own senders, and leave when their publisher ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

#include <fmt/ranges.h>

#include "core/log.hpp"
#include "ndi/discovery.hpp"
#include "ndi/platform.hpp"
#include "support/mdns_sandbox.hpp"

extern char** environ;

namespace kivo::ndi {
namespace {

using namespace std::chrono_literals;

// An avahi-publish process, ended (its service withdrawn) on end().
struct Publisher {
  explicit Publisher(std::vector<std::string> args) {
    args.insert(args.begin(), {"avahi-publish", "-s"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, "avahi-publish", nullptr, nullptr, argv.data(), environ) != 0) pid = 0;
  }
  ~Publisher() { end(); }
  void end() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = 0;
  }
  pid_t pid = 0;
};

// What discovery emitted and logged, read from the test's thread.
struct Seen {
  std::mutex mu;
  json list = nullptr;
  std::vector<std::string> lines;
  bool wait(const std::function<bool()>& done) {
    for (int i = 0; i < 300; ++i) {
      {
        std::lock_guard lk(mu);
        if (done()) return true;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  bool logged(const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

std::string short_host_name() {
  char buf[256] = {};
  gethostname(buf, sizeof buf - 1);
  std::string h = buf;
  return h.substr(0, h.find('.'));
}

}  // namespace

// Runs the case below inside a private network with its own avahi-daemon.
TEST(NdiMdns, TheAvahiBrowserFindsAndLosesSourcesInAPrivateNetwork) {
  if (test::inside_mdns_sandbox()) GTEST_SKIP() << "the outer case";
  auto run = test::run_in_mdns_sandbox(test::self_executable() + " --gtest_filter='NdiMdnsInside.*'");
  if (run.status == 77) GTEST_SKIP() << "no private network here: " << run.output;
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
}

TEST(NdiMdnsInside, PublishedSourceArrivesOwnIsSkippedEndedSourceLeaves) {
  if (!test::inside_mdns_sandbox()) GTEST_SKIP() << "runs inside the mDNS sandbox only";
  Seen seen;
  const auto sink = log::add_sink([&](log::Level, std::string_view module, std::string_view message) {
    if (module != "ndi") return;
    std::lock_guard lk(seen.mu);
    seen.lines.emplace_back(message);
  });
  Discovery d;
  auto emit = [&](const json& l) {
    std::lock_guard lk(seen.mu);
    seen.list = l;
  };
  ASSERT_EQ(d.start(default_browser(), emit, [] { return std::vector<std::string>{"Kivo Output (Kivo Main)"}; }),
            json(nullptr));

  // One of the program's own outputs as the network sees it, and a camera
  // whose TXT key is upper case and whose "version" has no value.
  Publisher own({"Kivo Output (Kivo Main)", "_ndi._tcp", "5960"});
  Publisher cam({"MACHINE (Cam 1)", "_ndi._tcp", "5961", "TYPE=camera", "version"});
  ASSERT_GT(own.pid, 0);
  ASSERT_GT(cam.pid, 0);

  // The private network has only the loopback interface, IPv4 only.
  json want = json::parse(R"j([{"name":"MACHINE (Cam 1)","host":"","port":5961,"address":"127.0.0.1","type":"camera","provider":""}])j");
  want[0]["host"] = short_host_name() + ".local";
  ASSERT_TRUE(seen.wait([&] {
    return seen.list == want && seen.logged("[NDI] Skipping self-published source: Kivo Output (Kivo Main)._ndi._tcp.local.");
  })) << seen.list.dump() << "\n" << fmt::format("{}", fmt::join(seen.lines, "\n"));
  EXPECT_EQ(d.sources(), want);

  cam.end();
  ASSERT_TRUE(seen.wait([&] { return seen.list == json::array(); })) << seen.list.dump();
  {
    std::lock_guard lk(seen.mu);
    EXPECT_TRUE(seen.logged("[NDI] Source lost: MACHINE (Cam 1)._ndi._tcp.local."));
  }
  EXPECT_EQ(d.sources(), json::array());

  d.stop();
  log::remove_sink(sink);
  std::lock_guard lk(seen.mu);
  EXPECT_TRUE(seen.logged("[NDI] mDNS browse loop exited cleanly"));
}

}  // namespace kivo::ndi
