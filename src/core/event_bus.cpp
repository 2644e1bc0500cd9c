/*
 * Carries each emit to its receivers synchronously, on the calling thread. The public emit forms
 * check the event name, choose an EventTarget and wrap the payload, then end in deliver, which
 * copies the matching listeners and the page sinks under the mutex and calls them after releasing
 * it, sinks first. Because nothing is queued, a payload may merely point at the caller's value or
 * text. Listeners and sinks draw their ids from one counter.
 */
#include "core/event_bus.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/json_limits.hpp"
#include "core/wire.hpp"

namespace kivo {

const json& EventPayload::value() const {
  if (value_) return *value_;
  if (!parsed_) {
    // The text was checked where it came in, its size and what it builds included.
    JsonLimits limits;
    // Lifts the limit on built size, so a text accepted on arrival is not refused here for what it
    // builds into.
    limits.max_built = std::numeric_limits<std::size_t>::max();
    auto v = parse_json_bounded(text_, limits);
    // A failed parse is stored as null, so listeners then receive null and later calls do not
    // parse again.
    parsed_ = v ? std::move(*v) : json(nullptr);
  }
  return *parsed_;
}

void EventPayload::append_text(std::string& out) const {
  if (value_) out += wire_text(*value_);
  else out.append(text_);
}

bool EventTarget::reaches(std::string_view label) const {
  if (kind == Kind::all) return true;
  bool listed = std::find(labels.begin(), labels.end(), label) != labels.end();
  // For `except` with the label main: main is listed, so true == false gives false, while any
  // other label gives false == false, hence true. An empty `only` list reaches no window.
  return listed == (kind == Kind::only);
}

bool EventBus::valid_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

EventBus::ListenerId EventBus::add_listener(std::string event, std::optional<std::string> window, Listener fn,
                                            PayloadListener payload_fn) {
  if (!valid_name(event)) throw std::invalid_argument("invalid event name: " + event);
  auto e = std::make_shared<Entry>();
  e->event = std::move(event);
  e->window = std::move(window);
  e->fn = std::move(fn);
  e->payload_fn = std::move(payload_fn);
  std::lock_guard lk(mu_);
  auto id = next_++;
  listeners_.emplace(id, std::move(e));
  return id;
}

EventBus::ListenerId EventBus::listen(std::string event, Listener fn, std::optional<std::string> window) {
  return add_listener(std::move(event), std::move(window), std::move(fn), nullptr);
}

EventBus::ListenerId EventBus::listen_payload(std::string event, PayloadListener fn) {
  return add_listener(std::move(event), std::nullopt, nullptr, std::move(fn));
}

EventBus::ListenerId EventBus::once(std::string event, Listener fn, std::optional<std::string> window) {
  auto id = listen(std::move(event), std::move(fn), std::move(window));
  std::lock_guard lk(mu_);
  listeners_[id]->once = true;
  return id;
}

void EventBus::unlisten(ListenerId id) {
  std::lock_guard lk(mu_);
  auto it = listeners_.find(id);
  if (it == listeners_.end()) return;
  // A deliver already under way holds its own pointer to the entry, so erasing alone would not
  // stop the call.
  it->second->active = false;
  listeners_.erase(it);
}

void EventBus::emit(std::string_view event, const json& payload) { emit(event, EventPayload(payload)); }

void EventBus::emit(std::string_view event, const EventPayload& payload) {
  if (!valid_name(event)) throw std::invalid_argument("invalid event name: " + std::string(event));
  deliver(EventTarget::everyone(), event, payload);
}

void EventBus::emit_to(std::string_view label, std::string_view event, const json& payload) {
  emit_to_each({std::string(label)}, event, payload);
}

void EventBus::emit_to_each(std::vector<std::string> labels, std::string_view event, const json& payload) {
  if (!valid_name(event)) throw std::invalid_argument("invalid event name: " + std::string(event));
  deliver(EventTarget::only(std::move(labels)), event, EventPayload(payload));
}

void EventBus::emit_except(std::string_view label, std::string_view event, const json& payload) {
  emit_except(label, event, EventPayload(payload));
}

void EventBus::emit_except(std::string_view label, std::string_view event, const EventPayload& payload) {
  if (!valid_name(event)) throw std::invalid_argument("invalid event name: " + std::string(event));
  deliver(EventTarget::except(std::string(label)), event, payload);
}

EventBus::ListenerId EventBus::add_page_sink(PageSink sink) {
  std::lock_guard lk(mu_);
  auto id = next_++;
  sinks_.emplace(id, std::make_shared<PageSink>(std::move(sink)));
  return id;
}

void EventBus::remove_page_sink(ListenerId id) {
  std::lock_guard lk(mu_);
  sinks_.erase(id);
}

void EventBus::deliver(const EventTarget& target, std::string_view event, const EventPayload& payload) {
  std::vector<std::pair<ListenerId, std::shared_ptr<Entry>>> hits;
  std::vector<std::shared_ptr<PageSink>> sinks;
  {
    // Callbacks run outside this lock, since the mutex is not recursive and a callback may itself
    // listen, unlisten or emit. The copied shared pointers keep an entry alive if it is erased
    // meanwhile.
    std::lock_guard lk(mu_);
    for (auto& [id, e] : listeners_) {
      if (e->event != event) continue;
      if (e->window && !target.reaches(*e->window)) continue;
      hits.emplace_back(id, e);
    }
    for (auto& [id, s] : sinks_) sinks.push_back(s);
  }
  std::string name(event);
  for (auto& s : sinks) (*s)(target, name, payload);
  for (auto& [id, e] : hits) {
    // A listener removed by an earlier one during this emit is not called.
    if (!e->active) continue;
    if (e->once) {
      bool expected = true;
      // Two emits may hold the same entry at once; only the one that flips the flag goes on to
      // call it. Flipping before the call also keeps the listener from running again if it emits
      // its own event.
      if (!e->active.compare_exchange_strong(expected, false)) continue;
      std::lock_guard lk(mu_);
      listeners_.erase(id);
    }
    if (e->payload_fn) e->payload_fn(payload);
    else e->fn(payload.value());
  }
}

}  // namespace kivo
