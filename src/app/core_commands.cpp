#include <string>

#include "app/commands.hpp"
#include "core/log.hpp"

namespace kivo {

inline constexpr const char* kAppVersion = "1.2.2";

namespace {

Result<json> logger_log(Call& c) {
  auto level = log::parse_level(c.text("level"));
  std::string message = c.text("message");
  auto data = c.opt_value("data");
  if (data) message += " " + data->dump();
  log::write(level, "page", message);
  return json(nullptr);
}

Result<json> get_app_version(Call&) { return json(kAppVersion); }

}  // namespace

std::vector<CommandDef> core_commands() {
  return {
      {"logger_log", Kind::window_thread, logger_log},
      {"kivo_get_app_version", Kind::window_thread, get_app_version},
  };
}

}  // namespace kivo
