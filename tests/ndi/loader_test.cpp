// Each case loads the runtime in a process of its own: the runtime is
// searched once per process and then fixed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "core/log.hpp"
#include "ndi/runtime.hpp"

namespace kivo::ndi {
namespace {

// Comes from the build and holds one folder per behaviour: good, initfalse and nofinder.
const std::string kDir = KIVO_NDI_STANDIN_DIR;

class NdiLoader : public ::testing::Test {
 protected:
  // The threadsafe style runs the test binary afresh for each child instead of only forking, so no
  // child inherits a runtime that is already loaded.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// In the child: set the runtime folder variables, load, and exit with 0 when
// the outcome is `want_loaded` and the second access logs nothing.
void load_in_child(const char* v6, const char* v5, const char* v4, bool want_loaded) {
  // A null value removes the variable, so settings in the tester's own environment cannot leak
  // into a case.
  for (auto [name, value] : {std::pair{"NDI_RUNTIME_DIR_V6", v6}, {"NDI_RUNTIME_DIR_V5", v5}, {"NDI_RUNTIME_DIR_V4", v4}}) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  bool loaded = runtime() != nullptr;
  int later_lines = 0;
  // The sink is added after the first access, so it counts only what the second one logs; a search
  // that ran again would show up here.
  auto sink = log::add_sink([&](log::Level, std::string_view, std::string_view) { ++later_lines; });
  bool again = runtime() != nullptr;
  log::remove_sink(sink);
  // Leaves the process with the verdict as its exit code. EXPECT_EXIT also matches its pattern
  // against the child's stderr, which is how the messages of the first access are checked.
  std::exit(loaded == want_loaded && again == loaded && later_lines == 0 ? 0 : 1);
}

TEST_F(NdiLoader, GoodRuntimeLoadsAndTheFirstFolderWins) {
  std::string v5 = kDir + "/good", v4 = kDir + "/good/";
  EXPECT_EXIT(load_in_child(nullptr, v5.c_str(), v4.c_str(), true), ::testing::ExitedWithCode(0),
              "\\[NDI-OUT\\] Loaded NDI runtime from " + kDir + "/good/libndi.so.6");
}

TEST_F(NdiLoader, InitialiseFalseIsSkippedAndTheSearchGoesOn) {
  // The V6 folder is searched before V5, so the unusable library is met first, and the pattern
  // requires its message to come before the successful load.
  std::string bad = kDir + "/initfalse", good = kDir + "/good";
  EXPECT_EXIT(load_in_child(bad.c_str(), good.c_str(), nullptr, true), ::testing::ExitedWithCode(0),
              "initfalse/libndi.so.6 present but unusable: NDIlib_initialize\\(\\) returned false \\(unsupported "
              "CPU\\?\\)(.|\n)*Loaded NDI runtime from .*/good/libndi.so.6");
}

TEST_F(NdiLoader, MissingEntryPointIsNamedAndTheLibraryLeftOut) {
  // The trailing slash must not be doubled when the file name is joined on, or the pattern would
  // not match.
  std::string bad = kDir + "/nofinder/";
  EXPECT_EXIT(load_in_child(bad.c_str(), nullptr, nullptr, false), ::testing::ExitedWithCode(0),
              "nofinder/libndi.so.6 present but unusable: missing NDIlib_find_get_current_sources: (.|\n)*"
              "NDI runtime \\(libndi\\) not found. Install the NDI Tools/Runtime to enable broadcast output.");
}

TEST_F(NdiLoader, AbsentRuntimeLogsOneErrorAndStaysAbsent) {
  // With no folder set only the bare library names are left, so this case needs a machine where
  // the system loader finds none of them.
  EXPECT_EXIT(load_in_child(nullptr, nullptr, nullptr, false), ::testing::ExitedWithCode(0),
              "\\[NDI-OUT\\] NDI runtime \\(libndi\\) not found. Install the NDI Tools/Runtime to enable broadcast output.");
}

TEST(NdiCandidates, FoldersFirstThenSonamesAndNeverARelativeFolder) {
  auto env = [](std::map<std::string, std::string> vars) {
    // Captures the map by value because the returned function outlives the parameter.
    return [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  };
  std::vector<std::string> bare = {"libndi.so.6", "libndi.so.5", "libndi.so"};
  EXPECT_EQ(runtime_candidates(env({})), bare);
  // V4 is listed first here, yet V5 must come out first: the order is that of the versions. Each
  // folder is tried with all three file names before the next folder.
  auto two = runtime_candidates(env({{"NDI_RUNTIME_DIR_V4", "/opt/v4/"}, {"NDI_RUNTIME_DIR_V5", "/opt/v5"}}));
  std::vector<std::string> want = {"/opt/v5/libndi.so.6", "/opt/v5/libndi.so.5", "/opt/v5/libndi.so",
                                   "/opt/v4/libndi.so.6", "/opt/v4/libndi.so.5", "/opt/v4/libndi.so"};
  want.insert(want.end(), bare.begin(), bare.end());
  EXPECT_EQ(two, want);
  // Relative, empty or non-UTF-8 folders add nothing.
  EXPECT_EQ(runtime_candidates(env({{"NDI_RUNTIME_DIR_V6", "."}, {"NDI_RUNTIME_DIR_V5", "lib"},
                                    {"NDI_RUNTIME_DIR_V4", "/opt/\xff"}})),
            bare);
}

}  // namespace
}  // namespace kivo::ndi
