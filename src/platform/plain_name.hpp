#pragma once
// The one rule for a file name that arrives from outside (a page, a phone, a
// package, the network) and is joined to a folder of ours: a plain name can
// only ever name an entry directly inside that folder.
#include <string_view>

namespace kivo::platform {

// Not empty, not "." or "..", and without '/', '\' or NUL.
bool is_plain_file_name(std::string_view name);

}  // namespace kivo::platform
