// Forwarding from a legacy all-users copy and the user's launcher.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/install_migration.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace kivo::platform;
using kivo::test::TempDir;

namespace {

// Checks how a start decides between forwarding to a user's copy, tidying launchers and simply
// carrying on. Most tests build an InstallContext by hand, list the existing files in a FakeOps,
// call run_install_migration and then compare the recorded effects. Forwarded is thrown where the
// process would otherwise end, so a test tells a forwarded launch from a normal start by whether
// the exception arrives. Two tests call the path check and the Exec quoting directly, and the last
// one uses the real InstallOps inside a temporary folder.
struct Forwarded {};

// Records every effect; files "exist" when listed.
class FakeOps : public InstallOps {
 public:
  std::set<fs::path> files;
  // Programs whose spawn reports failure; being listed in files as well makes them present but
  // impossible to start.
  std::set<fs::path> unstartable;
  std::vector<std::pair<fs::path, std::vector<std::string>>> spawned;
  std::vector<fs::path> removed;
  std::vector<std::pair<fs::path, std::string>> written;
  std::vector<std::string> lines;

  bool exists(const fs::path& p) override { return files.contains(p); }
  bool spawn(const fs::path& p, const std::vector<std::string>& args) override {
    // Recorded before the result is known, so failed attempts count too: with kFirst unstartable,
    // a forward to kSecond leaves two entries.
    spawned.emplace_back(p, args);
    return !unstartable.contains(p);
  }
  // Neither this nor write_file changes files, so a removed path still exists for later calls and
  // a written one does not start to.
  void remove(const fs::path& p) override { removed.push_back(p); }
  void write_file(const fs::path& p, const std::string& text) override { written.emplace_back(p, text); }
  void log_line(const std::string& line) override { lines.push_back(line); }
  // The caller relies on this not returning; throwing keeps that promise and leaves the test
  // process alive.
  [[noreturn]] void exit_forwarded() override { throw Forwarded{}; }
};

// kFirst is tried before kSecond; the forwarding tests depend on that order.
const fs::path kFirst = "/home/ann/.local/opt/kivodex/kivodex";
const fs::path kSecond = "/home/ann/.local/bin/kivodex";
const fs::path kUserLauncher = "/home/ann/.local/share/applications/com.kivo.kivodex.desktop";

InstallContext legacy_launch(std::vector<std::string> args = {}) {
  return InstallContext{fs::path("/opt/Kivodex/kivodex"), "/home/ann", std::nullopt, std::move(args)};
}

}  // namespace

TEST(InstallMigration, LegacyLocationTest) {
  // The prefix has to match whole path components after normalising: "//opt//Kivodex/./kivodex"
  // counts as below /opt, while "/optional" and "/usrlocal" merely begin with the same letters.
  struct Case {
    const char* exe;
    bool legacy;
  } cases[] = {{"/usr/bin/kivodex", true},         {"/usr/local/lib/kivodex/kivodex", true},
               {"/opt/Kivodex/kivodex", true},     {"//opt//Kivodex/./kivodex", true},
               {"/home/ann/.local/opt/kivodex/kivodex", false}, {"/usrlocal/kivodex", false},
               {"/optional/kivodex", false},       {"/home/ann/build/kivodex", false}};
  for (auto& c : cases) EXPECT_EQ(is_legacy_location(c.exe), c.legacy) << c.exe;
}

TEST(InstallMigration, ForwardsToTheFirstUserCopyWithArgumentsUnchanged) {
  FakeOps ops;
  ops.files = {kFirst, kSecond};
  // The space and the empty last argument would be lost if the arguments were ever joined and
  // split again.
  EXPECT_THROW(run_install_migration(legacy_launch({"--open", "Sunday service.kivo", ""}), ops), Forwarded);
  ASSERT_EQ(ops.spawned.size(), 1u);
  EXPECT_EQ(ops.spawned[0].first, kFirst);
  EXPECT_EQ(ops.spawned[0].second, (std::vector<std::string>{"--open", "Sunday service.kivo", ""}));
  ASSERT_EQ(ops.lines.size(), 1u);
  EXPECT_EQ(ops.lines[0],
            "[InstallMigration] Legacy all-users installation detected. Forwarding to active user installation: "
            "\"/home/ann/.local/opt/kivodex/kivodex\"");
  EXPECT_TRUE(ops.removed.empty());
  EXPECT_TRUE(ops.written.empty());
}

TEST(InstallMigration, TriesTheNextCopyWhenOneCannotStart) {
  FakeOps ops;
  ops.files = {kFirst, kSecond};
  ops.unstartable = {kFirst};
  EXPECT_THROW(run_install_migration(legacy_launch(), ops), Forwarded);
  ASSERT_EQ(ops.spawned.size(), 2u);
  EXPECT_EQ(ops.spawned[1].first, kSecond);
}

TEST(InstallMigration, LegacyLaunchWithoutUserCopyStartsNormallyAndTouchesNoLauncher) {
  // First round: no user copy exists. Second round: both exist but neither starts. Both must fall
  // through to a normal start.
  for (auto unstartable : {false, true}) {
    FakeOps ops;
    if (unstartable) {
      ops.files = {kFirst, kSecond};
      ops.unstartable = {kFirst, kSecond};
    }
    // A launcher that a user copy would remove is present, so the empty removed list shows that a
    // legacy launch leaves it alone.
    ops.files.insert("/usr/share/applications/com.kivo.kivodex.desktop");
    EXPECT_NO_THROW(run_install_migration(legacy_launch(), ops));
    EXPECT_TRUE(ops.removed.empty());
    EXPECT_TRUE(ops.written.empty());
  }
  FakeOps no_home;
  no_home.files = {kFirst};
  auto ctx = legacy_launch();
  // kFirst exists, but without a home folder there is nothing to derive its path from, so no spawn
  // is attempted.
  ctx.home.reset();
  EXPECT_NO_THROW(run_install_migration(ctx, no_home));
  EXPECT_TRUE(no_home.spawned.empty());
}

