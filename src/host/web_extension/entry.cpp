// Loaded by WebKit into each web process of the program's windows: applies the allocator tuning
// there (see host/allocator.hpp). It uses no WebKit call, so it needs none of WebKit's headers.
#include "host/allocator.hpp"

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(void* /*extension*/) {
  kivo::host::tune_allocator();
}
