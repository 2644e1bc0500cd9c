#pragma once
// The program's command line: one table of options, read once at start.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivo::host {

struct StartOptions {
  std::optional<std::filesystem::path> data_dir;
  bool mock_capture = false;
  // --hardware-acceleration, else KIVO_HARDWARE_ACCELERATION, else "auto".
  std::string acceleration = "auto";
  bool help = false;
  // Options the table does not know, and options that lack their value.
  std::vector<std::string> unknown;
};

// `env_acceleration` is the KIVO_HARDWARE_ACCELERATION variable (null when unset).
StartOptions parse_start_options(int argc, char** argv, const char* env_acceleration);

// What --help prints: a usage line and one line per option of the table.
std::string start_usage(const std::string& program);

}  // namespace kivo::host
