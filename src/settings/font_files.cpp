/*
 * Decides which names and bytes count as a font, where the fonts folder lies, and how a font file
 * is shown to the page. The upload, listing and download commands share these rules, so a file
 * that one of them stores is recognised by the others. The functions keep no state; the folder is
 * derived from the app's paths on each call.
 */
#include "settings/font_files.hpp"


#include "core/app.hpp"

namespace kivo::settings {

namespace fs = std::filesystem;

std::string font_name_from_file(std::string_view file_name) {
  std::string_view rest = file_name;
  // "1700000000000_Open Sans Bold.ttf" gives "Open Sans Bold", and "a_b.c.otf" gives "b.c".
  if (auto u = rest.find('_'); u != std::string_view::npos) rest = rest.substr(u + 1);
  if (auto d = rest.rfind('.'); d != std::string_view::npos) rest = rest.substr(0, d);
  return std::string(rest);
}

bool is_font_extension(std::string_view file_name) {
  auto d = file_name.rfind('.');
  if (d == std::string_view::npos) return false;
  std::string ext;
  for (char c : file_name.substr(d + 1)) ext.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  return ext == "ttf" || ext == "otf" || ext == "woff" || ext == "woff2";
}

bool has_font_magic(std::span<const std::uint8_t> b) {
  if (b.size() < 4) return false;
  std::string_view head(reinterpret_cast<const char*>(b.data()), 4);
  // The explicit length matters: this signature starts with a zero byte, at which a plain literal
  // would end.
  return head == std::string_view("\x00\x01\x00\x00", 4) || head == "OTTO" || head == "true" || head == "typ1" ||
         head == "wOFF" || head == "wOF2";
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid, and the test keeps the loop below
    // inside it.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses code points written longer than needed, values past the Unicode range, and
    // surrogates. The bytes C0 80 decode to 0, which is below 0x80, so they fail.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

Result<fs::path> fonts_dir(App& app) {
  const auto& data = app.paths().app_data;
  if (data.empty()) return fail("Could not resolve the application data folder");
  return data / "fonts";
}

Result<fs::path> ensure_fonts_dir(App& app) {
  auto dir = fonts_dir(app);
  if (!dir) return dir;
  std::error_code ec;
  // If the existence test itself fails, creation is still tried, and its error is the one
  // reported.
  if (!fs::exists(*dir, ec)) {
    fs::create_directories(*dir, ec);
    if (ec) return fail(ec.message());
  }
  return dir;
}

json custom_font(const fs::path& path) {
  std::string file = path.filename().string();
  std::string full = path.string();
  // A path that is not valid UTF-8 is given as an empty text, while the name is still filled in.
  return json{{"name", font_name_from_file(file)}, {"path", is_valid_utf8(full) ? full : std::string()}};
}

}  // namespace kivo::settings
