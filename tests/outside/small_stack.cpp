// Every test of this program runs on a small stack: before main, the program
// starts itself again with a 512 KiB stack limit (which the threads it makes
// take as their stack size too), so that anything that recurses once per
// nesting level of outside input ends the test instead of passing by luck.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr rlim_t kSmallStack = 512 * 1024;

[[maybe_unused]] const bool small_stack = [] {
  if (std::getenv("KIVO_SMALL_STACK")) return true;
  rlimit lim{};
  if (::getrlimit(RLIMIT_STACK, &lim) != 0) return false;
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur <= kSmallStack) return true;
  lim.rlim_cur = kSmallStack;
  if (::setrlimit(RLIMIT_STACK, &lim) != 0) return false;
  ::setenv("KIVO_SMALL_STACK", "1", 1);
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv("/proc/self/exe", argv.data());
  return false;  // exec failed: the tests run on the stack they have
}();

}  // namespace

// The limit the tests run under, for a test that checks it.
rlim_t kivo_test_stack_limit() {
  rlimit lim{};
  ::getrlimit(RLIMIT_STACK, &lim);
  return lim.rlim_cur;
}
