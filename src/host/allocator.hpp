#pragma once
// The web engine's allocator returns memory that has gone unused for a third of a second and looks
// for such memory ten times a second. A page that changes once a second (a clock) then gives back
// and takes again the same pages every second: wakeups, page faults and zeroed pages for nothing.
// Tuned here, the allocator looks once a second and keeps memory used within the last three
// seconds.
// Both the window process and each web process (through the web extension) apply it.

namespace kivo::host {

struct AllocatorTuning {
  double scavenge_period_ms = 1000;
  // Memory unused for longer than this is given back (nanoseconds).
  unsigned long long keep_unused_ns = 3'000'000'000ULL;
};

// Applies the tuning to the engine's allocator of this process; false when the engine has no such
// allocator (another build of it), which leaves everything as it was.
bool tune_allocator(const AllocatorTuning& t = {});

}  // namespace kivo::host
