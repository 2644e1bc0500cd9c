/*
 * Keeps the table of speech services and answers lookups from it. The address rows of the services
 * are flattened once into a single list, which both the lookup by setting and the list of connect
 * sources walk, so a new row in the table reaches them all.
 */
#include "core/speech_services.hpp"

#include <array>

namespace kivo {

namespace {

constexpr std::array<SpeechAddressRow, 1> kDeepgramAddresses{{
    {"deepgramListenUrl", "KIVO_DEEPGRAM_LISTEN_URL", "wss://api.deepgram.com/v1/listen", "Deepgram listen address", true},
}};

constexpr std::array<SpeechAddressRow, 2> kAssemblyAiAddresses{{
    {"assemblyAiStreamingUrl", "KIVO_ASSEMBLYAI_STREAMING_URL", "wss://streaming.assemblyai.com/v3/ws",
     "AssemblyAI streaming address", true},
    {"assemblyAiTokenUrl", "KIVO_ASSEMBLYAI_TOKEN_URL", "https://streaming.assemblyai.com/v3/token",
     "AssemblyAI token address", false},
}};

const std::array<SpeechServiceRow, 2> kServices{{
    {"deepgram", "Kivodex Deepgram key", kDeepgramAddresses},
    {"assemblyai", "Kivodex AssemblyAI key", kAssemblyAiAddresses},
}};

}  // namespace

// The span and the row pointers handed out below refer to static storage and stay valid while the
// program runs.
std::span<const SpeechServiceRow> speech_services() { return kServices; }

const SpeechServiceRow* speech_service(std::string_view id) {
  for (const auto& row : kServices)
    if (row.id == id) return &row;
  return nullptr;
}

const std::vector<SpeechAddressRow>& speech_address_rows() {
  // Built on the first call and shared afterwards; the language makes this initialization run once
  // even with several threads.
  static const std::vector<SpeechAddressRow> rows = [] {
    std::vector<SpeechAddressRow> out;
    for (const auto& service : kServices) out.insert(out.end(), service.addresses.begin(), service.addresses.end());
    return out;
  }();
  return rows;
}

std::string_view builtin_speech_address(std::string_view setting) {
  for (const auto& row : speech_address_rows())
    if (setting == row.setting) return row.fallback;
  return {};
}

std::vector<std::string> builtin_speech_sources() {
  std::vector<std::string> out;
  for (const auto& row : speech_address_rows()) {
    // A token address adds no source of its own; the https entry comes from the socket's host.
    if (!row.socket) continue;
    // The built-in addresses are wss://host/path.
    const std::string_view url = row.fallback;
    const auto host_start = url.find("://") + 3;
    const auto host = url.substr(host_start, url.find('/', host_start) - host_start);
    out.push_back("wss://" + std::string(host));
    out.push_back("https://" + std::string(host));
  }
  return out;
}

}  // namespace kivo
