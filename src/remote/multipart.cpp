/*
 * Splits a multipart/form-data body into parts while it arrives. feed() appends to pending_ and
 * runs step() until it needs more input or reading ends; step() moves from the preamble through
 * boundary, headers and body, and back to the boundary for the next part. For each part the
 * handlers are called in the order begin, data zero or more times, end. A malformed body sets the
 * failed state and a refusing handler sets stopped_; either is final. The caller must call
 * finish() after the last piece to learn of a body cut short.
 */
#include "remote/multipart.hpp"

#include <algorithm>
#include <cctype>

namespace kivo::remote {

namespace {

constexpr std::size_t kMaxPartHeaders = 8 * 1024;

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values other than EOF, hence the cast for bytes above 0x7F.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The parameters of a header value: `type; a=b; c="d e"`, names lower-cased.
struct Params {
  std::string value;
  std::vector<std::pair<std::string, std::string>> params;
  // The first match wins when a parameter is repeated; name must be given in lower case.
  std::optional<std::string> get(std::string_view name) const {
    for (const auto& [k, v] : params)
      if (k == name) return v;
    return std::nullopt;
  }
};

std::optional<Params> parse_params(std::string_view s) {
  Params p;
  std::size_t i = s.find(';');
  // Only the type and the parameter names are lower-cased. Parameter values keep their case, which
  // matters for a boundary, since it is compared byte for byte.
  p.value = lower(trim(s.substr(0, i)));
  while (i != std::string_view::npos && i < s.size()) {
    ++i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const std::size_t eq = s.find('=', i);
    if (eq == std::string_view::npos) {
      // A parameter without a value ends the list.
      if (!trim(s.substr(i)).empty()) p.params.emplace_back(lower(trim(s.substr(i))), "");
      break;
    }
    std::string key = lower(trim(s.substr(i, eq - i)));
    i = eq + 1;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::string val;
    if (i < s.size() && s[i] == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        char c = s[i++];
        // A backslash takes the next character literally, so "a\"b" in quotes yields a"b and does
        // not end at the inner quote.
        if (c == '\\' && i < s.size()) {
          val += s[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          val += c;
        }
      }
      // A quoted value that never closes makes the whole header unusable, not just this parameter.
      if (!closed) return std::nullopt;
      // Anything between the closing quote and the next ';' is skipped; with no ';' left, i
      // becomes npos and the loop ends.
      i = s.find(';', i);
    } else {
      const std::size_t semi = s.find(';', i);
      val = std::string(trim(s.substr(i, semi == std::string_view::npos ? std::string_view::npos : semi - i)));
      i = semi;
    }
    p.params.emplace_back(std::move(key), std::move(val));
  }
  return p;
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  auto p = parse_params(content_type);
  if (!p || p->value != "multipart/form-data") return std::nullopt;
  auto b = p->get("boundary");
  if (!b || b->empty() || b->size() > 70) return std::nullopt;
  return b;
}

MultipartReader::MultipartReader(std::string boundary, Handlers handlers)
    : delimiter_("\r\n--" + boundary), h_(std::move(handlers)) {}

bool MultipartReader::fail_() {
  // Callers return this result directly, so one call both records the malformed body and ends the
  // reading.
  state_ = State::failed;
  return false;
}

bool MultipartReader::feed(std::string_view bytes) {
  if (state_ == State::failed || stopped_) return false;
  if (state_ == State::done) return true;  // the epilogue is ignored
  pending_.append(bytes);
  while (step()) {
  }
  return state_ != State::failed && !stopped_;
}

bool MultipartReader::finish() {
  if (state_ == State::failed || stopped_) return false;
  // Input that ends in any state but done is truncated. A reader stopped by a handler has already
  // returned above, so it is not marked failed as well.
  if (state_ != State::done) return fail_();
  return true;
}

// One move of the state machine; false when more input is needed or reading ended.
bool MultipartReader::step() {
  switch (state_) {
    case State::preamble: {
      // The first delimiter may open the body without the leading CRLF.
      const std::string_view first = std::string_view(delimiter_).substr(2);
      if (pending_.starts_with(first)) {
        pending_.erase(0, first.size());
        state_ = State::after_boundary;
        return true;
      }
      const auto at = pending_.find(delimiter_);
      if (at == std::string::npos) {
        // The tail kept is one byte shorter than the delimiter, enough to recognise one split
        // between two pieces, so a long preamble does not pile up in memory.
        if (pending_.size() >= delimiter_.size()) pending_.erase(0, pending_.size() - delimiter_.size() + 1);
        return false;
      }
      pending_.erase(0, at + delimiter_.size());
      state_ = State::after_boundary;
      return true;
    }
    case State::after_boundary: {
      // Two bytes are needed to tell the closing "--" from padding or a line break.
      if (pending_.size() < 2) return false;
      if (pending_.starts_with("--")) {
        pending_.clear();
        state_ = State::done;
        return false;
      }
      // Transport padding (spaces, tabs) may stand before the line break.
      std::size_t i = 0;
      while (i < pending_.size() && (pending_[i] == ' ' || pending_[i] == '\t')) ++i;
      if (i + 2 > pending_.size()) {
        // Unfinished padding may wait for more input only up to 256 bytes, which bounds what is
        // buffered.
        if (i > 256) return fail_();
        return false;
      }
      if (pending_.compare(i, 2, "\r\n") != 0) return fail_();
      pending_.erase(0, i + 2);
      state_ = State::headers;
      return true;
    }
    case State::headers: {
      const auto end = pending_.find("\r\n\r\n");
      // A line break right after the boundary line means an empty header block. It has to be
      // tested separately, or the search above could take a blank line inside the content for the
      // end of the headers.
      const bool none = pending_.starts_with("\r\n");
      if (end == std::string::npos && !none) {
        if (pending_.size() > kMaxPartHeaders) return fail_();
        return false;
      }
      const std::size_t block_len = none ? 0 : end;
      // The size is checked again because one large piece can bring an oversized block together
      // with its end, bypassing the check above.
      if (block_len > kMaxPartHeaders) return fail_();
      const std::string block = pending_.substr(0, block_len);
      pending_.erase(0, none ? 2 : end + 4);
      if (!parse_headers(block)) return false;
      state_ = State::body;
      return true;
    }
    case State::body: {
      const auto at = pending_.find(delimiter_);
      if (at == std::string::npos) {
        // Everything but what could be the start of a delimiter is content.
        if (pending_.size() >= delimiter_.size()) {
          // With boundary "X" the delimiter is 5 bytes; of 12 pending bytes 8 are passed on and 4
          // held back, as those could begin a delimiter.
          const std::size_t safe = pending_.size() - delimiter_.size() + 1;
          // The view points into pending_, which is erased right afterwards, so a handler must
          // copy what it wants to keep.
          if (!h_.data(std::string_view(pending_).substr(0, safe))) {
            stopped_ = true;
            return false;
          }
          pending_.erase(0, safe);
        }
        return false;
      }
      // The line break before the boundary belongs to the delimiter and is not reported as
      // content; at == 0 means nothing is left to report.
      if (at > 0 && !h_.data(std::string_view(pending_).substr(0, at))) {
        stopped_ = true;
        return false;
      }
      pending_.erase(0, at + delimiter_.size());
      if (!h_.end()) {
        stopped_ = true;
        return false;
      }
      state_ = State::after_boundary;
      return true;
    }
    case State::done:
    case State::failed:
      return false;
  }
  return false;
}

bool MultipartReader::parse_headers(std::string_view block) {
  PartInfo info;
  bool disposition = false;
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find("\r\n", start);
    if (end == std::string_view::npos) end = block.size();
    const std::string_view line = block.substr(start, end - start);
    // For the last line, end is the block's size, so start passes it and the loop stops.
    start = end + 2;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return fail_();
    const std::string name = lower(trim(line.substr(0, colon)));
    const std::string_view value = trim(line.substr(colon + 1));
    if (name == "content-disposition") {
      auto p = parse_params(value);
      // Each part must declare itself form-data. Headers other than this one and content-type are
      // ignored, though they still need a name and a colon.
      if (!p || p->value != "form-data") return fail_();
      info.name = p->get("name");
      info.filename = p->get("filename");
      disposition = true;
    } else if (name == "content-type") {
      info.content_type = std::string(value);
    }
  }
  if (!disposition) return fail_();
  // begin runs only after the whole block has been accepted, so the handler does not see a part
  // whose headers are malformed.
  if (!h_.begin(info)) {
    stopped_ = true;
    return false;
  }
  return true;
}

}  // namespace kivo::remote
