// The phone remote's mDNS announcement: its names, and what an independent
// browser (avahi-browse) finds in a private network with its own daemon.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "core/version.hpp"
#include "mdns/announcer.hpp"
#include "remote/mdns.hpp"
#include "remote_env.hpp"
#include "support/mdns_sandbox.hpp"

extern char** environ;

using namespace kivo;
using namespace kivo::remote;
using namespace std::chrono_literals;

namespace {

// One resolved service as avahi-browse prints it.
struct Found {
  std::string name, host, address;
  int port = 0;
  std::set<std::string> txt;
};

// Undoes avahi-browse's "\DDD" escapes of names.
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      out += char(std::stoi(s.substr(i + 1, 3)));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : line) {
    if (c == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

std::vector<Found> browse() {
  std::string out;
  if (FILE* p = popen("avahi-browse -prt _kivo-remote._tcp 2>/dev/null", "r")) {
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  std::vector<Found> found;
  for (const auto& line : split(out, '\n')) {
    auto f = split(line, ';');
    if (f.size() < 10 || f[0] != "=") continue;
    Found r{unescape(f[3]), f[6], f[7], std::atoi(f[8].c_str()), {}};
    // TXT: "a=b" "c=d"
    for (const auto& item : split(f[9], ' '))
      if (item.size() >= 2) r.txt.insert(item.substr(1, item.size() - 2));
    found.push_back(r);
  }
  return found;
}

// Browses until `done` holds for what is found (or 30 s have passed).
std::vector<Found> browse_until(const std::function<bool(const std::vector<Found>&)>& done) {
  std::vector<Found> found;
  for (int i = 0; i < 60; ++i) {
    found = browse();
    if (done(found)) break;
    std::this_thread::sleep_for(500ms);
  }
  return found;
}

std::string describe(const std::vector<Found>& found) {
  std::string s;
  for (const auto& f : found) s += "[" + f.name + " " + f.host + " " + f.address + ":" + std::to_string(f.port) + "] ";
  return s;
}

}  // namespace

TEST(RemoteMdns, TheServiceNamesFollowThePortAndTheProgramVersion) {
  auto info = remote_service_info("srv-1", 8123, "192.168.1.20");
  EXPECT_EQ(info.type, "_kivo-remote._tcp.local.");
  EXPECT_EQ(info.instance, "Kivo Desktop Remote - 8123");
  EXPECT_EQ(info.host, "Kivo-Desktop-Remote---8123.local.");
  EXPECT_EQ(info.port, 8123);
  EXPECT_EQ(info.txt, (std::map<std::string, std::string>{{"version", std::string(kAppVersion)}, {"id", "srv-1"}, {"ip", "192.168.1.20"}}));

  auto desc = mdns::ServiceDescription::build(info);
  ASSERT_TRUE(desc) << desc.error();
  EXPECT_EQ(desc->type(), "_kivo-remote._tcp");
  EXPECT_EQ(desc->host(), "Kivo-Desktop-Remote---8123.local");

  // What the daemon would refuse is refused before it is registered.
  struct Bad {
    const char* what;
    void (*spoil)(mdns::ServiceInfo&);
  };
  for (const Bad& bad : std::initializer_list<Bad>{
           {"address", [](mdns::ServiceInfo& i) { i.address = "not-an-address"; }},
           {"IPv6 address", [](mdns::ServiceInfo& i) { i.address = "::1"; }},
           {"TXT key with '='", [](mdns::ServiceInfo& i) { i.txt["a=b"] = "c"; }},
           {"empty TXT key", [](mdns::ServiceInfo& i) { i.txt[""] = "c"; }},
           {"service type", [](mdns::ServiceInfo& i) { i.type = "kivo remote"; }},
       }) {
    auto spoiled = info;
    bad.spoil(spoiled);
    EXPECT_FALSE(mdns::ServiceDescription::build(spoiled)) << bad.what;
  }
}

TEST(RemoteMdns, AnnouncementWithoutADaemonIsOneErrorAndTheServerRuns) {
  // No daemon to reach: a factory that fails as Avahi's does.
  auto slot = std::make_shared<RemoteMdnsSlot>([]() -> Result<std::unique_ptr<mdns::Announcer>> {
    return fail("Daemon not running");
  });
  slot->begin_run(1);
  RemoteMdnsSlot::publish(slot, 1, "srv", 8123);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(slot->holds_daemon());
}

// Runs the cases below inside a private network with its own avahi-daemon.
TEST(RemoteMdns, AnIndependentBrowserFindsTheAnnouncementInAPrivateNetwork) {
  if (test::inside_mdns_sandbox()) GTEST_SKIP() << "the outer case";
  auto run = test::run_in_mdns_sandbox(test::self_executable() + " --gtest_filter='RemoteMdnsInside.*'");
  if (run.status == 77) GTEST_SKIP() << "no private network here: " << run.output;
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
}

TEST(RemoteMdnsInside, AnnouncedRestartedAndRenamedOnAClash) {
  if (!test::inside_mdns_sandbox()) GTEST_SKIP() << "runs inside the mDNS sandbox only";
  const std::uint16_t port = test::free_port_run();
  test::RemoteEnv env({}, port, /*announce=*/true);
  ASSERT_EQ(env.start(), port);
  const std::string instance = "Kivo Desktop Remote - " + std::to_string(port);

  // The private network has no default route: the address is the loopback one.
  auto found = browse_until([&](const auto& f) { return f.size() == 1; });
  ASSERT_EQ(found.size(), 1u) << describe(found);
  EXPECT_EQ(found[0].name, instance);
  EXPECT_EQ(found[0].host, "Kivo-Desktop-Remote---" + std::to_string(port) + ".local");
  EXPECT_EQ(found[0].address, "127.0.0.1");
  EXPECT_EQ(found[0].port, port);
  EXPECT_EQ(found[0].txt, (std::set<std::string>{"version=" + std::string(kAppVersion), "id=test-server", "ip=127.0.0.1"}));

  // A restart draws a new identity and port: the old instance goes, one new one is found.
  env.server().restart();
  std::uint16_t second = 0;
  for (int i = 0; i < 200 && (second == 0 || second == port); ++i) {
    std::this_thread::sleep_for(100ms);
    auto ports = env.ports();
    second = ports.empty() ? 0 : ports.back();
  }
  ASSERT_NE(second, port);
  found = browse_until([&](const auto& f) { return f.size() == 1 && f[0].port == second; });
  ASSERT_EQ(found.size(), 1u) << describe(found);
  EXPECT_EQ(found[0].name, "Kivo Desktop Remote - " + std::to_string(second));
  EXPECT_NE(found[0].txt.count("id=test-server"), 1u);  // a new serverId

  // Someone else holds the name of the next port first: the daemon's rule names ours "... #2".
  const std::uint16_t third = test::free_port_run();
  const std::string taken = "Kivo Desktop Remote - " + std::to_string(third);
  const char* argv[] = {"avahi-publish", "-s", taken.c_str(), "_kivo-remote._tcp", "1", nullptr};
  pid_t other = 0;
  ASSERT_EQ(posix_spawnp(&other, "avahi-publish", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  const auto named = [](const std::vector<Found>& f, const std::string& name) {
    return std::any_of(f.begin(), f.end(), [&](const Found& x) { return x.name == name; });
  };
  ASSERT_FALSE(browse_until([&](const auto& f) { return named(f, taken); }).empty());
  env.write_identity(third);
  ASSERT_EQ(env.start(), third);
  // Until the daemon has withdrawn it, the instance of the port before can still be listed.
  found = browse_until([&](const auto& f) { return f.size() == 2 && named(f, taken) && named(f, taken + " #2"); });
  kill(other, SIGTERM);
  waitpid(other, nullptr, 0);
  ASSERT_EQ(found.size(), 2u) << describe(found);
  std::map<std::string, int> ports;
  for (const auto& f : found) ports[f.name] = f.port;
  EXPECT_EQ(ports[taken], 1);
  EXPECT_EQ(ports[taken + " #2"], third);
}
