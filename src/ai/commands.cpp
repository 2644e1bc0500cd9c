/*
 * Turns the page's AI commands into calls on the request code. Each handler reads its named
 * arguments from the Call, runs the request against the shared app and returns JSON or the error's
 * text. The table in ai_commands() declares the same argument names and the answer's shape, so a
 * handler and its entry have to change together. The handlers hold no state of their own: a cancel
 * finds its request through the app, by requestId.
 */
#include "ai/commands.hpp"

#include "ai/requests.hpp"
#include "ai/speech_addresses.hpp"

namespace kivo {
namespace {

using A = ArgType;

// Passes an error's text on unchanged, else moves the value into JSON: a text result becomes a
// JSON string.
template <class T>
Result<json> answer(Result<T> r) {
  if (!r) return fail(r.error());
  return json(std::move(*r));
}

// Absent optional arguments stay empty here; ai::chat picks the defaults, such as the temperature
// and the answer's size bound.
Result<json> kivo_openrouter_chat(Call& c) {
  ai::ChatArgs a;
  a.api_key = c.opt_text("apiKey");
  a.model = c.text("model");
  a.prompt = c.text("prompt");
  a.system = c.opt_text("system");
  a.temperature = c.opt_f64("temperature");
  a.request_id = c.opt_text("requestId");
  a.max_answer_bytes = c.opt_u32("maxAnswerBytes");
  return answer(ai::chat(c.app(), a));
}

Result<json> kivo_openrouter_image(Call& c) {
  ai::ImageArgs a;
  a.api_key = c.opt_text("apiKey");
  a.model = c.text("model");
  a.prompt = c.text("prompt");
  // A missing list and an empty one mean the same: no reference images.
  a.reference_images = c.opt_text_list("referenceImages").value_or(std::vector<std::string>{});
  a.aspect_ratio = c.opt_text("aspectRatio");
  a.request_id = c.opt_text("requestId");
  a.max_answer_bytes = c.opt_u32("maxAnswerBytes");
  return answer(ai::image(c.app(), a));
}

// The page's chat-completions client sends through here: {status, headers, body}.
Result<json> kivo_ai_fetch(Call& c) {
  ai::PageRequest req;
  req.url = c.text("url");
  req.method = c.text("method");
  req.body = c.text("body");
  req.request_id = c.opt_text("requestId");
  req.max_answer_bytes = c.opt_u32("maxAnswerBytes");
  // The table declares headers as a free value, so its shape is checked here. Entries whose value
  // is not a string are dropped without an error.
  if (auto headers = c.opt_value("headers")) {
    if (!headers->is_object()) return fail("invalid args `headers` for command `kivo_ai_fetch`: expected an object of texts");
    for (auto& [k, v] : headers->items())
      if (v.is_string()) req.headers[k] = v.get<std::string>();
  }
  // An error means that no answer was obtained. An HTTP failure status is still an answer: a 429
  // reaches the page as a normal result with status 429.
  auto r = ai::page_chat(c.app(), req);
  if (!r) return fail(r.error());
  return json{{"body", std::move(r->body)}, {"headers", r->headers}, {"status", r->status}};
}

// Only sets a flag or notes the id under a lock, with no network work, so it suits the window
// thread. It answers null whether or not such a request was running.
Result<json> kivo_ai_cancel(Call& c) {
  ai::cancel(c.app(), c.text("requestId"));
  return json(nullptr);
}

Result<json> kivo_assemblyai_token(Call& c) {
  // The default is 60, and both ends of 1 to 600 are allowed, so 0 and 601 are refused. The check
  // comes before the cast to int, which therefore cannot overflow.
  const std::uint32_t seconds = c.opt_u32("expiresInSeconds").value_or(60);
  if (seconds < 1 || seconds > 600) return fail("The streaming token's lifetime must be between 1 and 600 seconds");
  auto t = ai::assemblyai_token(c.app(), static_cast<int>(seconds));
  if (!t) return fail(t.error());
  // The lifetime reported is the one ai::assemblyai_token settled on, which may differ from the
  // seconds asked for.
  return json{{"expiresInSeconds", t->expires_in_seconds}, {"token", std::move(t->token)}};
}

// The page's speech sockets: {deepgramListenUrl, assemblyAiStreamingUrl}, each
// {url} or, when the address cannot be used, {url, error}.
Result<json> kivo_speech_addresses(Call& c) {
  json out = json::object();
  for (const auto& a : ai::speech_addresses(c.app())) {
    // Rows not marked as sockets are left out here and in speech_sockets(), which keeps the answer
    // in line with its declared type.
    if (!a.row->socket) continue;
    json entry = {{"url", a.url}};
    if (a.error) entry["error"] = *a.error;
    out[a.row->setting] = std::move(entry);
  }
  return out;
}

// The answer's headers, each present when the service sent it.
ArgList answer_headers() {
  ArgList out;
  // Uses the same list that page_chat filters by, so a header added there is also declared here.
  for (auto name : ai::page_answer_headers()) out.push_back({std::string(name), A::text, false});
  return out;
}

// The speech sockets, each {url} or {url, error}.
ArgList speech_sockets() {
  ArgList out;
  for (const auto& row : speech_address_rows())
    if (row.socket) out.push_back({row.setting, A::record, true, "", {{"url", A::text}, {"error", A::text, false}}});
  return out;
}

}  // namespace

// The false after an argument's type marks it optional, matching the opt_ readers in the handlers.
// For kivo_ai_fetch the url is limited to 8192, the headers to 65536 and the body to 33554432.
std::vector<CommandDef> ai_commands() {
  const TypeSpec text{A::text};
  return {
      {"kivo_openrouter_chat", Kind::async_task, kivo_openrouter_chat,
       ArgList{{"apiKey", A::text, false},
               {"model", A::text},
               {"prompt", A::text},
               {"system", A::text, false},
               {"temperature", A::f64, false},
               {"requestId", A::text, false},
               // The most of the answer the caller's feature can use; the command's own ceiling otherwise.
               {"maxAnswerBytes", A::u32, false}},
       text},
      // The first image's address, as the service gave it.
      {"kivo_openrouter_image", Kind::async_task, kivo_openrouter_image,
       ArgList{{"apiKey", A::text, false},
               {"model", A::text},
               {"prompt", A::text},
               {"referenceImages", A::text_list, false},
               {"aspectRatio", A::text, false},
               {"requestId", A::text, false},
               {"maxAnswerBytes", A::u32, false}},
       text},
      // One chat-completions request: an address, a few headers and the request's text.
      {"kivo_ai_fetch", Kind::async_task, kivo_ai_fetch,
       ArgList{{"url", A::text, true, "", {}, 8u << 10},
               {"method", A::text, true, "", {}, 16},
               {"headers", A::value, false, "", {}, 64u << 10},
               // The request's text, unescaped straight from the message into the one string sent.
               {.key = "body", .type = A::text, .max = 32u << 20, .as_text = true},
               {"requestId", A::text, false, "", {}, 256},
               {"maxAnswerBytes", A::u32, false}},
       TypeSpec{A::record, false, {{"status", A::i32}, {"headers", A::record, true, "", answer_headers()}, {"body", A::text}}}},
      {"kivo_ai_cancel", Kind::window_thread, kivo_ai_cancel, ArgList{{"requestId", A::text}}, TypeSpec{A::null}},
      {"kivo_assemblyai_token", Kind::async_task, kivo_assemblyai_token, ArgList{{"expiresInSeconds", A::u32, false}},
       TypeSpec{A::record, false, {{"token", A::text}, {"expiresInSeconds", A::i32}}}},
      {"kivo_speech_addresses", Kind::async_task, kivo_speech_addresses, ArgList{}, TypeSpec{A::record, false, speech_sockets()}},
  };
}

}  // namespace kivo
