#pragma once
// The outside origins of the pages' content-security policy, as the settings
// give them when the program starts.
#include "context/csp.hpp"
#include "core/app.hpp"

namespace kivo {

// The built-in origins, with the speech sockets of the speech address settings.
context::CspOrigins page_origins_at_start(const AppPaths& paths);

}  // namespace kivo
