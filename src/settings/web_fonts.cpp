// font_download_google_font and the list of popular families.
#include "settings/web_fonts.hpp"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "assets/http.hpp"
#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/log.hpp"
#include "platform/atomic_file.hpp"
#include "settings/font_files.hpp"
#include "settings/commands.hpp"

namespace kivo::settings {

namespace fs = std::filesystem;

namespace {

// Decodes one UTF-8 code point at s[i]; advances i. Invalid bytes decode as U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length; 0 marks a byte that cannot start a sequence. For C3 A9 the
  // length is 2, the lead leaves 3, and 3 * 64 + 0x29 makes U+00E9.
  std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    // Moving on by one byte guarantees progress, so the callers' loops end on any input.
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// The Unicode white space set, written out so that trimming does not depend on the locale. It
// includes the no-break space, which is_ascii_space does not.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns a view into s, so the text behind it must outlive the result.
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

locale_t utf8_locale() {
  // Made once and kept for the life of the process, without touching the global locale. If the
  // UTF-8 locale is not installed, the plain "C" one stands in, and letters beyond ASCII may then
  // not be recognised.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

bool is_letter_or_digit(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return iswalnum_l(static_cast<wint_t>(c), utf8_locale()) != 0;
}

std::string env_or(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return v && *v ? std::string(v) : std::string(fallback);
}

std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// The url to fetch for a font file: the file host override replaces the origin.
std::string font_fetch_url(const std::string& url) {
  const char* host = std::getenv("KIVO_GOOGLE_FONTS_FILE_HOST");
  if (!host || !*host) return url;
  auto rest = url.find('/', std::string_view("https://").size());
  std::string tail = rest == std::string::npos ? std::string("/") : url.substr(rest);
  return strip_trailing_slashes(host) + tail;
}

std::int64_t now_millis() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A clock set before 1970 gives 0, so the file name prefix never carries a minus sign.
  return ms < 0 ? 0 : ms;
}

// The display names of the fonts already in the folder.
std::set<std::string> installed_font_names(const fs::path& dir) {
  // The time prefix and the extension are cut off, so these names compare directly with
  // variant_name. A variant stored as ttf therefore also counts as installed when woff2 is
  // offered.
  std::set<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // An unreadable folder counts as empty, which means that the variants are downloaded again.
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!is_valid_utf8(name) || name.starts_with('.') || !is_font_extension(name)) continue;
    names.insert(font_name_from_file(name));
  }
  return names;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// "404 Not Found"; a status without a standard phrase says so.
std::string status_text(long status) {
  auto reason = http::reason_phrase(status);
  if (reason.empty()) return fmt::format("{} <unknown status code>", status);
  return fmt::format("{} {}", status, reason);
}

struct Fetched {
  long status = 0;
  std::string body;  // empty unless the status is 2xx
};

// GET url with the User-Agent as the only request header of our own. An error
// answer comes back as its status without its body; a failure carries the
// status when one had arrived before it (the body could not be read in full,
// or was larger than max_body).
std::expected<Fetched, http::Error> fetch(http::Client& client, const std::string& url, std::size_t max_body) {
  http::Request req;
  req.url = url;
  req.headers = {{"Accept", ""}};
  req.user_agent = kFontsUserAgent;
  req.timeout_seconds = kFontsTimeoutSeconds;
  req.accept_compressed = false;
  Fetched out;
  auto too_large = [&] { return fail(fmt::format("the response is larger than the limit of {} bytes", max_body)); };
  http::StreamHandlers h;
  h.on_start = [&](long status, std::optional<std::uint64_t> length) -> Result<void> {
    out.status = status;
    // A declared length above the limit is refused before any of the body is taken. For an error
    // status the length does not matter, as its body is dropped.
    if (is_success(status) && length && *length > max_body) return too_large();
    return {};
  };
  h.on_chunk = [&](const char* data, std::size_t n) -> Result<void> {
    // Answers success while dropping the bytes, so that the transfer is not turned into a failure
    // and the error status reaches the caller.
    if (!is_success(out.status)) return {};
    // Covers responses whose length was absent or wrong. With a limit of 100 and 90 bytes held, a
    // piece of 10 still fits and one of 11 is refused.
    if (out.body.size() + n > max_body) return too_large();
    out.body.append(data, n);
    return {};
  };
  auto r = client.stream(req, h);
  if (!r) {
    long status = r.error().status;
    // A transfer that breaks after an error status is still that status. After a 2xx status it
    // stays a failure, since the body is incomplete.
    if (status != 0 && !is_success(status)) return Fetched{status, {}};
    return std::unexpected(std::move(r.error()));
  }
  out.status = *r;
  if (!is_success(out.status)) out.body.clear();
  return out;
}

Result<std::string> fetch_css(http::Client& client, const std::string& url) {
  auto r = fetch(client, url, kMaxStyleSheetBytes);
  if (!r) return fail(r.error().message);
  if (!is_success(r->status)) return fail(fmt::format("Google Fonts returned {}", status_text(r->status)));
  return std::move(r->body);
}

}  // namespace

