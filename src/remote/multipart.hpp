#pragma once
// A streaming reader of multipart/form-data bodies: fed the body in pieces of
// any size, it reports each part's headers, its content in pieces, and its end,
// holding no more than one delimiter's length of content back.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::remote {

// The boundary parameter of a Content-Type header, when the type is
// multipart/form-data and the boundary is usable (1 to 70 characters).
std::optional<std::string> multipart_boundary(std::string_view content_type);

struct PartInfo {
  std::optional<std::string> name;      // the form field's name
  std::optional<std::string> filename;  // present for file parts
  std::string content_type;
};

class MultipartReader {
 public:
  struct Handlers {
    std::function<bool(const PartInfo&)> begin;     // false: stop reading
    std::function<bool(std::string_view)> data;     // false: stop reading
    std::function<bool()> end;                      // false: stop reading
  };

  MultipartReader(std::string boundary, Handlers handlers);

  // Feeds the next piece. False when the body is malformed or a handler stopped
  // the reading; error() tells which.
  bool feed(std::string_view bytes);
  // The body ended: true when the closing delimiter had been seen.
  bool finish();

  bool failed() const { return state_ == State::failed; }
  bool stopped() const { return stopped_; }
  bool complete() const { return state_ == State::done; }

 private:
  enum class State { preamble, after_boundary, headers, body, done, failed };
  bool step();
  bool parse_headers(std::string_view block);
  bool fail_();

  std::string delimiter_;  // "\r\n--" + boundary
  Handlers h_;
  State state_ = State::preamble;
  std::string pending_;
  bool stopped_ = false;
};

}  // namespace kivo::remote
