#pragma once

namespace kivo::host {

// The script that defines window.__kivoHost in app-origin pages.
extern const char* const kPageScript;

}  // namespace kivo::host
