/*
 * Turns the command line into a StartOptions through one constant table that both the parser and
 * the help text walk, so a new row reaches both. Parsing does not stop at a bad argument: it
 * gathers such arguments in unknown and leaves the reaction to the caller.
 */
#include "host/start_options.hpp"

#include <array>
#include <string_view>

namespace kivo::host {

namespace {

struct OptionRow {
  std::string_view name;
  std::string_view alias;  // a short form, or empty
  std::string_view value;  // the value's placeholder; empty for a switch
  std::string_view help;
  // Null is passed for a switch, so only a row with a placeholder may read the value.
  void (*apply)(StartOptions&, const char* value);
};

constexpr std::array kOptions{
    OptionRow{"--data-dir", "", "DIR", "keep the program's data (database, settings, logs) in DIR",
              [](StartOptions& o, const char* v) { o.data_dir = v; }},
    OptionRow{"--hardware-acceleration", "", "auto|always|never",
              "composite the pages through OpenGL: auto turns it off on a software renderer (default auto, "
              "or the KIVO_HARDWARE_ACCELERATION environment variable)",
              [](StartOptions& o, const char* v) { o.acceleration = v; }},
    OptionRow{"--mock-capture-devices", "", "",
              "stand-in capture devices in place of the microphone (development builds only)",
              [](StartOptions& o, const char*) { o.mock_capture = true; }},
    OptionRow{"--help", "-h", "", "print these options and exit", [](StartOptions& o, const char*) { o.help = true; }},
};

const OptionRow* find_option(std::string_view arg) {
  for (const auto& row : kOptions)
    if (arg == row.name || (!row.alias.empty() && arg == row.alias)) return &row;
  return nullptr;
}

}  // namespace

StartOptions parse_start_options(int argc, char** argv, const char* env_acceleration) {
  StartOptions o;
  // The environment goes in first so that the command-line option overwrites it.
  if (env_acceleration) o.acceleration = env_acceleration;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    const OptionRow* row = find_option(arg);
    if (!row) {
      o.unknown.emplace_back(arg);
      continue;
    }
    if (row->value.empty()) {
      row->apply(o, nullptr);
    } else if (i + 1 < argc) {
      // The next argument is the value whatever it looks like; the index moves past it so that it
      // is not parsed again as an option.
      row->apply(o, argv[++i]);
    } else {
      o.unknown.emplace_back(arg);
    }
  }
  return o;
}

std::string start_usage(const std::string& program) {
  std::string out = "Usage: " + program + " [options]\n\nOptions:\n";
  for (const auto& row : kOptions) {
    std::string left = "  ";
    if (!row.alias.empty()) left += std::string(row.alias) + ", ";
    left += row.name;
    if (!row.value.empty()) left += " " + std::string(row.value);
    out += left;
    // Help starts at column 40: "-h, --help" with its indent takes 12 characters and gets 28
    // spaces, while --hardware-acceleration with its placeholder takes 43 and pushes the help onto
    // a new line.
    out += left.size() < 40 ? std::string(40 - left.size(), ' ') : std::string("\n") + std::string(40, ' ');
    out += row.help;
    out += "\n";
  }
  return out;
}

}  // namespace kivo::host
