#pragma once
// The file a page's media location names, read by the same rule the pages use
// (ui/src/content/mediaLocation.ts): a local-file address of any run (the
// asset scheme, either window host's loopback /__kivo/file/ route; query and
// fragment dropped), a file:// location, or a plain absolute path. Web, data,
// object and page-database addresses name no file.
#include <string>
#include <string_view>

namespace kivo::bridge {

// The decoded absolute path, or empty when the location names no file. A
// %XX escape becomes its byte and a malformed one stays; when the bytes so
// made are no UTF-8 text, the text stays undecoded.
std::string media_file_path(std::string_view location);

}  // namespace kivo::bridge
