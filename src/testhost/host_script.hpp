#pragma once
// The page side of the test host: the `window.__kivoHost` script that is put
// into every HTML page the test host serves.
#include <string>
#include <string_view>

namespace kivo::testhost {

// The script text (without <script> tags) for a page of window `label`.
std::string host_script(const std::string& label, const std::string& token);

// The page with a classic script element loading `script_src` (a same-origin
// address, so the page's content-security policy admits it by 'self') as the
// first element of its head: it runs before any script of the page.
// script_src must need no HTML escaping (percent-encode it).
std::string inject_host_script(std::string_view html, const std::string& script_src);

}  // namespace kivo::testhost
