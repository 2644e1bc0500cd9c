#include "testhost/host_script.hpp"

namespace kivo::testhost {

std::string inject_host_script(std::string_view html, const std::string& script_src) {
  const std::string tag = "<script src=\"" + script_src + "\"></script>";
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  // The end of the first opening tag named `tag` ("<head>" or "<head ...>"), or npos.
  auto after_tag = [&](std::string_view tag) -> std::size_t {
    for (std::size_t i = 0; i + tag.size() + 1 < html.size(); ++i) {
      if (html[i] != '<') continue;
      bool match = true;
      for (std::size_t k = 0; k < tag.size(); ++k) {
        if (lower(html[i + 1 + k]) != tag[k]) {
          match = false;
          break;
        }
      }
      if (!match) continue;
      char next = html[i + 1 + tag.size()];
      if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r') continue;
      auto close = html.find('>', i);
      return close == std::string_view::npos ? std::string_view::npos : close + 1;
    }
    return std::string_view::npos;
  };
  std::size_t at = after_tag("head");
  if (at == std::string_view::npos) at = after_tag("html");
  if (at == std::string_view::npos) {
    // No head or html element: put the script first, after a doctype if there is one.
    at = 0;
    if (html.size() >= 2 && html[0] == '<' && html[1] == '!') {
      auto close = html.find('>');
      if (close != std::string_view::npos) at = close + 1;
    }
  }
  std::string out;
  out.reserve(html.size() + tag.size());
  out.append(html.substr(0, at));
  out.append(tag);
  out.append(html.substr(at));
  return out;
}

}  // namespace kivo::testhost
