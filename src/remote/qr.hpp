#pragma once
// The connection QR code: the phone app's connect address as a PNG data URL,
// and the reply of the console's connect dialog.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo::remote {

class RemoteServerState;

// "kivo://connect?ip=…&port=…&id=kivo-server&name=…&v=4.0.0" (the name percent-encoded).
std::string connect_url(std::string_view ip, std::uint16_t port, std::string_view host);

// The text as a QR code (level H, 4 modules of quiet zone, at least 160 pixels
// a side) in an 8-bit grey PNG, as "data:image/png;base64,…"; empty on failure.
std::string qr_png_data_url(const std::string& text);

// ConnectionQrInfo. No QR image until the server has bound its port; the PIN
// only for the console window.
json connection_qr(const RemoteServerState& state, bool with_pin);

}  // namespace kivo::remote
