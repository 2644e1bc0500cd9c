/*
 * Sends the AI chat, image and page requests and fetches AssemblyAI streaming tokens. Each of
 * these resolves its key and address, fills an Outgoing and hands it to send(), which checks it,
 * registers its id, sets the time limits and reads the answer within a size bound. The caller then
 * interprets status and body. Time-outs and the table of running requests live in the app's state
 * behind mutexes, so a cancel from another thread can reach a request through its shared flag.
 */
#include "ai/requests.hpp"

#include "ai/speech_addresses.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "assets/http.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "keys/key_store.hpp"
#include "settings/records.hpp"

namespace kivo::ai {
namespace {

using Clock = std::chrono::steady_clock;

// The time-outs kept in the app's state. Readers take a copy under the lock, so a change never
// shows half done.
struct TimeoutSlot {
  std::mutex mu;
  Timeouts value;
};

// Requests that carry an id, and ids cancelled before their request began
// (a page may abort right after it asked; its cancel can overtake the start).
struct InFlight {
  // Cancels for ids that never start, or have already ended, would otherwise gather for the life
  // of the app.
  static constexpr std::size_t kEarlyCancels = 256;
  std::mutex mu;
  // Each flag is shared with the Flight that registered it: cancel() sets it through this map, and
  // the transfer reads it without taking the lock.
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> running;
  std::deque<std::string> cancelled_early;
};

// The registration of one request while it runs.
class Flight {
 public:
  // Claims the id for one request. A second request with a running id is refused, so that an id
  // names a single flag. Without an id nothing is registered and cancel() cannot reach the
  // request, but the flag still exists and cancelled() stays valid.
  static Result<Flight> begin(App& app, const std::optional<std::string>& id) {
    Flight f;
    f.flag_ = std::make_shared<std::atomic<bool>>(false);
    if (!id) return f;
    auto state = app.ensure_state<InFlight>();
    {
      // The duplicate check, the look at early cancels and the registration share one lock. Were
      // it released between them, a cancel could land in the gap and be noted as early after this
      // request had already looked.
      std::lock_guard lk(state->mu);
      if (state->running.contains(*id)) return fail("An AI request with the id \"" + *id + "\" is already running");
      auto& early = state->cancelled_early;
      if (auto it = std::find(early.begin(), early.end(), *id); it != early.end()) {
        // An early cancel is used up by the request it stops, so the same id can be used again
        // later.
        early.erase(it);
        f.flag_->store(true);
      }
      state->running[*id] = f.flag_;
    }
    // Registered: from here on the flight takes its id out again when it ends.
    f.state_ = std::move(state);
    // A refused duplicate never gets this far, so its destructor leaves the running request's
    // entry alone.
    f.id_ = *id;
    return f;
  }
  // Moving hands over the duty to unregister. The source is left without state, so its destructor
  // does nothing and the id is erased once.
  Flight(Flight&& o) noexcept : state_(std::move(o.state_)), flag_(std::move(o.flag_)), id_(std::move(o.id_)) { o.state_.reset(); }
  ~Flight() {
    if (!state_) return;
    std::lock_guard lk(state_->mu);
    state_->running.erase(id_);
  }
  bool cancelled() const { return flag_->load(); }

