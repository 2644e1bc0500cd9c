#pragma once
// The page side of the test host: the `window.__kivoHost` script that is put
// into every HTML page the test host serves.
#include <string>
#include <string_view>

namespace kivo::testhost {

// The script text (without <script> tags) for a page of window `label`.
std::string host_script(const std::string& label, const std::string& token);

// The page with the script inserted as the first element of its head, so it
// runs before any script of the page.
std::string inject_host_script(std::string_view html, const std::string& script);

}  // namespace kivo::testhost
