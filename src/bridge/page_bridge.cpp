#include "bridge/page_bridge.hpp"

#include <fmt/format.h>

#include "core/dispatcher.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "core/wire.hpp"

namespace kivo::bridge {

namespace {

constexpr const char* kModule = "bridge";

// The id of a message the parser refused: the page script writes it first,
// so it can be read without parsing the rest.
std::optional<std::uint64_t> leading_id(std::string_view text) {
  constexpr std::string_view head = "{\"id\":";
  if (!text.starts_with(head)) return std::nullopt;
  std::uint64_t id = 0;
  std::size_t i = head.size(), digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 15; ++i, ++digits)
    id = id * 10 + static_cast<std::uint64_t>(text[i] - '0');
  if (digits == 0 || i >= text.size() || (text[i] != ',' && text[i] != '}')) return std::nullopt;
  return id;
}

std::optional<std::string> text_field(const json& msg, const char* key) {
  auto it = msg.find(key);
  if (it == msg.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The host command each message stands for, in the capability's names.
std::string command_of(const std::string& op, const json& msg) {
  if (op == "invoke") return text_field(msg, "cmd").value_or("");
  if (op == "listen" || op == "unlisten" || op == "emit" || op == "emit_to") return "plugin:event|" + op;
  return "plugin:" + op;
}

}  // namespace

Bridge::Bridge(App& app) : app_(app) {
  std::weak_ptr<bool> alive = alive_;
  sink_ = app_.events().add_page_sink(
      [this, alive](const EventTarget& target, const std::string& event, const EventPayload& payload) {
        // Written around the payload's own text (a relayed page's text as it came): the payload is
        // not copied into a message first, nor a text built into a value.
        auto text_of = [&] {
          std::string out = "{\"event\":" + wire_text(json(event)) + ",\"payload\":";
          out.reserve(out.size() + payload.text_size() + 16);
          payload.append_text(out);
          out += ",\"t\":\"event\"}";
          return out;
        };
        if (app_.main_thread().is_current()) {
          // The text is made once for every page that hears it, and not at all when none does.
          auto to = hearers(target, event);
          if (!to.empty()) deliver_event(to, std::make_shared<const std::string>(text_of()));
          return;
        }
        // Made once, on the emitting thread, for every page that hears it.
        auto text = std::make_shared<const std::string>(text_of());
        app_.post([this, alive, target, event, text] {
          if (alive.expired()) return;
          deliver_event(hearers(target, event), text);
        });
      });
}

Bridge::~Bridge() {
  app_.events().remove_page_sink(sink_);
  alive_.reset();
}

Bridge::PageId Bridge::open_page(std::string label, std::shared_ptr<PageLink> link) {
  PageId id = next_page_++;
  pages_.emplace(id, Page{std::move(label), std::move(link), {}});
  return id;
}

void Bridge::close_page(PageId page) { pages_.erase(page); }

std::size_t Bridge::listen_count(PageId page) const {
  auto it = pages_.find(page);
  return it == pages_.end() ? 0 : it->second.listens.size();
}

std::string Bridge::reply_text(std::uint64_t id, Result<json> result) {
  json m = {{"t", "reply"}, {"id", id}, {"ok", result.has_value()}};
  if (result) m["value"] = std::move(*result);
  else m["error"] = result.error();
  return wire_text(m);
}

void Bridge::on_window_thread(std::function<void()> fn) {
  if (app_.main_thread().is_current()) fn();
  else app_.post(std::move(fn));
}

std::vector<std::pair<Bridge::PageId, std::shared_ptr<PageLink>>> Bridge::hearers(const EventTarget& target,
                                                                                  const std::string& event) const {
  std::vector<std::pair<PageId, std::shared_ptr<PageLink>>> out;
  for (auto& [id, page] : pages_) {
    if (!target.reaches(page.label)) continue;
    for (auto& [handle, name] : page.listens) {
      if (name == event) {
        out.emplace_back(id, page.link);
        break;
      }
    }
  }
  return out;
}

void Bridge::deliver_event(const std::vector<std::pair<PageId, std::shared_ptr<PageLink>>>& to,
                           const std::shared_ptr<const std::string>& text) {
  // A link may close its page while it delivers; the ids were taken before. What a transport
  // makes of the text for its pages is made once and goes when the last of them has it.
  std::shared_ptr<const void> shared;
  for (auto& [id, link] : to)
    if (link && pages_.contains(id)) link->deliver_shared(text, shared);
}

void Bridge::receive(PageId page, Message message, context::PageOrigin origin, ReplyFn reply) {
  const std::string_view text = message.text;
  // A call may build no more than its command's arguments need, and builds
  // nothing of the arguments its command reads as text.
  const std::string_view command = json_top_level_text(text, "cmd").value_or("");
  auto read = app_.dispatcher().read_call(command, text, true);
  if (!read || !read->message.is_object()) {
    // Without an id the page cannot be told; its call stays unanswered.
    auto id = leading_id(text);
    std::string why = read ? std::string("The host received a message that is not a JSON object.")
                           : "The host refused a message: " + read.error();
    log::warn(kModule, "[Bridge] {}", why);
    if (id) reply(reply_text(*id, fail(why)));
    return;
  }
  // The text goes now, unless kept arguments point into it: then it goes with the call.
  ArgTexts texts = std::move(read->texts);
  if (!texts.empty()) {
    if (message.keep) texts.keep = std::move(message.keep);
    else texts.own();
  }
  message = {};
  json& msg = read->message;
  auto idv = msg.find("id");
  if (idv == msg.end() || !idv->is_number_unsigned()) {
    log::warn(kModule, "[Bridge] a page message without an id was dropped");
    return;
  }
  std::uint64_t id = idv->get<std::uint64_t>();
  handle(page, std::move(msg), id, origin, reply, std::move(texts));
}

void Bridge::handle(PageId page_id, json msg, std::uint64_t id, context::PageOrigin origin, const ReplyFn& reply,
                    ArgTexts texts) {
  auto answer = [&](Result<json> r) { reply(reply_text(id, std::move(r))); };
  auto op = text_field(msg, "op");
  if (!op) return answer(fail("The host received a message without an operation."));
  auto page_it = pages_.find(page_id);
  if (page_it == pages_.end()) return answer(fail("The page that sent this message has gone."));
  const std::string label = page_it->second.label;

  if (*op != "invoke" && *op != "listen" && *op != "unlisten" && *op != "emit" && *op != "emit_to")
    return answer(fail("unknown request `" + *op + "`"));
  const std::string command = command_of(*op, msg);
  if (*op == "invoke" && command.empty()) return answer(fail("invoke needs a command name"));
  if (auto ok = context::check_call(command, label, origin); !ok) return answer(fail(ok.error()));

  if (*op == "invoke") {
    json args = json::object();
    if (auto it = msg.find("args"); it != msg.end() && !it->is_null()) args = std::move(*it);
    std::weak_ptr<bool> alive = alive_;
    auto deliver = [this, alive, reply, id](Result<json> r) {
      // The text is made where the answer comes from, then handed to the window thread.
      auto text = std::make_shared<std::string>(reply_text(id, std::move(r)));
      on_window_thread([alive, reply, text] {
        if (!alive.expired()) reply(std::move(*text));
      });
    };
    app_.dispatcher().dispatch(command, std::move(args), label, std::move(deliver), false, std::move(texts));
    return;
  }

  auto event = text_field(msg, "event");
  if (!event || !EventBus::valid_name(*event)) return answer(fail("invalid event name: " + event.value_or("")));

  if (*op == "listen") {
    auto handle = next_handle_++;
    page_it->second.listens.emplace(handle, *event);
    return answer(json(handle));
  }
  if (*op == "unlisten") {
    if (auto h = msg.find("handle"); h != msg.end() && h->is_number_unsigned()) {
      auto& listens = page_it->second.listens;
      if (auto l = listens.find(h->get<std::uint64_t>()); l != listens.end() && l->second == *event) listens.erase(l);
    }
    return answer(json(nullptr));
  }
  json payload = nullptr;
  if (auto it = msg.find("payload"); it != msg.end()) payload = std::move(*it);
  try {
    if (*op == "emit") {
      app_.events().emit(*event, payload);
    } else {
      auto target = text_field(msg, "target");
      if (!target) return answer(fail("emit_to needs a target window label"));
      app_.events().emit_to(*target, *event, payload);
    }
  } catch (const std::exception& e) {
    return answer(fail(e.what()));
  }
  answer(json(nullptr));
}

}  // namespace kivo::bridge
