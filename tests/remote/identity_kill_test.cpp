// A writer killed at any moment while it replaces the identity file never
// leaves a broken file behind: a fresh start keeps one of the identities.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "platform/atomic_file.hpp"
#include "remote/identity.hpp"
#include "support/test_app.hpp"

using namespace kivo;

TEST(RemoteIdentityFile, KillNineWhileWritingKeepsAWholeIdentity) {
  test::TempDir dir;
  const auto file = dir / "remote_identity.json";
  ASSERT_TRUE(platform::write_file_atomic(file, remote::identity_text("first-run", 8100)));
  std::mt19937 rng(12345);
  std::set<std::string> seen_ids;
  for (int round = 0; round < 25; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Rewrites the file as fast as it can until it is killed.
      for (unsigned i = static_cast<unsigned>(round) * 100000;; ++i) {
        const std::string id = "run-" + std::to_string(i) + std::string(i % 7 * 50, 'x');
        (void)platform::write_file_atomic(file, remote::identity_text(id, static_cast<std::uint16_t>(8000 + i % 1000)));
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(2000, 40000)(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::ifstream f(file, std::ios::binary);
    ASSERT_TRUE(f) << "round " << round;
    std::stringstream ss;
    ss << f.rdbuf();
    const auto id = remote::identity_from_text(ss.str());
    EXPECT_TRUE(id.persisted) << "round " << round << ": " << ss.str();
    EXPECT_TRUE(id.server_id == "first-run" || id.server_id.starts_with("run-")) << ss.str();
    EXPECT_EQ(ss.str(), remote::identity_text(id.server_id, id.port));
    seen_ids.insert(id.server_id);
  }
  // The writer got through rewrites in between.
  EXPECT_GE(seen_ids.size(), 3u);
}
