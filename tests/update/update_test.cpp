// Updates against a loopback HTTPS feed with a test certificate authority;
// feeds and packages are signed here with minisign and a key made for the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <zip.h>

#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/event_bus.hpp"
#include "platform/child_processes.hpp"
#include "support/test_app.hpp"
#include "update/commands.hpp"
#include "update/install.hpp"
#include "update/minisign.hpp"
#include "update/updater.hpp"
#include "update/tls_server.hpp"

// posix_spawn takes the environment as an argument, and POSIX leaves this declaration to the
// program.
extern char** environ;

namespace kivo::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// A file that cannot be opened gives an empty text, not an error, so a test notices it when the
// comparison fails.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// Replaces an existing file but creates no folders; callers make those first.
void write_file(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}
// Returns 0 on success. The output is dropped, so the status is all a caller learns about a
// failure. In a chain such as "cd x && zip ..." the redirection belongs to the last command.
int sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// The run's certificate authority, server certificate and signing keys.
struct Keys {
  TempDir dir;
  fs::path ca, cert, key, sec, pub, other_sec, other_pub;
  // The steps build on each other and && stops at the first that fails: the authority comes first
  // because it signs the server's request, then the two minisign pairs follow. The second pair is
  // for signatures that must be rejected.
  Keys() {
    auto d = dir.path().string();
    ca = dir / "ca.pem";
    cert = dir / "server.pem";
    key = dir / "server.key";
    sec = dir / "release.key";
    pub = dir / "release.pub";
    other_sec = dir / "other.key";
    other_pub = dir / "other.pub";
    write_file(dir / "san.ext", "subjectAltName=IP:127.0.0.1\n");
    // -nodes and -W leave the private keys without a password, since nobody is there to type one.
    const bool ok =
        sh("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=kivo-test-ca -keyout " + d + "/ca.key -out " +
           ca.string()) == 0 &&
        sh("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + key.string() + " -out " + d +
           "/server.csr") == 0 &&
        sh("openssl x509 -req -in " + d + "/server.csr -CA " + ca.string() + " -CAkey " + d +
           "/ca.key -CAcreateserial -days 2 -extfile " + d + "/san.ext -out " + cert.string()) == 0 &&
        sh("minisign -G -W -p " + pub.string() + " -s " + sec.string()) == 0 &&
        sh("minisign -G -W -p " + other_pub.string() + " -s " + other_sec.string()) == 0;
    if (!ok) throw std::runtime_error("could not make the test keys (openssl, minisign)");
  }
  // The .minisig text of `data` signed with `secret`.
  std::string sign(const std::string& data, const fs::path& secret) {
    // The counter gives each call its own files, m1, m2 and so on, so earlier data and signatures
    // are not overwritten. It is not guarded, so sign() must not run on two threads at once.
    static int n = 0;
    const fs::path f = dir / ("m" + std::to_string(++n));
    write_file(f, data);
    if (sh("minisign -S -s " + secret.string() + " -m " + f.string() + " -x " + f.string() + ".minisig") != 0)
      throw std::runtime_error("minisign -S failed");
    return read_file(f.string() + ".minisig");
  }
  std::string sign(const std::string& data) { return sign(data, sec); }
};

// Made at the first call and shared by the tests of the run, because generating RSA keys takes
// time. If the constructor throws, the next call tries again.
Keys& keys() {
  static Keys k;
  return k;
}

