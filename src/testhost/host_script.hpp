#pragma once
// The test host puts the page script into every HTML page it serves: as the
// first element of the head, so that it runs before the page's own scripts.
#include <string>
#include <string_view>

namespace kivo::testhost {

// The page with `<script src="script_src"></script>` first in its head (or
// first in the document when it has no head). script_src must need no HTML
// escaping (percent-encode it).
std::string inject_host_script(std::string_view html, const std::string& script_src);

}  // namespace kivo::testhost
