#pragma once
// Runs a test binary's own cases inside tests/support/mdns_sandbox.sh: a
// private network with its own avahi-daemon. The outer case runs the binary
// again, filtered to the inner cases, and reports their outcome; the inner
// cases run only there (KIVO_MDNS_SANDBOX is set inside).
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace kivo::test {

inline bool inside_mdns_sandbox() { return std::getenv("KIVO_MDNS_SANDBOX") != nullptr; }

struct SandboxRun {
  int status = -1;      // the command's exit status; 77: no sandbox here
  std::string output;   // stdout and stderr together
};

// Runs `command` (a shell command line) inside the sandbox.
inline SandboxRun run_in_mdns_sandbox(const std::string& command) {
  const std::string line = "timeout 240 " KIVO_SOURCE_DIR "/tests/support/mdns_sandbox.sh " + command + " 2>&1";
  SandboxRun run;
  FILE* p = ::popen(line.c_str(), "r");
  if (!p) return run;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) run.output.append(buf.data(), n);
  const int st = ::pclose(p);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return run;
}

// This test binary's own path.
inline std::string self_executable() {
  std::array<char, 4096> buf{};
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), std::size_t(n)) : std::string();
}

}  // namespace kivo::test
