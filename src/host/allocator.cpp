#include "host/allocator.hpp"

#include <dlfcn.h>

namespace kivo::host {

bool tune_allocator(const AllocatorTuning& t) {
  // The engine's allocator keeps its settings in plain exported variables; they are looked up,
  // not linked, so a build of the engine without them loads and runs as before.
  auto* period = static_cast<double*>(dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds"));
  auto* keep = static_cast<unsigned long long*>(dlsym(RTLD_DEFAULT, "pas_scavenger_max_epoch_delta"));
  if (!period || !keep) return false;
  *period = t.scavenge_period_ms;
  *keep = t.keep_unused_ns;
  return true;
}

}  // namespace kivo::host