// Three bytes become four letters of six bits each: "abc" is 0x616263 and gives "YWJj".
std::string base64(const std::string& s) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    // The casts matter: char may be signed, and a byte from 0x80 up would then spread its sign
    // bits over the other two.
    const unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  // One or two bytes left over are filled with zero bits and marked with =: "a" gives "YQ==" and
  // "ab" gives "YWI=".
  if (i + 1 == s.size()) {
    const unsigned v = (unsigned char)s[i] << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == s.size()) {
    const unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

// A feed server: the release document, its signature and the package.
struct Feed {
  // The handler holds it while it builds a reply, and offer() while it exchanges the document, its
  // signature and the package, so no reply is made from a half-changed text.
  std::mutex mu;
  std::string doc, doc_sig, package;
  int feed_status = 200;
  int package_status = 200;
  // When false, the package is sent without a Content-Length, so the client cannot know the total.
  bool package_length = true;
  std::size_t chunk = 4096;
  // Declared last, so it is built after the fields its handler reads and destroyed before them.
  // The handler captures this, so a Feed must not be moved.
  TlsServer server{keys().cert.string(), keys().key.string(), [this](const HttpRequest& r) {
                     std::lock_guard lk(mu);
                     HttpReply rep;
                     if (r.target == "/latest.json") {
                       rep.status = feed_status;
                       rep.reason = feed_status == 200 ? "OK" : feed_status == 204 ? "No Content" : "Server Error";
                       rep.body = feed_status == 200 ? doc : "";
                     } else if (r.target == "/latest.json.minisig") {
                       // The signature does not follow feed_status: it is served with 200 even
                       // when the document itself fails.
                       rep.body = doc_sig;
                     } else if (r.target == "/pkg.zip") {
                       rep.status = package_status;
                       rep.reason = package_status == 200 ? "OK" : "Not Found";
                       rep.body = package_status == 200 ? package : "";
                       rep.send_length = package_length;
                       rep.chunk = chunk;
                     } else {
                       rep.status = 404;
                       rep.reason = "Not Found";
                     }
                     return rep;
                   }};

  // Offers `version` with `pkg`, signed by the release key unless told otherwise.
  void offer(const std::string& version, const std::string& pkg, bool sign_package_right = true,
             bool sign_feed_right = true) {
    // The package is signed first because its signature is part of the document, which is then
    // signed as a whole. The two flags are therefore independent: a wrongly signed package can sit
    // in a correctly signed feed, and the other way round.
    const std::string pkg_sig = keys().sign(pkg, sign_package_right ? keys().sec : keys().other_sec);
    json d = {{"version", version},
              {"notes", "Fixes"},
              {"pub_date", "2026-12-01T00:00:00Z"},
              {"platforms", {{"linux-x86_64", {{"url", server.url("/pkg.zip")}, {"signature", base64(pkg_sig)}}}}}};
    std::lock_guard lk(mu);
    // Dumped once, so that the signed text and the served text are the same bytes.
    doc = d.dump();
    doc_sig = keys().sign(doc, sign_feed_right ? keys().sec : keys().other_sec);
    package = pkg;
  }
};

struct Events {
  std::mutex mu;
  std::vector<std::pair<std::string, json>> seen;
  void attach(App& app) {
    // A payload does not say which event it came with, so each listener keeps its own copy of the
    // name and stores the two together.
    for (auto name : {"kivo_update_available", "kivo_update_none", "kivo_update_error", "kivo_update_progress",
                      "kivo_update_downloaded"})
      app.events().listen(name, [this, n = std::string(name)](const json& p) {
        std::lock_guard lk(mu);
        seen.emplace_back(n, p);
      });
  }
  // Hands over what was seen and leaves an empty list, so the next step of a test sees its own
  // events alone. Some tests call it just to drop the events so far.
  std::vector<std::pair<std::string, json>> take() {
    std::lock_guard lk(mu);
    return std::exchange(seen, {});
  }
  // Empties the list as well. Progress is left out because the number of those events depends on
  // the pieces in which the data arrives.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto& [n, p] : take())
      if (n != "kivo_update_progress") out.push_back(n);
    return out;
  }
};

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VITE_UPDATE_FEED_URL", feed.server.url("/latest.json").c_str(), 1);
    config = update::default_config();
    // The run's own key and authority take the place of the configured ones, so the signature and
    // TLS checks are really carried out.
    config.pubkey = read_file(keys().pub);
    // The version that offers are measured against: 1.3.0 is an update, 1.2.2 and 1.2.0 are not.
    config.current_version = "1.2.2";
    config.ca_file = keys().ca.string();
    update::set_config(t.app(), config);
    t.dispatcher().add(update_commands());
    events.attach(t.app());
  }
  void TearDown() override {
    ::unsetenv("VITE_UPDATE_FEED_URL");
    // The scale belongs to the whole process, so a test that speeds up the clock would otherwise
    // change the ones after it.
    Clock::set_scale(1.0);
  }
  // Tests call this after editing config, to hand the changed settings to the app.
  void reconfigure() { update::set_config(t.app(), config); }

  // First member, so it is destroyed last and still answers while the app that sends requests to
  // it is taken down.
  Feed feed;
  TestApp t;
  update::UpdaterConfig config;
  Events events;
};

