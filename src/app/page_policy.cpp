/*
 * Fills the speech sources of the page policy's origins from the speech addresses read at start.
 */
#include "app/page_policy.hpp"

#include "ai/speech_addresses.hpp"

namespace kivo {

context::CspOrigins page_origins_at_start(const AppPaths& paths) {
  context::CspOrigins origins;
  origins.speech_sources = ai::speech_connect_sources(ai::speech_addresses_at_start(paths));
  return origins;
}

}  // namespace kivo
