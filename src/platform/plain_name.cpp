/*
 * Judges a name by its characters alone, without touching the disk.
 */
#include "platform/plain_name.hpp"

namespace kivo::platform {

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the searched set.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace kivo::platform