TEST(UpdateVersions, PrecedenceAndFeedShapes) {
  // want is the sign of a compared with b. Numbers compare as numbers, so 1.2.10 is above 1.2.9
  // and beta.10 above beta.2. A pre-release is below its release, a word in it ranks above a
  // number, and a leading v or build data after + does not count.
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {{"1.3.0", "1.2.2", 1}, {"1.2.2", "1.2.2", 0}, {"v1.2.10", "1.2.9", 1},
               {"1.3.0-beta.2", "1.3.0-beta.10", -1}, {"1.3.0-rc.1", "1.3.0", -1}, {"1.3.0-alpha", "1.3.0-1", 1},
               {"2.0.0+build", "2.0.0", 0}};
  for (auto& c : cases) EXPECT_EQ(update::compare_versions(c.a, c.b).value(), c.want) << c.a << " vs " << c.b;
  // Two parts are no version: the comparison fails instead of taking the third as 0.
  EXPECT_FALSE(update::compare_versions("1.3", "1.2.2"));

  // A feed may give address and signature at the top level or under platforms by name; notes may
  // be missing in either.
  auto top = update::parse_feed(R"({"version":"1.3.0","url":"https://h/p.zip","signature":"s"})", "linux-x86_64");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->url, "https://h/p.zip");
  EXPECT_FALSE(top->notes);
  auto per = update::parse_feed(
      R"({"version":"1.3.0","notes":"n","platforms":{"windows-x86_64":{"url":"w","signature":"x"},"linux-x86_64":{"url":"l","signature":"y"}}})",
      "linux-x86_64");
  ASSERT_TRUE(per);
  EXPECT_EQ(per->url, "l");
  EXPECT_EQ(per->notes, "n");
  // In turn: no entry for this platform, no version, no signature, a version that is none, an
  // array in place of an object, and text that is not JSON.
  for (auto bad : {R"({"version":"1.3.0","platforms":{"windows-x86_64":{"url":"w","signature":"x"}}})",
                   R"({"url":"u","signature":"s"})", R"({"version":"1.3.0","url":"u"})",
                   R"({"version":"soon","url":"u","signature":"s"})", "[1]", "{not json"})
    EXPECT_FALSE(update::parse_feed(bad, "linux-x86_64")) << bad;
}

TEST(UpdateVersions, SundayShieldBounds) {
  // Builds just the fields the window looks at; in std::tm Sunday is day 0.
  auto at = [](int wday, int h, int m, int s) {
    std::tm t{};
    t.tm_wday = wday;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return update::in_quiet_window(t);
  };
  EXPECT_FALSE(at(0, 6, 59, 59));
  // The start belongs to the window and the end does not: 7:00:00 is inside, 14:00:00 is outside.
  EXPECT_TRUE(at(0, 7, 0, 0));
  EXPECT_TRUE(at(0, 13, 59, 59));
  EXPECT_FALSE(at(0, 14, 0, 0));
  EXPECT_FALSE(at(1, 10, 0, 0));
  EXPECT_FALSE(at(6, 10, 0, 0));
}

TEST(UpdateSignature, MinisignFilesVerifyOnlyWithTheirKey) {
  auto key = update::parse_public_key(read_file(keys().pub));
  ASSERT_TRUE(key);
  // The setting's form: the key file base64-encoded.
  ASSERT_TRUE(update::parse_public_key(base64(read_file(keys().pub))));
  const std::string msg = "package bytes";
  const std::string sig = keys().sign(msg);
  EXPECT_TRUE(update::verify(*key, sig, msg));
  // A signature is accepted as the .minisig text and in base64, the form in which the feed carries
  // it.
  EXPECT_TRUE(update::verify(*key, base64(sig), msg));
  EXPECT_FALSE(update::verify(*key, sig, msg + "!"));
  EXPECT_FALSE(update::verify(*key, keys().sign(msg, keys().other_sec), msg));
  // A changed trusted comment breaks the global signature.
  std::string forged = sig;
  // The searched text is 18 characters long, so this overwrites the first letter of the comment.
  // The newline in front is needed: "untrusted comment: " on the first line contains the same
  // words. The package bytes are unchanged, so the comment alone must make the check fail.
  forged.replace(forged.find("\ntrusted comment: ") + 18, 1, "X");
  EXPECT_FALSE(update::verify(*key, forged, msg));
  EXPECT_FALSE(update::verify(*key, "garbage", msg));
  EXPECT_FALSE(update::parse_public_key("untrusted comment: x\nnot-a-key\n"));
}

TEST_F(UpdateTest, AnnouncedVersionRule) {
  feed.offer("1.3.0", "pkg");
  // A silent pulse announces a version once. The second one for 1.3.0 says nothing, a pulse asked
  // for by the user announces it again, and 1.3.1 is new and is announced even silently.
  auto pulse = [&](bool silent) {
    EXPECT_TRUE(update::update_check_pulse(t.app(), silent));
    return events.take();
  };
  auto one = pulse(true);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].first, "kivo_update_available");
  EXPECT_EQ(one[0].second, "1.3.0");
  {
    // Emptied so that the next pulse has to fill it again. That pulse still stays quiet, so the
    // memory of what was announced does not hang on this slot.
    std::lock_guard lk(update::slots_of(t.app()).pending_mu);
    update::slots_of(t.app()).pending.reset();
  }
  EXPECT_TRUE(pulse(true).empty());
  {
    std::lock_guard lk(update::slots_of(t.app()).pending_mu);
    ASSERT_TRUE(update::slots_of(t.app()).pending);  // stored again though not announced
    EXPECT_EQ(update::slots_of(t.app()).pending->version, "1.3.0");
  }
  EXPECT_EQ(pulse(false).size(), 1u);
  feed.offer("1.3.1", "pkg");
  auto next = pulse(true);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].second, "1.3.1");
}