// Fetches the family's style sheet, then walks its @font-face blocks and stores one file per
// weight and style that is not yet installed. A failed font download is logged and passed over,
// while a failed style sheet request or disk write ends the command with an error.
Result<json> font_download_google_font(Call& c) {
  std::string family = trim_text(c.text("payload"));
  if (family.empty()) return fail("No font family provided");

  auto dir = ensure_fonts_dir(c.app());
  if (!dir) return fail(dir.error());

  http::Client client;  // one handle: the requests below run one after another
  if (!client.ok()) return fail("Could not create the HTTP client");

  std::string base = strip_trailing_slashes(env_or("KIVO_GOOGLE_FONTS_CSS_URL", kDefaultFontsCssUrl));
  std::string query_family = encode_family(family);
  auto css = fetch_css(client, fmt::format("{}/css2?family={}:wght@{}&display=swap", base, query_family,
                                         "300;400;500;600;700;800"));
  if (!css) return fail(css.error());
  // A style sheet without any font block leads to a second request that names no weights. An error
  // answer to the first request has already returned above and is not retried.
  if (css->find("@font-face") == std::string::npos) {
    css = fetch_css(client, fmt::format("{}/css2?family={}&display=swap", base, query_family));
    if (!css) return fail(css.error());
  }

  // Read once, before the loop; files written during this run are not added, and the seen set
  // handles repeats within the sheet.
  auto installed = installed_font_names(*dir);
  std::string cleaned = clean_family(family);
  std::set<std::pair<std::uint16_t, bool>> seen;
  int count = 0, skipped = 0, fetched = 0;

  const std::string_view marker = "@font-face";
  std::string_view sheet = *css;
  std::size_t at = sheet.find(marker);
  while (at != std::string_view::npos) {
    std::size_t start = at + marker.size();
    std::size_t next = sheet.find(marker, start);
    std::string_view block = sheet.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    // Advanced before any of the checks below, so that each continue moves on to the next block
    // instead of repeating this one.
    at = next;

    auto url = css_function_arg(block, "url(");
    // A block without a usable https address is passed over before its weight is recorded, so a
    // later block of the same weight can still be used.
    if (!url || url->size() < 8 || !url->starts_with("https://")) continue;
    std::uint16_t weight = parse_weight(css_value_after(block, "font-weight:"));
    auto style = css_value_after(block, "font-style:");
    bool italic = style && *style == "italic";
    // The first block of a weight and style wins: for 700 normal, 700 italic, 700 normal, the
    // third is passed over. The pair is recorded before the download, so a failed one is not
    // retried from a later block.
    if (!seen.emplace(weight, italic).second) continue;
    // A family has at most nine weights in two styles: a style sheet that
    // lists more cannot make us fetch without end.
    if (fetched == kMaxFilesPerFamily) {
      log::warn("fonts", "[Fonts] {}: the style sheet lists more than {} font files; the rest are left out", family,
                kMaxFilesPerFamily);
      break;
    }

    std::string_view ext = extension_for_format(css_function_arg(block, "format("));
    std::string variant = variant_name(cleaned, weight, italic);
    if (installed.contains(variant)) {
      ++skipped;
      continue;
    }

    // Counts attempts, not successes, so failing downloads use up the limit as well. Variants
    // already installed do not.
    ++fetched;
    auto r = fetch(client, font_fetch_url(*url), kMaxFontFileBytes);
    if (!r) {
      // A status of 0 means that no answer arrived; any other means that the body failed after the
      // status had come in.
      if (r.error().status == 0)
        log::warn("fonts", "[Fonts] Failed to fetch {} {}: {}", family, weight, r.error().message);
      else
        log::warn("fonts", "[Fonts] Failed to read {} {}: {}", family, weight, r.error().message);
      continue;
    }
    if (!is_success(r->status)) {
      log::warn("fonts", "[Fonts] {} {} returned {}", family, weight, status_text(r->status));
      continue;
    }
    // A view of the response body, not a copy; r has to stay alive until the file is written.
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(r->body.data()), r->body.size());
    // A 2xx answer may still be something else, such as an HTML page, which must not be stored
    // under a font extension.
    if (!has_font_magic(bytes)) {
      log::warn("fonts", "[Fonts] {} {} was not a font file", family, weight);
      continue;
    }
    // Gives names like "1700000000000_Open Sans Bold.woff2". clean_family leaves no '_', '.' or
    // '/' in the variant, so font_name_from_file gets the same variant back and the name stays
    // within the folder.
    fs::path dest = *dir / fmt::format("{}_{}.{}", now_millis(), variant, ext);
    // Files stored earlier in the loop stay in the folder when a later write fails.
    if (auto w = platform::write_file_atomic(dest, bytes); !w) return fail(w.error());
    ++count;
  }

  // A family whose variants were all installed before is a success with a count of 0.
  bool success = count > 0 || skipped > 0;
  return json{{"success", success},
              {"fontName", family},
              {"count", count},
              {"skipped", skipped},
              {"error", success ? json(nullptr) : json("No downloadable font files were found")}};
}

