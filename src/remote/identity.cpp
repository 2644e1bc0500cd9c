/*
 * Keeps the remote server's id and port from one start to the next in a small JSON file. Loading
 * turns the file into an optional text and hands it to identity_from_text, which judges each field
 * by itself and fills in what it cannot use. Loading never writes back, so a freshly made identity
 * lasts only if save_remote_identity is called with it.
 */
#include "remote/identity.hpp"

#include <system_error>

#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "platform/confine.hpp"
#include "platform/atomic_file.hpp"
#include "remote/net.hpp"
#include "remote/random.hpp"

namespace kivo::remote {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kIdentityBytes = 64 << 10;
constexpr std::size_t kIdentityDepth = 8;
}  // namespace

std::optional<fs::path> remote_identity_path(App& app) {
  if (app.paths().app_data.empty()) return std::nullopt;
  return app.paths().app_data / "remote_identity.json";
}

RemoteIdentity identity_from_text(std::optional<std::string_view> text) {
  RemoteIdentity id;
  // Text that is not valid UTF-8 is treated like an absent file, and both fields are made afresh.
  if (text && !utf8_error_at(*text)) {
    // The file is small; anything larger or nested past a few levels is not ours.
    auto parsed = parse_json_bounded(*text, kIdentityDepth, kIdentityBytes);
    if (!parsed) log::warn("remote", "[RemoteServer] remote_identity.json ignored: {}", parsed.error());
    // A failed parse leaves a null value here, which is not an object, so the defaults below
    // apply.
    const json root = parsed ? std::move(*parsed) : json();
    if (root.is_object()) {
      if (auto it = root.find("serverId"); it != root.end() && it->is_string() && !it->get<std::string>().empty())
        id.server_id = it->get<std::string>();
      // Only a whole number counts: 8123.0 and 8.123e3 are floating-point values here.
      if (auto it = root.find("port"); it != root.end() && it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        // The range is checked on the 64-bit value, because the cast would wrap: 70000 would
        // become 4464 and look usable.
        if (v >= 1024 && v <= 65535) {
          id.port = static_cast<std::uint16_t>(v);
          id.persisted = true;
        }
      }
    }
  }
  if (id.server_id.empty()) id.server_id = uuid_v4();
  // persisted speaks for the port alone: a file with a good serverId and port 80 keeps its id but
  // gets a drawn port and counts as fresh.
  if (!id.persisted) id.port = static_cast<std::uint16_t>(secure_uniform(8000, 9000));
  return id;
}

RemoteIdentity load_remote_identity(const std::optional<fs::path>& path) {
  std::optional<std::string> text;
  if (path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still goes on to the read, while a
    // missing file is passed over without a warning.
    if (fs::exists(fs::symlink_status(*path, ec))) {
      auto read = platform::read_regular_file(*path, kIdentityBytes);
      if (read) text = std::move(*read);
      else log::warn("remote", "[RemoteServer] remote_identity.json ignored: {}", read.error());
    }
  }
  RemoteIdentity id = identity_from_text(text);
  log::info("remote", "[RemoteServer] Identity: serverId={} port={} ({})", id.server_id, id.port,
            id.persisted ? "persisted" : "fresh");
  return id;
}

std::string identity_text(std::string_view server_id, std::uint16_t port) {
  // The port is written unquoted so that it reads back as an unsigned integer; dump() quotes and
  // escapes the id.
  return "{\"port\":" + std::to_string(port) + ",\"serverId\":" + json(std::string(server_id)).dump() + "}";
}

void save_remote_identity(App& app, std::string_view server_id, std::uint16_t port) {
  auto path = remote_identity_path(app);
  if (!path) return;
  std::error_code ec;
  // ec keeps a failure here from throwing; it is not examined, and the write below reports its own
  // error.
  fs::create_directories(path->parent_path(), ec);
  if (auto r = platform::write_file_atomic(*path, identity_text(server_id, port)); !r)
    log::warn("remote", "[RemoteServer] Failed to persist remote identity: {}", r.error());
}

}  // namespace kivo::remote