TEST_F(UpdateTest, SilentPulsesStayQuietAndUserPulsesReport) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string event;
    std::string text;  // part of the error payload
  };
  // The rows run in order on one feed and build on each other: the 500 row keeps the offer of the
  // row before it, and the last row must set the status back to 200 to get as far as the
  // signature.
  std::vector<Case> cases = {
      {"no update", [&] { feed.offer("1.2.2", "pkg"); }, "kivo_update_none", ""},
      {"204", [&] { feed.offer("1.3.0", "pkg"); feed.feed_status = 204; }, "kivo_update_none", ""},
      {"500", [&] { feed.feed_status = 500; }, "kivo_update_error", "Could not fetch a valid release JSON from the remote"},
      {"feed signed by another key", [&] { feed.feed_status = 200; feed.offer("1.3.0", "pkg", true, false); },
       "kivo_update_error", "not signed by the release key"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // The silent pulse meets the same outcome first and must send nothing; the user's pulse then
    // sends exactly one event.
    ASSERT_TRUE(update::update_check_pulse(t.app(), true));
    EXPECT_TRUE(events.take().empty());
    ASSERT_TRUE(update::update_check_pulse(t.app(), false));
    auto got = events.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, c.event);
    if (!c.text.empty()) {
      EXPECT_THAT(got[0].second.get<std::string>(), HasSubstr(c.text));
    }
  }
}

