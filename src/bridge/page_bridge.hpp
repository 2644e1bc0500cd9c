#pragma once
// The page bridge: the one road between pages and the core, whatever window
// host carries it. A host transport hands each page's messages to receive()
// and delivers what comes back; everything else (parsing with a nesting cap,
// the access check, invoke, emit, listen and unlisten) happens here.
//
// Page -> core, one JSON object per message, "id" first:
//   {id, op: "invoke", cmd, args}         -> the command's reply
//   {id, op: "listen", event}             -> a listen handle (a number)
//   {id, op: "unlisten", event, handle}   -> null
//   {id, op: "emit", event, payload}      -> null (every window and the core)
//   {id, op: "emit_to", target, event, payload} -> null (that window and the core)
// Core -> page:
//   {t: "reply", id, ok: true, value} or {t: "reply", id, ok: false, error}
//   {t: "event", event, payload}          (only events the page listens to)
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "context/acl.hpp"
#include "core/app.hpp"
#include "core/dispatcher.hpp"

namespace kivo::bridge {

// How the transport reaches one page with events.
class PageLink {
 public:
  virtual ~PageLink() = default;
  // One event message for the page; every page that hears the event is given
  // the same text. Called on the window thread.
  virtual void deliver(const std::shared_ptr<const std::string>& text) = 0;
  // The same, for one of several pages handed the one event: `shared` lives as long as that
  // event's delivery, for a form of the text the transport makes once for all of its pages.
  virtual void deliver_shared(const std::shared_ptr<const std::string>& text, std::shared_ptr<const void>& shared) {
    (void)shared;
    deliver(text);
  }
};

// The answer to one message; called once, on the window thread.
using ReplyFn = std::function<void(std::string text)>;

// One page message as its transport holds it. The bridge lets go of `keep`
// as soon as the message is read, before its command runs (or, when the
// command keeps an argument as text, when the command ends), so that a large
// message is not held while its command works. Without `keep` the text is the
// caller's, valid until receive() returns.
struct Message {
  std::string_view text;
  std::shared_ptr<const void> keep;

  static Message owning(std::string text) {
    auto held = std::make_shared<const std::string>(std::move(text));
    return {*held, held};
  }
};

class Bridge {
 public:
  using PageId = std::uint64_t;

  explicit Bridge(App& app);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // A page loaded in the window `label`. Window thread.
  PageId open_page(std::string label, std::shared_ptr<PageLink> link);
  // The page went (unloaded, navigated away, window or socket closed): its
  // listens end. Window thread.
  void close_page(PageId page);

  // One message of the page, from a frame of `origin` as the transport
  // established it (the sending frame's, not only the window's address).
  // Window thread; `reply` answers it, now or later.
  void receive(PageId page, Message message, context::PageOrigin origin, ReplyFn reply);
  void receive(PageId page, std::string_view text, context::PageOrigin origin, ReplyFn reply) {
    receive(page, Message{text, nullptr}, origin, std::move(reply));
  }

  // Reply texts, for transports that answer a message without the bridge.
  static std::string reply_text(std::uint64_t id, Result<json> result);

  // The events the page listens to, for tests and diagnostics.
  std::size_t listen_count(PageId page) const;

 private:
  struct Page {
    std::string label;
    std::shared_ptr<PageLink> link;
    std::map<std::uint64_t, std::string> listens;  // handle -> event
  };
  void handle(PageId page, json msg, std::uint64_t id, context::PageOrigin origin, const ReplyFn& reply,
              ArgTexts texts);
  // The links of the pages that hear the event, on the window thread.
  std::vector<std::pair<PageId, std::shared_ptr<PageLink>>> hearers(const EventTarget& target, const std::string& event) const;
  void deliver_event(const std::vector<std::pair<PageId, std::shared_ptr<PageLink>>>& to,
                     const std::shared_ptr<const std::string>& text);
  // Runs fn on the window thread: now when already there, else posted.
  void on_window_thread(std::function<void()> fn);

  App& app_;
  std::map<PageId, Page> pages_;  // window thread only
  PageId next_page_ = 1;
  std::uint64_t next_handle_ = 1;
  EventBus::ListenerId sink_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kivo::bridge
