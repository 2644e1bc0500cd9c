#include "remote/commands.hpp"

#include "remote/files.hpp"
#include "core/log.hpp"
#include "remote/net.hpp"
#include "remote/pairing.hpp"
#include "remote/qr.hpp"
#include "remote/server.hpp"

namespace kivo {

namespace {

Result<json> network_get_ip(Call&) { return json(remote::local_ip_text()); }

Result<json> remote_get_info(Call& c) { return remote::remote_server(c.app()).info(); }

// The PIN goes to the console window only.
Result<json> remote_get_status(Call& c) {
  return remote::remote_status(remote::remote_server(c.app()).state(), c.window() == "main");
}

// Tells every page the port again (the dialog waits for it), then the reply.
// A server that was never started has no port: the reply's default is not
// announced, so that no page takes it for the server's.
Result<json> connection_get_qr(Call& c) {
  auto& state = remote::remote_server(c.app()).state();
  if (state.run() > 0) {
    try {
      c.app().events().emit("remote_port_changed", state.remote_port.load());
    } catch (const std::exception&) {
      log::dropped("remote", "[RemoteServer] Emitting remote_port_changed", log::Level::debug);
    }
  }
  return remote::connection_qr(state, c.window() == "main");
}

Result<json> remote_restart(Call& c) { return remote::remote_server(c.app()).restart(); }

// Where phone uploads are kept: the console shows a phone's file by its path
// only when it lies there.
Result<json> remote_get_upload_dir(Call& c) { return json(remote::remote_upload_cache_dir(c.app()).string()); }

}  // namespace

std::vector<CommandDef> remote_commands() {
  using A = ArgType;
  const TypeSpec qr{A::record,
                    false,
                    {{"qrDataUrl", A::text},
                     {"ip", A::text},
                     {"emulatorIp", A::text},
                     {"port", A::i32},
                     {"hostname", A::text},
                     {"isAndroidReady", A::boolean},
                     {"pin", A::text, false},
                     {"serverId", A::text}}};
  return {
      {"connection_get_qr", Kind::window_thread, connection_get_qr, ArgList{}, qr},
      {"network_get_ip", Kind::window_thread, network_get_ip, ArgList{}, TypeSpec{ArgType::text}},
      {"remote_get_info", Kind::window_thread, remote_get_info, ArgList{}, TypeSpec{A::record, true, {{"port", A::i32}}}},
      {"remote_get_status", Kind::window_thread, remote_get_status, ArgList{}, remote::remote_status_type()},
      {"remote_restart", Kind::window_thread, remote_restart, ArgList{},
       TypeSpec{A::record, false, {{"port", A::i32}, {"skipped", A::boolean, false}}}},
      {"remote_get_upload_dir", Kind::window_thread, remote_get_upload_dir, ArgList{}, TypeSpec{ArgType::text}},
  };
}

}  // namespace kivo