TEST_F(UpdateTest, TheLastCheckIsKnownAfterSilentPulsesToo) {
  EXPECT_EQ(t.invoke("kivo_update_status", json::object()), Result<json>(json{{"state", "not_checked"}}));
  struct Case {
    std::string name;
    std::function<void()> arrange;
    json want;
  };
  std::vector<Case> cases = {
      {"no update", [&] { feed.offer("1.2.2", "pkg"); }, {{"state", "up_to_date"}}},
      {"a newer release", [&] { feed.offer("1.3.0", "pkg"); }, {{"state", "available"}, {"version", "1.3.0"}}},
      {"the feed fails", [&] { feed.feed_status = 500; }, {{"state", "failed"}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // Silent pulses send no event for the first and last rows, so the status command is the way to
    // learn their result.
    ASSERT_TRUE(update::update_check_pulse(t.app(), true));
    auto got = t.invoke("kivo_update_status", json::object());
    ASSERT_TRUE(got);
    // The error may say more than the part fixed here, so a failure is compared field by field and
    // the other states as a whole.
    if (c.want["state"] == "failed") {
      EXPECT_EQ((*got)["state"], "failed");
      EXPECT_THAT((*got)["error"].get<std::string>(), HasSubstr("Could not fetch a valid release JSON"));
    } else {
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST_F(UpdateTest, FeedAddressIsCheckedBeforeAnyRequest) {
  struct Case {
    const char* url;
    std::string want;
  } cases[] = {{"", "Invalid update feed URL '': relative URL without a base"},
               {"http://127.0.0.1:1/latest.json", "The configured updater endpoint must use a secure protocol like `https`."},
               {"https:///latest.json", "Invalid update feed URL 'https:///latest.json': empty host"}};
  for (auto& c : cases) {
    ::setenv("VITE_UPDATE_FEED_URL", c.url, 1);
    // The address is read anew at each pulse: changing the variable is enough, without
    // reconfigure().
    ASSERT_TRUE(update::update_check_pulse(t.app(), false));
    auto got = events.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::pair<std::string, json>{"kivo_update_error", c.want}));
  }
  // The refusals happened before any connection; the feed server saw none of the three.
  EXPECT_TRUE(feed.server.requests().empty());
}

TEST_F(UpdateTest, SundayShieldSkipsOnlySilentPulses) {
  // The time zone is fixed to UTC below so that the chosen moment is 10:00 on any machine, between
  // the shield's 7 and 14 o'clock.
  feed.offer("1.3.0", "pkg");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // Sunday 2026-12-13 10:00 UTC.
  config.now = [] { return std::chrono::system_clock::from_time_t(1797156000); };
  reconfigure();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(update::update_check_pulse(t.app(), true));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("[UpdateCheck] Sunday Shield active (service hours). Suppressing background update checks."));
  // The silent pulse is dropped before it asks the server, not merely kept quiet about its result.
  EXPECT_TRUE(feed.server.requests().empty());
  EXPECT_TRUE(events.take().empty());
  ASSERT_TRUE(update::update_check_pulse(t.app(), false));
  EXPECT_EQ(events.names(), std::vector<std::string>{"kivo_update_available"});
}

TEST_F(UpdateTest, ForcedCheckCommandAndArguments) {
  feed.feed_status = 500;
  // The command itself succeeds with null although the check fails; the failure travels as an
  // event.
  EXPECT_EQ(t.invoke("kivo_force_update_check", {{"silent", false}}), Result<json>(json(nullptr)));
  EXPECT_EQ(events.names(), std::vector<std::string>{"kivo_update_error"});
  // silent has no default and must be a boolean, so leaving it out or passing a text is an error.
  EXPECT_FALSE(t.invoke("kivo_force_update_check", json::object()));
  EXPECT_FALSE(t.invoke("kivo_force_update_check", {{"silent", "yes"}}));
}

TEST_F(UpdateTest, BackgroundJobWaitsThenRepeatsAfterEachPulse) {
  feed.offer("1.2.2", "pkg");
  Clock::set_scale(0.001);  // 60 s -> 60 ms, 1800 s -> 1.8 s
  const auto start = std::chrono::steady_clock::now();
  update::start_update_check_job(t.app());
  // Polls for up to 1000 times 10 ms, about 10 seconds, so a job that does not pulse fails at the
  // count below and does not hang the test.
  auto wait_for = [&](std::size_t n) {
    for (int i = 0; i < 1000 && feed.server.count("/latest.json") < n; ++i) std::this_thread::sleep_for(10ms);
    return std::chrono::steady_clock::now();
  };
  const auto first = wait_for(1);
  // Exactly one is a fair demand: the next pulse is at least 1.8 s away, while the poll looks
  // every 10 ms.
  ASSERT_EQ(feed.server.count("/latest.json"), 1u);
  EXPECT_GE(first - start, 60ms);
  const auto second = wait_for(2);
  ASSERT_EQ(feed.server.count("/latest.json"), 2u);
  // Both moments are seen by polling, so the first may be seen late: bound the second from the
  // job's start (its wait, then the pause after the first pulse).
  EXPECT_GE(second - start, 1860ms);
  EXPECT_GT(second, first);
  EXPECT_TRUE(events.take().empty());  // silent pulses finding nothing tell nobody
}

TEST_F(UpdateTest, DownloadReportsProgressAndStagesOnlyAVerifiedPackage) {
  const std::string pkg(4000, 'k');
  feed.offer("1.3.0", pkg);
  feed.chunk = 1000;
  ASSERT_TRUE(update::update_check_pulse(t.app(), true));
  // Drops the announcement, so the list below holds the download's events alone.
  events.take();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(t.invoke("kivo_download_update"));
  const std::string out = testing::internal::GetCapturedStdout();
  auto got = events.take();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.back().first, "kivo_update_downloaded");
  std::uint64_t last = 0;
  // All events but the last are progress. The count must grow with each one and end at 4000; how
  // many there are is left open, since reads may split or join the server's pieces.
  for (std::size_t i = 0; i + 1 < got.size(); ++i) {
    ASSERT_EQ(got[i].first, "kivo_update_progress");
    EXPECT_GT(got[i].second["downloaded"].get<std::uint64_t>(), last);
    last = got[i].second["downloaded"];
    EXPECT_EQ(got[i].second["total"], 4000);
  }
  EXPECT_EQ(last, 4000u);
  EXPECT_EQ(got[got.size() - 2].second["percent"], 100.0);
  EXPECT_THAT(out, HasSubstr("[UpdateCheck] Download complete — staged, awaiting user install."));
  {
    auto& s = update::slots_of(t.app());
    std::lock_guard lk(s.staged_mu);
    ASSERT_TRUE(s.staged);
    EXPECT_EQ(read_file(s.staged->package), pkg);  // waiting on disk, not in memory
  }
  // A later check and download of the same version take the staged package.
  ASSERT_TRUE(update::update_check_pulse(t.app(), false));
  events.take();
  ASSERT_TRUE(t.invoke("kivo_download_update"));
  // Still one request for the package after two downloads: the second was served from the staged
  // file.
  EXPECT_EQ(feed.server.count("/pkg.zip"), 1u);
  EXPECT_EQ(events.names(), std::vector<std::string>{"kivo_update_downloaded"});
}

TEST_F(UpdateTest, DownloadFailuresStageNothing) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string text;
  } cases[] = {
      {"bad package signature", [&] { feed.offer("1.3.0", "pkg", false); }, "failed its signature check"},
      {"404", [&] { feed.offer("1.3.0", "pkg"); feed.package_status = 404; },
       "`Download request failed with status: 404 Not Found`"},
      {"nothing offered", [&] { feed.package_status = 200; feed.offer("1.2.0", "pkg"); }, "No update is currently available."},
  };
  // The rows share one feed, so the last one undoes the 404 of the row before it. No pulse runs
  // first: the download command looks for an update by itself.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    testing::internal::CaptureStdout();
    auto r = t.invoke("kivo_download_update");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), HasSubstr(c.text));
    EXPECT_THAT(out, Not(HasSubstr("Download complete")));
    // names() leaves out progress, so a rejected package may have reported some, but it must not
    // be announced as downloaded.
    EXPECT_EQ(events.names(), std::vector<std::string>{});
    auto& s = update::slots_of(t.app());
    std::lock_guard lk(s.staged_mu);
    EXPECT_FALSE(s.staged);
  }
}

TEST_F(UpdateTest, PackageWithoutLengthHasNoPercent) {
  feed.offer("1.3.0", std::string(3000, 'x'));
  feed.package_length = false;
  auto r = t.invoke("kivo_download_update");
  ASSERT_TRUE(r) << r.error();
  for (auto& [n, p] : events.take())
    if (n == "kivo_update_progress") {
      // Without a length both fields are null, so a listener must be ready to show progress
      // without a percentage.
      EXPECT_TRUE(p["total"].is_null());
      EXPECT_TRUE(p["percent"].is_null());
    }
}

