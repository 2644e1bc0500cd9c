#pragma once
// The cloud speech services the pages' providers connect to, one row each: the
// name its key is kept under in the key store (also the pages' provider id),
// the label of that key in the desktop keyring, and the addresses the service
// is reached at (fields of the "app_general" settings record, each with an
// environment override for tests). The key store, the speech addresses and the
// page policy's built-in sources read this table; the pages keep the matching
// provider rows, and a test holds the two together.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// One speech address: where it comes from and what it must be.
struct SpeechAddressRow {
  const char* setting;   // field of "app_general"
  const char* env;       // test override
  const char* fallback;  // built-in address
  const char* what;      // names it in errors
  bool socket;           // wss/ws, else https/http
};

struct SpeechServiceRow {
  std::string_view id;         // key store name, and the pages' provider id
  std::string_view key_label;  // the key's label in the desktop keyring
  std::span<const SpeechAddressRow> addresses;
};

std::span<const SpeechServiceRow> speech_services();
// The row of `id`; nullptr when no speech service has that name.
const SpeechServiceRow* speech_service(std::string_view id);
// Every row's addresses, in table order.
const std::vector<SpeechAddressRow>& speech_address_rows();
// The built-in address of `setting`; empty when no row has it.
std::string_view builtin_speech_address(std::string_view setting);
// The page policy's connect sources for the built-in socket addresses: each
// socket's origin, then the same host over https.
std::vector<std::string> builtin_speech_sources();

}  // namespace kivo
