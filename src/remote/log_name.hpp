#pragma once
// The module name every line the remote server writes to the log carries.

namespace kivo::remote {

inline constexpr const char* kModule = "remote";

}  // namespace kivo::remote