// A package holding a stand-in program that records its start.
std::string stand_in_package(const fs::path& work, const std::string& version) {
  const fs::path src = work / ("src-" + version);
  fs::create_directories(src / "resources");
  // The program writes its version and its arguments to the file named by its first argument.
  // Started as "kivodex /x/r.txt", it leaves "1.3.0 /x/r.txt" there, which shows which copy ran
  // and how it was called.
  write_file(src / "kivodex", "#!/bin/sh\necho \"" + version + " $*\" > \"$1\"\n");
  // zip records the mode, and without the execute bit the unpacked program could not be started.
  fs::permissions(src / "kivodex", fs::perms(0755));
  write_file(src / "resources" / "version.txt", version);
  const fs::path zip = work / ("pkg-" + version + ".zip");
  // Zipped from inside the folder, so that kivodex lies at the top of the archive and not below
  // src-1.3.0.
  if (sh("cd " + src.string() + " && zip -r " + zip.string() + " .") != 0) throw std::runtime_error("zip failed");
  return read_file(zip);
}

TEST_F(UpdateTest, InstallSwapsTheUserCopyAndRelaunches) {
  const fs::path folder = t.app().paths().home / ".local" / "opt" / "kivodex";
  fs::create_directories(folder);
  write_file(folder / "kivodex", "#!/bin/sh\nexit 0\n");
  write_file(folder / "old-only.txt", "old");
  const fs::path marker = t.app().paths().home / "relaunched.txt";
  std::atomic<int> exits{0};
  config.exe = folder / "kivodex";
  config.relaunch_args = {marker.string()};
  // Stands in for ending the process, which would end the test run too; the counter shows that it
  // was asked for once.
  config.exit_process = [&] { ++exits; };
  reconfigure();

  EXPECT_EQ(t.invoke("kivo_install_update").error(), "No downloaded update is staged. Please download the update first.");
  feed.offer("1.3.0", stand_in_package(t.app().paths().home, "1.3.0"));
  ASSERT_TRUE(t.invoke("kivo_download_update"));
  ASSERT_TRUE(t.invoke("kivo_install_update"));
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(read_file(folder / "resources" / "version.txt"), "1.3.0");
  // The folder is exchanged as a whole, not merged, so a file that the new version lacks
  // disappears.
  EXPECT_FALSE(fs::exists(folder / "old-only.txt"));
  // The new program is a process of its own and writes its marker at some later moment, so the
  // test waits up to 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(read_file(marker), "1.3.0 " + marker.string() + "\n");
  // Nothing is left beside the installation.
  std::vector<fs::path> beside;
  for (auto& e : fs::directory_iterator(folder.parent_path())) beside.push_back(e.path().filename());
  EXPECT_EQ(beside, std::vector<fs::path>{"kivodex"});
}

TEST_F(UpdateTest, AtExitAStagedPackageReplacesTheUserCopyWithoutARelaunch) {
  const fs::path folder = t.app().paths().home / ".local" / "opt" / "kivodex";
  fs::create_directories(folder);
  write_file(folder / "kivodex", "#!/bin/sh\nexit 0\n");
  const fs::path marker = t.app().paths().home / "relaunched.txt";
  config.exe = folder / "kivodex";
  config.relaunch_args = {marker.string()};
  config.exit_process = [] { ADD_FAILURE() << "the program is already ending"; };
  reconfigure();
  update::install_staged_at_exit(t.app());  // nothing staged: nothing happens
  EXPECT_EQ(read_file(folder / "kivodex"), "#!/bin/sh\nexit 0\n");

  // Staged but running from another copy: that copy is left as it is.
  feed.offer("1.3.0", stand_in_package(t.app().paths().home, "1.3.0"));
  ASSERT_TRUE(t.invoke("kivo_download_update"));
  config.exe = t.app().paths().home / "build" / "kivodex";
  reconfigure();
  update::install_staged_at_exit(t.app());
  EXPECT_FALSE(fs::exists(folder / "resources"));

  config.exe = folder / "kivodex";
  reconfigure();
  // Makes sure a package is staged again, whatever the refused attempt left behind.
  ASSERT_TRUE(t.invoke("kivo_download_update"));
  update::install_staged_at_exit(t.app());
  EXPECT_EQ(read_file(folder / "resources" / "version.txt"), "1.3.0");
  // That something does not happen cannot be waited for; the pause gives a wrongly started program
  // time to write its marker.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(marker)) << "the new version waits for the next start";
  auto& s = update::slots_of(t.app());
  std::lock_guard lk(s.staged_mu);
  EXPECT_FALSE(s.staged);
}

