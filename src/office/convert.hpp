#pragma once
// Office presentations to PDF through LibreOffice's `soffice`, run headless
// as a child process in a process group of its own. Each conversion works in
// a job folder of its own inside the temporary folder, and only the PDF named
// after its staged input is accepted from it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace kivo {
class App;
}

namespace kivo::office {

// The text the pages look for to offer the install dialog.
inline constexpr const char* kMissingMarker = "LIBREOFFICE_MISSING";
// Prefix of a conversion's job folder inside the temporary folder.
inline constexpr const char* kJobFolderPrefix = "kivo-convert-";

// Where the converter is looked for and how long it may run; one per app.
struct ConverterSettings {
  // Tried in order before PATH; an entry may hold "*" in one folder name
  // ("/opt/libreoffice*/program/soffice").
  std::vector<std::string> fixed_locations{"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice",
                                           "/opt/libreoffice*/program/soffice"};
  // Designed time limit of one run; it passes through Clock::scaled.
  std::chrono::milliseconds limit{std::chrono::seconds(45)};

  // The converter found last; kept while it is still a file.
  std::mutex mu;
  std::optional<std::filesystem::path> cached;
};
ConverterSettings& converter_settings(App& app);

// The converter's path, or kMissingMarker.
Result<std::filesystem::path> locate_soffice(ConverterSettings& settings);

struct SofficeOutput {
  std::int32_t code = 0;
  std::string out;
  std::string err;
};

// Runs the converter through the child runner: its own process group, both
// output streams drained while it runs (each kept up to a cap), the whole
// group killed at the limit and, when the converter exits, whatever it left
// running in its group ended too. Its temporary files go into temp_dir.
Result<SofficeOutput> run_soffice(const std::filesystem::path& program, const std::vector<std::string>& args,
                                  const std::filesystem::path& cwd, const std::filesystem::path& temp_dir,
                                  std::chrono::milliseconds designed_limit);

// The extension a file name gives the staged input: the text after the last
// dot of its final name, else "pptx".
std::string staged_extension(std::string_view filename);

// file:///... with each segment percent-encoded; fails for a relative path.
Result<std::string> path_to_file_url(const std::filesystem::path& path);

}  // namespace kivo::office
