/*
 * Gathers the machine's address, port and host name into a connect link and draws that link as a
 * picture held in memory. connection_qr supplies the values, qr_png_data_url scales the QR modules
 * into a grey pixel buffer, and png_grey has libpng encode the buffer. A failure at either drawing
 * stage comes back as an empty string, so the reply then carries an empty qrDataUrl beside its
 * other fields.
 */
#include "remote/qr.hpp"

#include <png.h>
#include <qrencode.h>

#include <memory>
#include <vector>

#include "remote/net.hpp"
#include "remote/state.hpp"
#include "remote/text.hpp"

namespace kivo::remote {

namespace {

constexpr int kQuietZone = 4;
constexpr int kMinSide = 160;

std::string png_grey(const std::vector<std::uint8_t>& pixels, int side) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return {};
  png_infop info = png_create_info_struct(png);
  std::string out;
  // libpng reports an error by jumping back to this setjmp, so a failure in a later write call
  // lands here, frees both structs and returns an empty string rather than a partial PNG.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t len) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), len);
      },
      nullptr);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < side; ++y) png_write_row(png, const_cast<png_bytep>(pixels.data() + std::size_t(y) * side));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

std::string connect_url(std::string_view ip, std::uint16_t port, std::string_view host) {
  return "kivo://connect?ip=" + std::string(ip) + "&port=" + std::to_string(port) +
         "&id=kivo-server&name=" + percent_encode(host) + "&v=4.0.0";
}

std::string qr_png_data_url(const std::string& text) {
  // Version 0 lets the library pick the smallest symbol that holds the text.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_H, QR_MODE_8, 1), QRcode_free);
  if (!code) return {};
  const int modules = code->width + 2 * kQuietZone;
  // Whole pixels per module, rounded up to reach kMinSide: a 41-module code has modules = 49, so n
  // = 208 / 49 = 4 and side = 196. From 160 modules on, n is 1.
  const int n = std::max(1, (kMinSide + modules - 1) / modules);
  const int side = modules * n;
  std::vector<std::uint8_t> pixels(std::size_t(side) * side, 255);
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x) {
      // Only the lowest bit of a libqrencode module byte means black; the higher bits describe the
      // module's role.
      if (!(code->data[y * code->width + x] & 1)) continue;
      for (int dy = 0; dy < n; ++dy) {
        auto* row = pixels.data() + std::size_t((y + kQuietZone) * n + dy) * side + std::size_t(x + kQuietZone) * n;
        std::fill(row, row + n, 0);
      }
    }
  const std::string png = png_grey(pixels, side);
  if (png.empty()) return {};
  return "data:image/png;base64," + base64_encode(png);
}

json connection_qr(const RemoteServerState& state, bool with_pin) {
  const std::string ip = local_ip_text();
  const std::uint16_t port = state.remote_port.load();
  auto host = host_name();
  const std::string name = host ? *host : "kivo";
  // The address is shown only once the server has bound it: before that the
  // port may still move.
  const std::string qr = state.server_running ? qr_png_data_url(connect_url(ip, port, name)) : std::string();
  return {{"qrDataUrl", qr},
          {"ip", ip},
          {"emulatorIp", "10.0.2.2"},
          {"port", port},
          {"hostname", name},
          {"isAndroidReady", true},
          {"pin", with_pin ? json(state.current_pin()) : json(nullptr)},
          {"serverId", state.server_id()}};
}

}  // namespace kivo::remote
