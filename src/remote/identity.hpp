#pragma once
// The server's identity file, remote_identity.json in the application data
// folder: {"port":8123,"serverId":"…"}, compact, keys in ascending order.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"

namespace kivo::remote {

struct RemoteIdentity {
  std::string server_id;
  std::uint16_t port = 0;
  bool persisted = false;  // the port came from the file ("persisted"), else it was drawn ("fresh")
};

// nullopt when the application data folder is unknown.
std::optional<std::filesystem::path> remote_identity_path(App& app);

// Reads the file's text by the identity rules: a non-empty "serverId" string
// and an integer "port" from 1024 to 65535 count; anything missing is made
// afresh (a new UUID; a port drawn from 8000 to 9000).
RemoteIdentity identity_from_text(std::optional<std::string_view> text);
RemoteIdentity load_remote_identity(const std::optional<std::filesystem::path>& path);

// The file's exact text.
std::string identity_text(std::string_view server_id, std::uint16_t port);

// Writes the file atomically; a failure is logged and otherwise ignored.
void save_remote_identity(App& app, std::string_view server_id, std::uint16_t port);

}  // namespace kivo::remote
