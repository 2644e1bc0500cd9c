#pragma once
// The output pages of tests/output_gui/pages as the GTK host's app pages, by
// file name: transparent but for a red bar along the bottom quarter; black
// behind the bar on the opaque outputs.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "host/gtk_host.hpp"

namespace kivo::test {

inline host::HttpResponse output_page(std::string_view path) {
  static const auto pages = std::filesystem::path(KIVO_SOURCE_DIR) / "tests/output_gui/pages";
  host::HttpResponse r;
  std::string name(path.substr(path.rfind('/') + 1));
  auto file = pages / name;
  if (name.empty() || !std::filesystem::is_regular_file(file)) {
    r.status = 404;
    return r;
  }
  std::ifstream in(file, std::ios::binary);
  r.body.assign(std::istreambuf_iterator<char>(in), {});
  r.mime = file.extension() == ".html" ? "text/html" : "text/javascript";
  return r;
}

}  // namespace kivo::test