 private:
  Flight() = default;
  std::shared_ptr<InFlight> state_;
  std::shared_ptr<std::atomic<bool>> flag_;
  std::string id_;
};

// Whole seconds print without a fraction: 60000 ms gives "60 s" and 1500 ms gives "1.5 s".
std::string seconds_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
  return fmt::format("{:.1f} s", static_cast<double>(d.count()) / 1000.0);
}

// What send() needs for one request. The total must be set: left at zero, the deadline has passed
// as soon as it is computed.
struct Outgoing {
  std::string what;  // "AI chat request": names the request in its errors
  std::string method = "POST";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<std::string> request_id;
  std::chrono::milliseconds total{0};
  std::uint64_t max_bytes = kChatAnswerCeiling;
};

// Uses the largest unit that divides evenly, so nothing is rounded: 1048576 is "1 MiB", 1572864 is
// "1536 KiB" and 1500 is "1500 bytes".
std::string size_text(std::uint64_t n) {
  if (n >= (1u << 20) && n % (1u << 20) == 0) return fmt::format("{} MiB", n >> 20);
  if (n >= 1024 && n % 1024 == 0) return fmt::format("{} KiB", n >> 10);
  return fmt::format("{} bytes", n);
}

// The bound a request asked for, within its kind's ceiling.
std::uint64_t answer_bound(const std::optional<std::uint64_t>& asked, std::uint64_t ceiling) {
  // Zero counts as not asked. Any other value can only lower the ceiling, never raise it.
  if (!asked || *asked == 0) return ceiling;
  return std::min(*asked, ceiling);
}

// The whole answer, refused as soon as it is known to be over the bound: by
// its Content-Length before any of it is read, else at the first byte over.
Result<http::Response> read_bounded(const http::Request& req, std::uint64_t max_bytes) {
  http::Response resp;
  http::StreamHandlers h;
  h.on_start = [&](long status, std::optional<std::uint64_t> length) -> Result<void> {
    resp.status = status;
    resp.content_length = length;
    if (length && *length > max_bytes) return fail(answer_too_large(max_bytes));
    return {};
  };
  h.on_chunk = [&](const char* d, std::size_t n) -> Result<void> {
    // Needed even after the length check, as the service may send no Content-Length. Testing
    // before the append keeps the body within the bound; an answer of exactly max_bytes passes.
    if (resp.body.size() + n > max_bytes) return fail(answer_too_large(max_bytes));
    resp.body.append(d, n);
    return {};
  };
  http::Client client;
  auto r = client.stream(req, h, &resp.headers);
  if (!r) return fail(std::move(r.error().message));
  resp.status = *r;
  return resp;
}

// The single way out for the requests here. Address and headers are checked before the id is
// registered, so a request refused for either never occupies its id. The flight stays in scope
// until the answer is read and then frees the id on every return path.
Result<http::Response> send(App& app, const Outgoing& out) {
  if (auto ok = http::check_service_address(out.url, out.what); !ok) return fail(ok.error());
  for (auto& [name, value] : out.headers)
    if (auto why = keys::header_problem(value)) return fail("The " + out.what + " cannot be sent: its " + name + " header " + *why);
  auto flight = Flight::begin(app, out.request_id);
  if (!flight) return fail(flight.error());
  const Timeouts t = timeouts(app);
  // Fixed once, so the total covers connecting, waiting and reading together.
  const auto deadline = Clock::now() + out.total;
  http::Request req;
  req.url = out.url;
  req.method = out.method;
  req.body = out.body;
  req.headers = out.headers;
  req.follow_redirects = false;  // the key goes to this address and no other
  // Rounds milliseconds up to whole seconds, with at least one: 1500 gives (1500 + 999) / 1000 =
  // 2, and 0 gives 1.
  req.connect_timeout = std::chrono::seconds(std::max<long>(1, static_cast<long>((t.connect.count() + 999) / 1000)));
  // A model may think for minutes before its first byte: only the total time-out ends a quiet wait.
  req.low_speed_time = std::chrono::duration_cast<std::chrono::seconds>(out.total) + std::chrono::seconds(60);
  // The callback borrows the flight and out. Both outlive it, because read_bounded() finishes
  // before this function returns.
  const Flight* f = &*flight;
  req.interrupt = [f, deadline, &out]() -> std::optional<std::string> {
    // Cancellation is tested first, so a request both cancelled and past its deadline is reported
    // as cancelled.
    if (f->cancelled()) return "The " + out.what + " was cancelled";
    if (Clock::now() >= deadline) return "The " + out.what + " timed out after " + seconds_text(out.total);
    return std::nullopt;
  };
  // Catches a request whose cancel came before its start, before any connection is opened.
  if (flight->cancelled()) return fail("The " + out.what + " was cancelled");
  return read_bounded(req, out.max_bytes);
}

// The service's answer as JSON, read before its status is looked at.
Result<json> decode(const http::Response& r) {
  // The error carries the status and content type, so an HTML page from a proxy reads as "error
  // decoding response body (HTTP 502, text/html): ..." with the parser's reason after it.
  auto v = parse_json_bounded(r.body);
  if (!v) {
    auto type = r.headers.find("content-type");
    return fail(fmt::format("error decoding response body (HTTP {}{}): {}", r.status,
                            type == r.headers.end() ? std::string() : ", " + type->second, v.error()));
  }
  return v;
}

// "error"."message" when it is a text.
std::optional<std::string> error_message(const json& body) {
  if (!body.is_object()) return std::nullopt;
  auto e = body.find("error");
  if (e == body.end() || !e->is_object()) return std::nullopt;
  auto m = e->find("message");
  if (m == e->end() || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// The failure of an answer outside 2xx: the service's own message, else the
// request's fallback text. A refused key says so in words the pages look for,
// whatever the body holds.
std::string refusal(const http::Response& r, const Result<json>& answer, std::string_view fallback) {
  // A body that did not parse offers no message, so the fallback or the plain 401 text is used.
  std::optional<std::string> said = answer ? error_message(*answer) : std::nullopt;
  if (r.status == 401) {
    std::string text = "The AI service refused the key as unauthorized (HTTP 401)";
    if (said && !said->empty()) text += ": " + *said;
    return text;
  }
  return said.value_or(std::string(fallback));
}

// Looks a key up without throwing: null when v is no object or lacks the key. The pointer leads
// into v and is valid only while v lives unchanged. The reference means callers test their own
// pointer before the next step.
const json* at(const json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// Accepts null, so the result of at() can be passed straight in. Null also stands for a value that
// is no array or is empty.
const json* first(const json* v) {
  if (!v || !v->is_array() || v->empty()) return nullptr;
  return &(*v)[0];
}

// A variable set to the empty text counts as not set, so it does not override the settings.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// Lets "/chat/completions" be appended with exactly one slash: a base ending in "v1//" becomes one
// ending in "v1".
std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// A key handed in by the caller is used as it stands; the key store is read only when none was
// given.
Result<std::string> ai_key(App& app, const std::optional<std::string>& given) {
  if (given) return *given;
  return keys::require_key(app, keys::kAi, kNoAiKey);
}

std::vector<std::pair<std::string, std::string>> ai_headers(const std::string& key, const Endpoints& e) {
  return {{"Authorization", "Bearer " + key},
          {"HTTP-Referer", e.referer},
          {"X-Title", kAppTitle},
          {"Content-Type", "application/json"}};
}

bool success(long status) { return status >= 200 && status <= 299; }

}  // namespace

std::string answer_too_large(std::uint64_t limit) {
  return fmt::format("The AI service's answer is larger than {}, the most this request takes; nothing of it was used", size_text(limit));
}

Timeouts timeouts(App& app) {
  auto slot = app.ensure_state<TimeoutSlot>();
  std::lock_guard lk(slot->mu);
  return slot->value;
}

// A request copies its total time-out when it is built, so a change here does not move the
// deadline of one already running.
void set_timeouts(App& app, Timeouts t) {
  auto slot = app.ensure_state<TimeoutSlot>();
  std::lock_guard lk(slot->mu);
  slot->value = t;
}

// Reads the settings afresh on each call, so a changed address applies from the next request on.
// For both addresses the environment comes first, then the saved record, then the default.
Endpoints endpoints(App& app) {
  auto record = settings::read_record(app, "app_general");
  Endpoints e;
  auto base = settings::text_field(record, "aiBaseUrl");
  if (auto env = env_text("KIVO_AI_BASE_URL")) e.base = *env;
  else if (base && !base->empty()) e.base = *base;
  else e.base = kDefaultBaseUrl;
  e.base = without_trailing_slashes(e.base);
  // The chat address follows the base unless it is set itself, so that a key
  // for another service never goes to the built-in one.
  if (auto env = env_text("KIVO_AI_CHAT_URL")) e.chat = *env;
  else if (auto chat = settings::text_field(record, "aiChatUrl")) e.chat = *chat;
  else e.chat = e.base + "/chat/completions";
  e.referer = settings::text_field(record, "refererUrl").value_or(kDefaultReferer);
  return e;
}

std::string assemblyai_token_url(App& app) {
  // A row's error is not looked at here; send() checks the address before the key goes out.
  for (const auto& a : speech_addresses(app))
    if (std::string_view(a.row->setting) == "assemblyAiTokenUrl") return a.url;
  return std::string(builtin_speech_address("assemblyAiTokenUrl"));
}

// Takes the same lock as Flight::begin, so either the running request is found here or begin()
// finds the noted id.
void cancel(App& app, const std::string& request_id) {
  auto state = app.ensure_state<InFlight>();
  std::lock_guard lk(state->mu);
  if (auto it = state->running.find(request_id); it != state->running.end()) {
    // Only raises the flag; the transfer ends when its interrupt callback next runs. The entry is
    // left for the Flight's destructor to erase.
    it->second->store(true);
    return;
  }
  auto& early = state->cancelled_early;
  // begin() removes one entry per start, so a repeated cancel noted twice would also stop a later
  // request that reuses the id.
  if (std::find(early.begin(), early.end(), request_id) != early.end()) return;
  early.push_back(request_id);
  while (early.size() > InFlight::kEarlyCancels) early.pop_front();
}

// Resolves the key first, so without one nothing is built or sent. The answer is the text at
// choices[0].message.content.
Result<std::string> chat(App& app, const ChatArgs& args) {
  auto key = ai_key(app, args.api_key);
  if (!key) return fail(key.error());
  json messages = json::array();
  // The system message goes ahead of the user's, and is left out altogether when none was given.
  if (args.system) messages.push_back({{"role", "system"}, {"content", *args.system}});
  messages.push_back({{"role", "user"}, {"content", args.prompt}});
  json body = {{"model", args.model}, {"messages", std::move(messages)}, {"temperature", args.temperature.value_or(0.75)}};
  const Endpoints e = endpoints(app);
  Outgoing out{.what = "AI chat request",
               .url = e.chat,
               .headers = ai_headers(*key, e),
               .body = json_text(body),
               .request_id = args.request_id,
               .total = timeouts(app).chat,
               .max_bytes = answer_bound(args.max_answer_bytes, kChatAnswerCeiling)};
  auto r = send(app, out);
  if (!r) return fail(r.error());
  auto answer = decode(*r);
  // A 401 is handled before the decoding error. Otherwise a refused key with a body that is not
  // JSON would be reported as a decoding failure, without the words the pages look for.
  if (r->status == 401) return fail(refusal(*r, answer, "OpenRouter chat request failed"));
  if (!answer) return fail(answer.error());
  if (!success(r->status)) return fail(refusal(*r, answer, "OpenRouter chat request failed"));
  // Each step gives null when its level is missing or has another type, so an odd answer ends in
  // the error below instead of an exception.
  const json* content = at(*answer, "choices");
  content = first(content);
  content = content ? at(*content, "message") : nullptr;
  content = content ? at(*content, "content") : nullptr;
  if (!content || !content->is_string()) return fail("Failed to extract chat content from response");
  return content->get<std::string>();
}

// Uses the same address and headers as chat(), with its own time-out and ceiling. It returns the
// address of the first picture and ignores any further ones.
Result<std::string> image(App& app, const ImageArgs& args) {
  auto key = ai_key(app, args.api_key);
  if (!key) return fail(key.error());
  // The content is a list of parts, the prompt first and then one part for each reference image
  // that is not empty.
  json parts = json::array({{{"type", "text"}, {"text", args.prompt}}});
  for (auto& url : args.reference_images)
    if (!url.empty()) parts.push_back({{"type", "image_url"}, {"image_url", {{"url", url}}}});
  json body = {{"model", args.model},
               {"modalities", json::array({"image", "text"})},
               {"messages", json::array({{{"role", "user"}, {"content", std::move(parts)}}})}};
  // Without a chosen ratio the field is left out, so the service applies its own default.
  if (args.aspect_ratio && !args.aspect_ratio->empty()) body["image_config"] = {{"aspect_ratio", *args.aspect_ratio}};
  const Endpoints e = endpoints(app);
  Outgoing out{.what = "AI image request",
               .url = e.chat,
               .headers = ai_headers(*key, e),
               .body = json_text(body),
               .request_id = args.request_id,
               .total = timeouts(app).image,
               .max_bytes = answer_bound(args.max_answer_bytes, kImageAnswerCeiling)};
  auto r = send(app, out);
  if (!r) return fail(r.error());
  auto answer = decode(*r);
  if (r->status == 401) return fail(refusal(*r, answer, "OpenRouter image request failed"));
  if (!answer) return fail(answer.error());
  if (!success(r->status)) return fail(refusal(*r, answer, "OpenRouter image request failed"));
  // The picture's address is at choices[0].message.images[0].image_url.url. A missing message and
  // a missing picture get separate errors.
  const json* choice = first(at(*answer, "choices"));
  const json* message = choice ? at(*choice, "message") : nullptr;
  if (!message) return fail("Failed to read message from image response");
  const json* picture = first(at(*message, "images"));
  picture = picture ? at(*picture, "image_url") : nullptr;
  picture = picture ? at(*picture, "url") : nullptr;
  if (picture && picture->is_string()) return picture->get<std::string>();
  // Models often explain a missing picture in words, so their text is added to the error when
  // there is any.
  std::string text = "Image model returned no image.";
  if (const json* content = at(*message, "content"); content && content->is_string() && !content->get<std::string>().empty())
    text += " " + content->get<std::string>();
  return fail(text);
}

// The list is static, so the returned span stays valid after the call.
std::span<const std::string_view> page_answer_headers() {
  static constexpr std::string_view kAnswered[] = {"content-type", "retry-after", "retry-after-ms", "x-should-retry", "x-request-id"};
  return kAnswered;
}

// Sends a request written by the page with the stored key, which the page itself does not receive.
// The page's url serves only for comparison; the address used is the one built from the settings.
Result<PageResponse> page_chat(App& app, const PageRequest& req) {
  const Endpoints e = endpoints(app);
  // Built from the base, not from e.chat, so a chat address set on its own does not apply to page
  // requests.
  const std::string allowed = e.base + "/chat/completions";
  if (auto ok = http::check_service_address(allowed, "AI service"); !ok) return fail(ok.error());
  const auto asked = http::normal_url(req.url);
  // Both addresses are normalized, so differences in spelling alone do not refuse a request. The
  // test of asked matters: two addresses that both failed to normalize would otherwise compare
  // equal.
  if (req.method != "POST" || !asked || asked != http::normal_url(allowed))
    return fail("Only POST requests to the AI service's chat-completions address " + allowed + " are sent");
  auto key = keys::require_key(app, keys::kAi, kNoAiKey);
  if (!key) return fail(key.error());
  // The client's own headers that matter to the service; never its Authorization.
  static constexpr std::string_view kPassed[] = {"accept", "content-type", "http-referer", "x-title"};
  std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "Bearer " + *key}};
  for (auto& [name, value] : req.headers) {
    // Header names ignore case, so "Content-Type" matches the list and is sent as "content-type".
    // The cast to unsigned char is needed because tolower is undefined for other negative values.
    std::string lower = name;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(std::begin(kPassed), std::end(kPassed), lower) != std::end(kPassed)) headers.emplace_back(lower, value);
  }
  Outgoing out{.what = "AI request",
               .url = allowed,
               .headers = std::move(headers),
               .body = req.body,
               .request_id = req.request_id,
               .total = timeouts(app).page_chat,
               .max_bytes = answer_bound(req.max_answer_bytes, kPageAnswerCeiling)};
  auto r = send(app, out);
  if (!r) return fail(r.error());
  // The status is passed on unjudged, and of the service's headers only the listed ones.
  PageResponse answer{.status = r->status, .body = std::move(r->body)};
  for (auto name : page_answer_headers())
    if (auto it = r->headers.find(std::string(name)); it != r->headers.end()) answer.headers[it->first] = it->second;
  return answer;
}

