#pragma once
// Small pieces shared by the package writer and reader.
#include <cstdint>
#include <string>

#include <zip.h>

namespace kivo::session {

// The MS-DOS time and date fields of 1980-01-01 00:00:00.
inline constexpr std::uint16_t kZipEpochTime = 0;
inline constexpr std::uint16_t kZipEpochDate = (0 << 9) | (1 << 5) | 1;

// libzip's text for an error code from zip_open.
inline std::string zip_error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

}  // namespace kivo::session
