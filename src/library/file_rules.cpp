/*
 * Words the refusals for file names, writes JSON in indented form and makes text and paths valid
 * UTF-8 for replies. Both JSON writers send their output through one buffer that hands pieces to
 * the atomic file writer, one fed by the JSON library's serializer, the other by a scan over text
 * that is already JSON. A failed piece is remembered in that buffer, and its last flush gives the
 * outcome to the atomic writer. The name check and the UTF-8 repair walk their input alike, one
 * valid sequence or one bad byte at a time.
 */
#include "library/file_rules.hpp"

#include "core/json_limits.hpp"
#include "core/utf8.hpp"
#include "platform/atomic_file.hpp"
#include "platform/confine.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace kivo::library {
namespace fs = std::filesystem;

std::string invalid_name(std::string_view name, std::string_view folder_label) {
  return fmt::format("Invalid file name '{}': it must be a plain file name inside the {} folder", platform::shown(name),
                     folder_label);
}

namespace {

// A character no written name holds, and what a refusal calls it.
const char* refused_kind(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return "a control character";
  if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return "a text-direction override";
  if (c == 0xFEFF) return "a byte-order mark";
  return nullptr;
}

// The code point of the valid sequence of n bytes at s[i].
char32_t decode_at(std::string_view s, std::size_t i, std::size_t n) {
  // The cast through unsigned char keeps bytes from 0x80 up from being sign-extended where char is
  // signed. For E2 80 AE, case 3 joins 0x2 << 12, 0 << 6 and 0x2E into 0x202E.
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (n) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

}  // namespace

// The first refused character names the reason, but the walk goes on so that the message marks
// every one: a tab between a and b is shown as "a<U+0009>b". An invalid byte is only shown as
// U+FFFD and is no reason by itself.
std::optional<std::string> name_character_problem(std::string_view name, std::string_view folder_label) {
  const char* first = nullptr;
  std::string shown;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = utf8_sequence_length(name, i);
    if (n == 0) {
      shown += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    const char32_t c = decode_at(name, i, n);
    if (const char* kind = refused_kind(c)) {
      if (!first) first = kind;
      shown += fmt::format("<U+{:04X}>", static_cast<std::uint32_t>(c));
    } else {
      shown.append(name.substr(i, n));
    }
    i += n;
  }
  if (!first) return std::nullopt;
  return fmt::format("Invalid file name '{}': it holds {}, which no name in the {} folder may hold", platform::shown(shown),
                     first, folder_label);
}

namespace {

// The serializer's output, gathered into pieces of 64 KiB for the file.
class PieceOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit PieceOutput(const platform::PieceWriter& write) : write_(write) { buf_.reserve(kPiece); }
  void write_character(char c) override {
    buf_.push_back(c);
    if (buf_.size() >= kPiece) flush();
  }
  // The size is checked after appending, so a piece can exceed 64 KiB: 65,000 bytes held plus
  // 1,000 more go out as one piece of 66,000.
  void write_characters(const char* s, std::size_t n) override {
    buf_.append(s, n);
    if (buf_.size() >= kPiece) flush();
  }
  // Once a write fails, ok_ stays false and later output is dropped, with the buffer still emptied
  // so that it cannot grow. The serializer's calls return nothing, so the final flush is where a
  // failure surfaces.
  bool flush() {
    if (ok_ && !buf_.empty()) ok_ = write_(buf_);
    buf_.clear();
    return ok_;
  }

 private:
  static constexpr std::size_t kPiece = 64 << 10;
  const platform::PieceWriter& write_;
  std::string buf_;
  bool ok_ = true;
};

}  // namespace

Result<void> write_indented_json(const std::filesystem::path& dest, const json& value) {
  return platform::write_file_atomic(dest, [&](const platform::PieceWriter& write) {
    auto out = std::make_shared<PieceOutput>(write);
    // With replace, invalid UTF-8 in a string becomes U+FFFD, where the default handler would
    // throw in the middle of the write.
    nlohmann::detail::serializer<json> s(out, ' ', json::error_handler_t::replace);
    s.dump(value, true, false, 2);
    return out->flush();
  });
}

// One pass over the text that tracks only the nesting depth, so the input must already be valid
// JSON. An array [1,2] comes out as the bracket, 1 and 2 on lines of their own indented by two
// spaces, then the closing bracket at the margin.
Result<void> write_indented_json_text(const std::filesystem::path& dest, std::string_view text) {
  return platform::write_file_atomic(dest, [&](const platform::PieceWriter& write) {
    PieceOutput out(write);
    const std::string spaces(2 * (kMaxJsonDepth + 1), ' ');
    std::size_t depth = 0;
    auto line = [&] {
      out.write_character('\n');
      // The cap keeps the write inside the prepared run of spaces however deep the nesting goes.
      out.write_characters(spaces.data(), std::min(2 * depth, spaces.size()));
    };
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    for (std::size_t i = 0; i < text.size();) {
      const char c = text[i];
      if (space(c)) {
        ++i;
      } else if (c == '"') {
        // A text as written, escapes and all.
        std::size_t end = i + 1;
        while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
        // A backslash skips two bytes, so an escaped quote does not end the string. The extra one
        // takes in the closing quote, and the cap holds if a skip ran past the end.
        end = std::min(end + 1, text.size());
        out.write_characters(text.data() + i, end - i);
        i = end;
      } else if (c == '{' || c == '[') {
        std::size_t next = i + 1;
        while (next < text.size() && space(text[next])) ++next;
        out.write_character(c);
        // Blanks inside an empty pair are dropped, and depth stays as it was because both brackets
        // are consumed here.
        if (next < text.size() && text[next] == (c == '{' ? '}' : ']')) {
          out.write_character(text[next]);  // an empty one stays on its line: {} or []
          i = next + 1;
        } else {
          ++depth;
          line();
          i = next;
        }
      } else if (c == '}' || c == ']') {
        // The depth is unsigned, so lowering it at zero would wrap to a huge number.
        if (depth > 0) --depth;
        line();
        out.write_character(c);
        ++i;
      } else if (c == ',') {
        out.write_character(',');
        line();
        ++i;
      } else if (c == ':') {
        out.write_characters(": ", 2);
        ++i;
      } else {
        // A number, true, false or null. Its first byte is none of the stop characters, so at
        // least one byte is consumed and the outer loop moves on.
        std::size_t end = i;
        while (end < text.size() && !space(text[end]) && text[end] != ',' && text[end] != '}' && text[end] != ']') ++end;
        out.write_characters(text.data() + i, end - i);
        i = end;
      }
    }
    return out.flush();
  });
}

bool valid_utf8(std::string_view text) { return valid_utf8_text(text); }

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = utf8_sequence_length(text, i);
    // Each bad byte gets its own mark: two stray FF bytes give two U+FFFD. A mark takes three
    // bytes, so the result can outgrow the reserved size.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

std::string os_message(int err) { return std::system_category().message(err); }

Result<void> unlink_entry(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(os_message(errno));
  return {};
}

}  // namespace kivo::library
