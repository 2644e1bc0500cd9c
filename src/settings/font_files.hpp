#pragma once
// The fonts folder under the app data folder: name rules, signature check,
// atomic writes and listing, shared by the upload and web-font commands.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kivo {
class App;
}

namespace kivo::settings {

// The display name of a font file: the text after the first '_' (all of it
// when there is none), cut at its last '.'.
std::string font_name_from_file(std::string_view file_name);

// True when the text after the last '.' is ttf, otf, woff or woff2 (any ASCII case).
bool is_font_extension(std::string_view file_name);

// True when the first four bytes are a known font signature.
bool has_font_magic(std::span<const std::uint8_t> bytes);

bool is_valid_utf8(std::string_view s);

// <app data>/fonts (not created).
Result<std::filesystem::path> fonts_dir(App& app);
// The same, created with its parents when missing.
Result<std::filesystem::path> ensure_fonts_dir(App& app);

// The {name, path} record of a font file.
json custom_font(const std::filesystem::path& path);

}  // namespace kivo::settings
