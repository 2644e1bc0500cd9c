#pragma once
// Web-font download from the Google Fonts CSS service.
//
// Service addresses, read from the environment at each call:
//   KIVO_GOOGLE_FONTS_CSS_URL    origin of the CSS service (default https://fonts.googleapis.com);
//                                the style sheets are fetched from {origin}/css2?...
//   KIVO_GOOGLE_FONTS_FILE_HOST  when set (e.g. http://127.0.0.1:8123), font files are fetched
//                                from this origin instead of the origin of their https:// url;
//                                the url's path and query are kept.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::settings {

inline constexpr const char* kFontsUserAgent = "Mozilla/5.0";
inline constexpr const char* kDefaultFontsCssUrl = "https://fonts.googleapis.com";
inline constexpr long kFontsTimeoutSeconds = 20;  // each request, whole
inline constexpr std::size_t kMaxStyleSheetBytes = 4u << 20;  // 4 MiB
inline constexpr std::size_t kMaxFontFileBytes = 32u << 20;   // 32 MiB
// Font files fetched for one family at most (nine weights, two styles).
inline constexpr int kMaxFilesPerFamily = 18;

// CSS readers over one @font-face block.
std::optional<std::string> css_function_arg(std::string_view block, std::string_view name);
std::optional<std::string> css_value_after(std::string_view block, std::string_view name);

// The weight of a font-weight value: its first word as an unsigned 16-bit number, else 400.
std::uint16_t parse_weight(const std::optional<std::string>& value);
// Thin ... Black for 100-900 except 400; empty otherwise.
std::string_view weight_name(std::uint16_t weight);
// Letters, digits and '-' kept, everything else a word break; words joined by one space.
std::string clean_family(std::string_view family);
std::string variant_name(std::string_view cleaned_family, std::uint16_t weight, bool italic);
// File extension for a format(...) value (nullopt: no format given).
std::string_view extension_for_format(const std::optional<std::string>& format);
// Percent-encodes a family for the query: spaces as '+', unreserved characters kept.
std::string encode_family(std::string_view family);
// Unicode white space trimmed at both ends.
std::string trim_text(std::string_view s);

}  // namespace kivo::settings
