#include "app/run_app.hpp"

#include <cstdio>

namespace kivo {

int run_app(int, char**) {
  std::fprintf(stderr, "Kivodex: the window host is not built into this binary yet.\n");
  return 0;
}

}  // namespace kivo
