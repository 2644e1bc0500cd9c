#pragma once
// The application-wide event bus.
//
// emit(event, payload) reaches every window's page listeners and every native
// listener. emit_to(label, ...) reaches that window's page listeners and the
// native listeners (those scoped to another window excepted); emit_to_each
// does the same for several windows at once and emit_except for every window
// but one, each listener hearing it once. Pages are reached through page
// sinks, which the window host installs; native listeners run on the emitting
// thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kivo {

// The windows an emit is aimed at: every window, only the listed ones, or all but the listed ones.
struct EventTarget {
  enum class Kind { all, only, except };
  Kind kind = Kind::all;
  std::vector<std::string> labels;

  static EventTarget everyone() { return {}; }
  static EventTarget only(std::vector<std::string> labels) { return {Kind::only, std::move(labels)}; }
  static EventTarget except(std::string label) { return {Kind::except, {std::move(label)}}; }
  bool reaches(std::string_view label) const;
};

// An emit's payload: a value, or the JSON text of one (checked JSON, as a page wrote it), which
// goes to the pages as it is and is built only for a listener that reads it as a value.
class EventPayload {
 public:
  explicit EventPayload(const json& value) : value_(&value) {}
  static EventPayload text(std::string_view text) { return EventPayload(text); }

  bool is_text() const { return value_ == nullptr; }
  // The text of a text payload, valid while the emit lasts.
  std::string_view text_view() const { return text_; }
  // The value; a text is parsed when first asked, once (on the emitting thread).
  const json& value() const;
  operator const json&() const { return value(); }
  // Appends the compact JSON text (a value's bytes as wire objects).
  void append_text(std::string& out) const;
  // The length of a text payload (0 for a value), for making its message at its size.
  std::size_t text_size() const { return value_ ? 0 : text_.size(); }

 private:
  explicit EventPayload(std::string_view text) : text_(text) {}
  const json* value_ = nullptr;
  std::string_view text_;
  mutable std::optional<json> parsed_;
};

class EventBus {
 public:
  using Listener = std::function<void(const json& payload)>;
  // A listener that takes the payload as it came (a text is not built for it).
  using PayloadListener = std::function<void(const EventPayload& payload)>;
  // One call per emit, whatever the number of windows it is aimed at.
  using PageSink = std::function<void(const EventTarget& target, const std::string& event, const EventPayload& payload)>;
  using ListenerId = std::uint64_t;

  // Event names: non-empty, letters, digits, '-', '/', ':' and '_' only.
  static bool valid_name(std::string_view name);

  // window: when set, the listener hears broadcasts and emits aimed at that window only.
  ListenerId listen(std::string event, Listener fn, std::optional<std::string> window = std::nullopt);
  ListenerId once(std::string event, Listener fn, std::optional<std::string> window = std::nullopt);
  ListenerId listen_payload(std::string event, PayloadListener fn);
  void unlisten(ListenerId id);

  // Both throw std::invalid_argument for an invalid name.
  void emit(std::string_view event, const json& payload = nullptr);
  void emit_to(std::string_view label, std::string_view event, const json& payload = nullptr);
  void emit_to_each(std::vector<std::string> labels, std::string_view event, const json& payload = nullptr);
  void emit_except(std::string_view label, std::string_view event, const json& payload = nullptr);
  // The same with a payload that may be JSON text.
  void emit(std::string_view event, const EventPayload& payload);
  void emit_except(std::string_view label, std::string_view event, const EventPayload& payload);

  ListenerId add_page_sink(PageSink sink);
  void remove_page_sink(ListenerId id);

 private:
  struct Entry {
    std::string event;
    std::optional<std::string> window;
    Listener fn;
    PayloadListener payload_fn;
    bool once = false;
    std::atomic<bool> active{true};
  };
  ListenerId add_listener(std::string event, std::optional<std::string> window, Listener fn, PayloadListener payload_fn);
  void deliver(const EventTarget& target, std::string_view event, const EventPayload& payload);

  std::mutex mu_;
  ListenerId next_ = 1;
  std::map<ListenerId, std::shared_ptr<Entry>> listeners_;
  std::map<ListenerId, std::shared_ptr<PageSink>> sinks_;
};

}  // namespace kivo