TEST_F(UpdateTest, InstallRefusesOtherCopiesAndBadPackagesKeepingTheStagedUpdate) {
  const fs::path folder = t.app().paths().home / ".local" / "opt" / "kivodex";
  fs::create_directories(folder);
  write_file(folder / "kivodex", "old");
  config.exit_process = [] { ADD_FAILURE() << "the process must not end"; };
  struct Case {
    std::string name;
    fs::path exe;
    std::function<std::string()> package;
    std::string text;
  } cases[] = {
      {"system copy", "/usr/bin/kivodex", [&] { return stand_in_package(t.app().paths().home, "1.3.0"); },
       "Update it with the system's package tools"},
      {"other copy", t.app().paths().home / "build" / "kivodex",
       [&] { return stand_in_package(t.app().paths().home, "1.3.0"); }, "Updates install into the user's own copy"},
      {"not a zip", folder / "kivodex", [] { return std::string("not a zip"); }, "not a zip archive"},
      {"escaping path", folder / "kivodex",
       [&] {
         const fs::path w = t.app().paths().home / "evil";
         fs::create_directories(w / "in");
         write_file(w / "x.txt", "x");
         // Run from inside "in", zip stores the entry under the name ../x.txt, which would land
         // beside the target folder when unpacked.
         sh("cd " + (w / "in").string() + " && zip " + (w / "e.zip").string() + " ../x.txt");
         return read_file(w / "e.zip");
       },
       "outside its folder"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    config.exe = c.exe;
    reconfigure();
    feed.offer("1.3.0", c.package());
    {
      auto& s = update::slots_of(t.app());
      std::lock_guard lk(s.staged_mu);
      // The rows all offer 1.3.0, and a staged package of the same version is used again. Without
      // the reset a row would install the package of the row before.
      s.staged.reset();
    }
    // The download succeeds even for the broken packages because their signatures are right; it is
    // the install that has to refuse them.
    ASSERT_TRUE(t.invoke("kivo_download_update"));
    auto r = t.invoke("kivo_install_update");
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), HasSubstr(c.text));
    EXPECT_EQ(read_file(folder / "kivodex"), "old");
    auto& s = update::slots_of(t.app());
    std::lock_guard lk(s.staged_mu);
    EXPECT_TRUE(s.staged);  // the verified package can be tried again
  }
}

// A package written with libzip: a runnable kivodex, then `count` empty
// entries and a stored file of `big` bytes that does not compress.
std::string built_package(const fs::path& work, std::size_t count, std::size_t big = 0) {
  // Both sizes are in the name, so packages of different shape do not overwrite each other in one
  // work folder.
  const fs::path zip = work / ("built-" + std::to_string(count) + "-" + std::to_string(big) + ".zip");
  int err = 0;
  zip_t* za = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // libzip reads a source buffer when the archive is closed, not when the file is added. The text
  // must live until then, and so must noise below.
  static const std::string program = "#!/bin/sh\nexit 0\n";
  auto idx = zip_file_add(za, "kivodex", zip_source_buffer(za, program.data(), program.size(), 0), 0);
  // The upper 16 bits hold the Unix mode, here a regular file with rwxr-xr-x, so that kivodex can
  // be run after unpacking.
  zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, 0100755u << 16);
  for (std::size_t i = 0; i < count; ++i)
    zip_file_add(za, fmt::format("f/{}", i).c_str(), zip_source_buffer(za, nullptr, 0, 0), 0);
  std::string noise(big, '\0');
  // A fixed seed gives the same bytes in each run, and random bytes do not compress.
  std::mt19937_64 rng(7);
  for (std::size_t i = 0; i + 8 <= noise.size(); i += 8) {
    const auto v = rng();
    std::memcpy(noise.data() + i, &v, 8);
  }
  if (big) {
    auto b = zip_file_add(za, "resources/big.bin", zip_source_buffer(za, noise.data(), noise.size(), 0), 0);
    // Stored without compression, so the package is at least as large as the file in it.
    zip_set_file_compression(za, static_cast<zip_uint64_t>(b), ZIP_CM_STORE, 0);
  }
  // The archive is written here, so errors in writing show up at this point.
  if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
  return read_file(zip);
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& key) {
  // stol skips the blanks after the colon and stops before the unit: "VmRSS:   5120 kB" gives
  // 5120. A key that is not found gives -1.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
  return -1;
}

