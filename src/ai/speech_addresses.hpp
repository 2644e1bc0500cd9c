#pragma once
// The addresses of the streaming speech services, as the speech services'
// table lists them (the Deepgram listen socket, the AssemblyAI streaming
// socket and token request). Each is a field of the "app_general" settings
// record with an environment override for tests. Sockets must be wss (ws only to this computer), the token request
// https (http only to this computer). The page's connection policy is built
// from the same addresses when the program starts.
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/result.hpp"
#include "core/speech_services.hpp"

namespace kivo::ai {

// The rows are the speech services' addresses (core/speech_services.hpp).
struct SpeechAddress {
  const SpeechAddressRow* row = nullptr;
  std::string url;                   // as set (or built in)
  std::optional<std::string> error;  // why it cannot be used
};

// Every row's address from the record and the environment.
std::vector<SpeechAddress> speech_addresses(const std::optional<json>& app_general);
std::vector<SpeechAddress> speech_addresses(App& app);

// An address is usable when its scheme is the secure one of its kind, or the
// plain one to a loopback host; answers the origin ("wss://host:port").
Result<std::string> speech_origin(std::string_view url, bool socket, std::string_view what);

// The connect-src entries of the page policy for the page's speech sockets: for
// each usable socket address its own origin, then the same host over https
// (http for ws). Unusable addresses add nothing.
std::vector<std::string> speech_connect_sources(const std::vector<SpeechAddress>& addresses);

// The addresses as the program starts, read from the database file without
// opening it for writing (nothing there yet: the built-in addresses and overrides).
std::vector<SpeechAddress> speech_addresses_at_start(const AppPaths& paths);

}  // namespace kivo::ai
