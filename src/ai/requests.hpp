#pragma once
// Requests to the AI service and the speech services that carry the stored
// keys: the chat and image commands, the page AI client's chat-completions
// request (the core adds the key, so it never enters a page), and the
// short-lived streaming token of the AssemblyAI speech service.
//
// Every request has a 15 s connect time-out and a total time-out of its kind;
// one that carries a request id can be ended by cancel(). Addresses must be
// https, or http to this computer.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/result.hpp"

namespace kivo::ai {

// Built-in addresses; each is a setting of "app_general" with an environment
// override for tests.
inline constexpr const char* kDefaultBaseUrl = "https://openrouter.ai/api/v1";
inline constexpr const char* kDefaultChatUrl = "https://openrouter.ai/api/v1/chat/completions";
inline constexpr const char* kDefaultReferer = "https://kivodex.app";
inline constexpr const char* kAppTitle = "Kivodex";

inline constexpr const char* kNoAiKey = "No AI key is stored: add one in Settings → AI Service";
inline constexpr const char* kNoAssemblyAiKey = "No AssemblyAI key is stored: add one in Settings → Voice Controls";

// The most of an answer each kind of request reads: a page may ask for less
// (what its feature can use); an answer over its bound is refused, unread.
inline constexpr std::uint64_t kChatAnswerCeiling = 64ull << 20;
inline constexpr std::uint64_t kImageAnswerCeiling = 128ull << 20;
inline constexpr std::uint64_t kPageAnswerCeiling = 16ull << 20;

// The failure of an answer over its bound, naming the bound.
std::string answer_too_large(std::uint64_t limit);

struct Timeouts {
  std::chrono::milliseconds connect{15000};
  std::chrono::milliseconds chat{120000};
  std::chrono::milliseconds image{180000};
  std::chrono::milliseconds page_chat{600000};  // the page client's own time-out
  std::chrono::milliseconds token{30000};
};
// The time-outs in use (tests shorten them).
Timeouts timeouts(App& app);
void set_timeouts(App& app, Timeouts t);

// The addresses and referer of the AI service, as the settings and overrides give them.
struct Endpoints {
  std::string base;      // aiBaseUrl; KIVO_AI_BASE_URL
  std::string chat;      // aiChatUrl; else {aiBaseUrl}/chat/completions; KIVO_AI_CHAT_URL
  std::string referer;   // refererUrl
};
Endpoints endpoints(App& app);
// assemblyAiTokenUrl; KIVO_ASSEMBLYAI_TOKEN_URL.
std::string assemblyai_token_url(App& app);

// Ends the request of that id, now or (when it has not begun yet) as soon as it begins.
void cancel(App& app, const std::string& request_id);

struct ChatArgs {
  std::optional<std::string> api_key;  // absent: the stored key
  std::string model, prompt;
  std::optional<std::string> system;
  std::optional<double> temperature;
  std::optional<std::string> request_id;
  std::optional<std::uint64_t> max_answer_bytes;  // at most kChatAnswerCeiling
};
// The answer's text.
Result<std::string> chat(App& app, const ChatArgs& args);

struct ImageArgs {
  std::optional<std::string> api_key;
  std::string model, prompt;
  std::vector<std::string> reference_images;
  std::optional<std::string> aspect_ratio;
  std::optional<std::string> request_id;
  std::optional<std::uint64_t> max_answer_bytes;  // at most kImageAnswerCeiling
};
// The first image's URL as the service gave it.
Result<std::string> image(App& app, const ImageArgs& args);

// The page client's request, sent on with the stored key.
struct PageRequest {
  std::string url, method, body;
  std::map<std::string, std::string> headers;
  std::optional<std::string> request_id;
  std::optional<std::uint64_t> max_answer_bytes;  // at most kPageAnswerCeiling
};
struct PageResponse {
  long status = 0;
  std::map<std::string, std::string> headers;  // the ones a client acts on (page_answer_headers)
  std::string body;
};
// The headers of the service's answer that reach the page, by their lower-case names.
std::span<const std::string_view> page_answer_headers();
Result<PageResponse> page_chat(App& app, const PageRequest& req);

struct StreamingToken {
  std::string token;
  int expires_in_seconds = 0;
};
Result<StreamingToken> assemblyai_token(App& app, int expires_in_seconds);

}  // namespace kivo::ai