namespace {

constexpr const char* kPopularFamilies[] = {
    "Roboto", "Open Sans", "Lato", "Montserrat", "Poppins", "Oswald", "Raleway", "Nunito", "PT Sans",
    "Source Sans Pro", "Ubuntu", "Playfair Display", "Merriweather", "Noto Sans", "Quicksand", "Work Sans",
    "Rubik", "Fira Sans", "Josefin Sans", "Mulish", "Hind Siliguri", "Exo 2", "Barlow", "Cabin", "Figtree",
    "Kanit", "Manrope", "DM Sans", "Sora", "Outfit", "DM Serif Display", "Libre Baskerville", "Crimson Text",
    "EB Garamond", "Anton", "Abril Fatface", "Archivo Black", "Bebas Neue", "Alfa Slab One", "Pacifico",
    "Great Vibes", "Dancing Script", "Caveat", "Shadows Into Light", "Rajdhani", "Prompt", "Titillium Web",
    "Karla", "Inconsolata",
};

}  // namespace

Result<json> font_get_popular_google_fonts(Call&) {
  json out = json::array();
  for (const char* name : kPopularFamilies) out.push_back(json{{"name", name}});
  return out;
}


// The name must include its opening bracket, and the argument ends at the first ')'. From
// format('woff2') the name "format(" gives woff2, without quotes. A missing name or bracket gives
// nothing.
std::optional<std::string> css_function_arg(std::string_view block, std::string_view name) {
  auto at = block.find(name);
  if (at == std::string_view::npos) return std::nullopt;
  auto start = at + name.size();
  auto close = block.find(')', start);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view arg = trim_ascii(block.substr(start, close - start));
  while (!arg.empty() && (arg.front() == '\'' || arg.front() == '"')) arg.remove_prefix(1);
  while (!arg.empty() && (arg.back() == '\'' || arg.back() == '"')) arg.remove_suffix(1);
  return std::string(arg);
}

// Takes the text up to the next ';' or '}', or to the end of the block when neither follows:
// "font-weight: 700;" gives "700". The first occurrence of the name counts.
std::optional<std::string> css_value_after(std::string_view block, std::string_view name) {
  auto at = block.find(name);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = block.substr(at + name.size());
  auto end = rest.find_first_of(";}");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  return std::string(trim_ascii(rest));
}