TEST(InstallMigration, NeverRelaunchesItself) {
  // A home under /opt makes the user copy itself a "legacy" location.
  FakeOps ops;
  const fs::path self = "/opt/home/ann/.local/opt/kivodex/kivodex";
  ops.files = {self};
  // The "." component makes this path compare unequal to self until it is normalised; a plain
  // comparison would take the running program for another copy and start it again.
  InstallContext ctx{fs::path("/opt/home/ann/.local//opt/kivodex/./kivodex"), "/opt/home/ann", std::nullopt, {}};
  EXPECT_NO_THROW(run_install_migration(ctx, ops));
  EXPECT_TRUE(ops.spawned.empty());
}

TEST(InstallMigration, UserCopyRemovesLegacyLaunchersAndCreatesItsOwnOnce) {
  FakeOps ops;
  ops.files = {"/usr/share/applications/com.kivo.kivodex.desktop"};
  InstallContext ctx{kFirst, "/home/ann", std::nullopt, {}};
  run_install_migration(ctx, ops);
  EXPECT_EQ(ops.removed, std::vector<fs::path>{"/usr/share/applications/com.kivo.kivodex.desktop"});
  ASSERT_EQ(ops.written.size(), 1u);
  EXPECT_EQ(ops.written[0].first, kUserLauncher);
  // Exec is quoted and Path is not; the newline in each search pins the end of the value.
  EXPECT_NE(ops.written[0].second.find("Exec=\"/home/ann/.local/opt/kivodex/kivodex\"\n"), std::string::npos);
  EXPECT_NE(ops.written[0].second.find("Path=/home/ann/.local/opt/kivodex\n"), std::string::npos);

  // An existing launcher is left as it is; XDG_DATA_HOME moves it.
  FakeOps again;
  again.files = {kUserLauncher};
  run_install_migration(ctx, again);
  EXPECT_TRUE(again.written.empty());
  // The launcher in files no longer counts, because the lookup moves to /data/ann/applications,
  // where nothing exists yet.
  ctx.xdg_data_home = "/data/ann";
  run_install_migration(ctx, again);
  ASSERT_EQ(again.written.size(), 1u);
  EXPECT_EQ(again.written[0].first, "/data/ann/applications/com.kivo.kivodex.desktop");

  // Without HOME the legacy launchers still go, and no launcher is made.
  FakeOps no_home;
  no_home.files = {"/usr/local/share/applications/com.kivo.kivodex.desktop"};
  run_install_migration(InstallContext{kFirst, std::nullopt, std::nullopt, {}}, no_home);
  EXPECT_EQ(no_home.removed.size(), 1u);
  EXPECT_TRUE(no_home.written.empty());
}

TEST(InstallMigration, ExecQuotingKeepsOddPathsIntact) {
  // Two layers of escaping add up: a double quote first becomes \" and then \\", and a single
  // backslash grows to four. A percent sign is doubled so that it is not read as a field code, and
  // a single quote needs nothing.
  struct Case {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/home/ann/My Apps/kivodex", R"("/home/ann/My Apps/kivodex")"},
      {"/home/o'neil/kivodex", R"("/home/o'neil/kivodex")"},
      {"/home/a\"b/$x`y`/kivodex", R"("/home/a\\"b/\\$x\\`y\\`/kivodex")"},
      {"/home/back\\slash/kivodex", R"("/home/back\\\\slash/kivodex")"},
      {"/home/100%/kivodex", R"("/home/100%%/kivodex")"},
  };
  for (auto& c : cases) EXPECT_EQ(desktop_exec_quote(c.path), c.exec) << c.path;
}

TEST(InstallMigration, RealSpawnPassesArgumentsAndLauncherIsWritten) {
  TempDir t;
  auto script = t / "fake kivodex";
  auto out = t / "args.txt";
  {
    // The inner scope closes the stream before the spawn; Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream s(script);
    // Written whole, then renamed, so the test never reads half of it.
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << out.string() << ".tmp'; done\nmv '"
      << out.string() << ".tmp' '" << out.string() << "'\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  InstallOps ops;
  ASSERT_TRUE(ops.spawn(script, {"one arg", "two"}));
  EXPECT_FALSE(ops.spawn(t / "missing", {}));
  // The script may still be running when spawn returns, so wait up to 1000 x 10 ms = 10 s. If the
  // file never appears, both reads give empty strings and the comparisons fail.
  for (int i = 0; i < 1000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(out);
  std::string a, b;
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_EQ(a, "one arg");
  EXPECT_EQ(b, "two");

  InstallContext ctx{t / "bin" / "kivodex", (t / "home").string(), std::nullopt, {}};
  // This layout replaces the system locations: no prefix matches the temporary folder, so the
  // launch counts as a user copy, and the only legacy launcher it can delete is the one made here.
  InstallLayout layout{{"/nonexistent-prefix"}, {t / "legacy.desktop"}};
  std::ofstream(t / "legacy.desktop") << "[Desktop Entry]\n";
  run_install_migration(ctx, ops, layout);
  EXPECT_FALSE(fs::exists(t / "legacy.desktop"));
  // The test never creates the home folder, so finding the launcher also shows that its parent
  // folders were made.
  std::ifstream launcher(t / "home/.local/share/applications/com.kivo.kivodex.desktop");
  std::string first;
  std::getline(launcher, first);
  EXPECT_EQ(first, "[Desktop Entry]");
}
