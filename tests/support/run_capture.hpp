// Runs a shell command for the tests and returns its standard output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace kivo::test {

// Its exit status goes to `status` when given (-1 when it did not exit).
inline std::string run_capture(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

}  // namespace kivo::test