Result<StreamingToken> assemblyai_token(App& app, int expires_in_seconds) {
  auto key = keys::require_key(app, keys::kAssemblyAi, kNoAssemblyAiKey);
  if (!key) return fail(key.error());
  std::string url = assemblyai_token_url(app);
  // Extends a query that is already there: an address ending in "?a=1" becomes
  // "?a=1&expires_in_seconds=60", and one without a query gets "?" instead.
  url += (url.find('?') == std::string::npos ? "?" : "&") + fmt::format("expires_in_seconds={}", expires_in_seconds);
  // This header carries the bare key, without "Bearer". With no request id the fetch cannot be
  // cancelled, only timed out, and the answer may be at most 1 MiB.
  Outgoing out{.what = "AssemblyAI token request",
               .method = "GET",
               .url = url,
               .headers = {{"Authorization", *key}},
               .total = timeouts(app).token,
               .max_bytes = 1 << 20};
  auto r = send(app, out);
  if (!r) return fail(r.error());
  auto answer = parse_json_bounded(r->body);
  // The status is judged before the parse result, so a failure whose body is not JSON still
  // reports its HTTP code.
  if (!success(r->status)) {
    const json* why = answer ? at(*answer, "error") : nullptr;
    return fail(fmt::format("The AssemblyAI token request failed (HTTP {}){}", r->status,
                            why && why->is_string() ? ": " + why->get<std::string>() : std::string()));
  }
  if (!answer) return fail("The AssemblyAI token answer is not JSON: " + answer.error());
  const json* token = at(*answer, "token");
  if (!token || !token->is_string() || token->get<std::string>().empty())
    return fail("The AssemblyAI token answer holds no token");
  // The lifetime asked for stands unless the service states a whole number of its own.
  StreamingToken t{.token = token->get<std::string>(), .expires_in_seconds = expires_in_seconds};
  if (const json* exp = at(*answer, "expires_in_seconds"); exp && exp->is_number_integer()) t.expires_in_seconds = exp->get<int>();
  // Logs the token's length and lifetime but not the token, which is a credential.
  log::info("ai", "[SpeechToken] minted an AssemblyAI streaming token (length {}, valid {} s)", t.token.size(), t.expires_in_seconds);
  return t;
}

}  // namespace kivo::ai