// Uses the first word of the value, so a range such as "300 800" gives 300 and "+700" gives 700. A
// missing value, a word such as "bold" or a number above 65535 falls back to 400.
std::uint16_t parse_weight(const std::optional<std::string>& value) {
  if (!value) return 400;
  std::string_view v = trim_ascii(*value);
  std::size_t end = 0;
  while (end < v.size() && !is_ascii_space(v[end])) ++end;
  std::string_view word = v.substr(0, end);
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return 400;
  unsigned long n = 0;
  for (char ch : word) {
    if (ch < '0' || ch > '9') return 400;
    n = n * 10 + static_cast<unsigned long>(ch - '0');
    // Tested after each digit, so n cannot exceed 655359 and does not overflow before the final
    // cast.
    if (n > 65535) return 400;
  }
  return static_cast<std::uint16_t>(n);
}

std::string_view weight_name(std::uint16_t weight) {
  switch (weight) {
    case 100: return "Thin";
    case 200: return "ExtraLight";
    case 300: return "Light";
    case 500: return "Medium";
    case 600: return "SemiBold";
    case 700: return "Bold";
    case 800: return "ExtraBold";
    case 900: return "Black";
    // The regular weight, 400, has no word of its own, so its variant is named by the family
    // alone.
    default: return "";
  }
}

// Keeps letters, digits and hyphens and turns any run of other characters into one space, with
// none at the ends: "Exo_2 / Test" gives "Exo 2 Test". The result becomes part of a file name, so
// path separators and dots must not get through.
std::string clean_family(std::string_view family) {
  std::string out;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out.push_back(' ');
    out += word;
    word.clear();
  };
  std::size_t i = 0;
  while (i < family.size()) {
    // Remembers where the character began so that its original bytes are copied, with no need to
    // encode it again.
    std::size_t from = i;
    char32_t cp = next_code_point(family, i);
    if (cp == '-' || is_letter_or_digit(cp))
      word.append(family.substr(from, i - from));
    else
      flush();
  }
  flush();
  return out;
}

// "Open Sans" with 700 and italic gives "Open Sans Bold Italic". Changing this form would stop
// stored files from matching, and they would be downloaded again.
std::string variant_name(std::string_view cleaned_family, std::uint16_t weight, bool italic) {
  std::string name(cleaned_family);
  if (auto w = weight_name(weight); !w.empty()) name += fmt::format(" {}", w);
  if (italic) name += " Italic";
  return name;
}

std::string_view extension_for_format(const std::optional<std::string>& format) {
  // A missing or unknown format is taken as woff2.
  if (!format) return "woff2";
  if (*format == "woff") return "woff";
  if (*format == "truetype") return "ttf";
  if (*format == "opentype") return "otf";
  return "woff2";
}

// Works byte by byte, so "é" becomes %C3%A9. Characters such as '&', ':' and '=' are escaped too,
// which keeps the family from adding parts to the query; a space becomes '+'.
std::string encode_family(std::string_view family) {
  std::string out;
  for (unsigned char ch : family) {
    if (ch == ' ') {
      out.push_back('+');
    } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
               ch == '.' || ch == '_' || ch == '~') {
      out.push_back(static_cast<char>(ch));
    } else {
      out += fmt::format("%{:02X}", ch);
    }
  }
  return out;
}

std::string trim_text(std::string_view s) {
  std::size_t begin = 0;
  // Steps forward by whole code points and moves begin only past white space, so a text of nothing
  // but spaces ends up empty.
  while (begin < s.size()) {
    std::size_t i = begin;
    if (!is_white_space(next_code_point(s, i))) break;
    begin = i;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Walks back over continuation bytes to the start of the last character. For a final no-break
    // space, C2 A0, start moves from A0 to C2 and both bytes are cut.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    // Decoding must end exactly at end; otherwise the tail holds stray bytes, which count as text
    // and stop the trimming.
    if (!is_white_space(next_code_point(s, i)) || i != end) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

}  // namespace kivo::settings