TEST_F(UpdateTest, OversizedPackagesAreRefusedBeforeAnythingIsReplaced) {
  const fs::path folder = t.app().paths().home / ".local" / "opt" / "kivodex";
  fs::create_directories(folder);
  write_file(folder / "kivodex", "old");
  config.exe = folder / "kivodex";
  config.exit_process = [] { ADD_FAILURE() << "the process must not end"; };
  const std::string many = built_package(t.app().paths().home, 300'000);
  // 2 MiB, twice the cap of 1048576 bytes set for the second row.
  const std::string big = built_package(t.app().paths().home, 0, 2 << 20);
  struct Case {
    std::string name;
    const std::string& package;
    // Empty braces keep the default limits, which the 300,000 entries exceed. The other rows
    // change one limit each; a margin of 2^62 bytes is more than a disk has free.
    update::PackageLimits limits;
    std::string text;
  } cases[] = {
      {"300,000 entries", many, {}, "The update package is refused: more than 20000 entries"},
      {"past the unpacked cap", big, {.max_unpacked_bytes = 1 << 20}, "The update package is refused: it unpacks to more than 1048576 bytes"},
      {"no room left on the disk", big, {.free_space_margin = std::uint64_t(1) << 62}, "Not enough free disk space"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    config.package_limits = c.limits;
    reconfigure();
    feed.offer("1.3.0", c.package);
    {
      auto& s = update::slots_of(t.app());
      std::lock_guard lk(s.staged_mu);
      s.staged.reset();
    }
    ASSERT_TRUE(t.invoke("kivo_download_update"));
    auto r = t.invoke("kivo_install_update");
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), HasSubstr(c.text));
    EXPECT_EQ(read_file(folder / "kivodex"), "old");
    // No half-unpacked folder may remain beside the installation after a refusal.
    std::vector<fs::path> beside;
    for (auto& e : fs::directory_iterator(folder.parent_path())) beside.push_back(e.path().filename());
    EXPECT_EQ(beside, std::vector<fs::path>{"kivodex"});
  }
}

TEST_F(UpdateTest, ThePackageWaitsOnDiskAndInstallsInBoundedMemory) {
  const fs::path folder = t.app().paths().home / ".local" / "opt" / "kivodex";
  fs::create_directories(folder);
  write_file(folder / "kivodex", "old");
  std::atomic<int> exits{0};
  config.exe = folder / "kivodex";
  config.relaunch_args = {(t.app().paths().home / "relaunched.txt").string()};
  config.exit_process = [&] { ++exits; };
  reconfigure();
  const std::size_t size = 96u << 20;
  feed.offer("1.3.0", built_package(t.app().paths().home, 0, size));
  ASSERT_TRUE(t.invoke("kivo_download_update"));
  {
    auto& s = update::slots_of(t.app());
    std::lock_guard lk(s.staged_mu);
    ASSERT_TRUE(s.staged);
    EXPECT_EQ(s.staged->package.parent_path(), update::updates_folder(t.app()));
    // Larger than the file alone, since the archive adds its headers and the small program.
    EXPECT_GT(fs::file_size(s.staged->package), size);
  }
  // The peak from here on: unpacking streams, so it grows by far less than the package.
  if (std::ofstream("/proc/self/clear_refs") << "5"; status_kib("VmHWM") > status_kib("VmRSS") + 1024)
    GTEST_SKIP() << "this kernel cannot reset the peak memory figure";
  // Writing 5 to clear_refs has set the peak back to the present resident size, so VmHWM now
  // measures the install alone.
  const long before = status_kib("VmRSS");
  ASSERT_TRUE(t.invoke("kivo_install_update"));
  // 32 MiB, a third of the 96 MiB package, so holding the whole package in memory would exceed it.
  EXPECT_LT(status_kib("VmHWM") - before, 32 * 1024) << "KiB more at the peak than before the install";
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(fs::file_size(folder / "resources" / "big.bin"), size);
  EXPECT_TRUE(fs::is_empty(update::updates_folder(t.app()))) << "the installed package's file is gone";
}

TEST(UpdateCleanup, EndsOnlyTheProgramsThisProcessStarted) {
  TempDir dir;
  const fs::path fake = dir / "whisper-cli";
  // A copy of sleep under this name does nothing for 30 seconds, long enough to be found running.
  fs::copy_file("/bin/sleep", fake);
  auto& children = platform::ChildProcesses::instance();
  // run() returns when the program has ended, so it needs a thread of its own while the test goes
  // on.
  auto ours = std::async(std::launch::async, [&] {
    return children.run({.program = fake, .args = {"30"}, .name = "whisper-cli"});
  });
  for (int i = 0; i < 500 && children.running() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(children.running(), 1u);
  // The same program under the same name, started by someone else.
  std::string prog = fake.string(), arg = "30";
  // posix_spawn wants writable char pointers, hence the local strings. Started this way, the
  // program is unknown to ChildProcesses.
  char* argv[] = {prog.data(), arg.data(), nullptr};
  pid_t stray = 0;
  ASSERT_EQ(posix_spawn(&stray, prog.c_str(), nullptr, nullptr, argv, environ), 0);

  update::pre_install_cleanup();
  EXPECT_EQ(children.running(), 0u);  // ended and reaped
  auto ended = ours.get();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->ending, platform::ChildOutput::Ending::signalled);
  // Signal 0 sends nothing and just checks that the process exists. One that has ended but was not
  // waited for passes this as well, so the waitpid below is needed: 0 with WNOHANG means it is
  // still running.
  EXPECT_EQ(::kill(stray, 0), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(stray, &status, WNOHANG), 0);
  ::kill(stray, SIGKILL);
  ::waitpid(stray, nullptr, 0);
}

}  // namespace
}  // namespace kivo::test
