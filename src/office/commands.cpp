/*
 * Serves the page's three slide commands: whether LibreOffice can be located, conversion of a
 * presentation to PDF, and deletion of that PDF. A conversion gets a temp folder of its own,
 * stages the source in it, runs soffice there and answers the path of the PDF. Failures after the
 * folder is issued remove it again; success leaves it in place until the page hands the path to
 * the cleanup command. Both commands work from the app's list of issued temp folders, which is how
 * cleanup knows the folders it may touch.
 */
#include "office/commands.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/log.hpp"
#include "platform/picked_paths.hpp"
#include "platform/confine.hpp"
#include "library/file_rules.hpp"
#include "office/convert.hpp"
#include "platform/temp_folders.hpp"

namespace kivo {

namespace fs = std::filesystem;

namespace {

using office::converter_settings;

void logline(log::Level level, const std::string& message) { log::write(level, "office", message); }

// Milliseconds since 1970, "_", and 32 hex digits of a random UUID.
std::string new_job_id() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::string uuid = platform::uuid_v4();
  std::erase(uuid, '-');
  return fmt::format("{}_{}", ms.count(), uuid);
}

// A job id the page chose, so that it can tell its own progress events apart.
bool usable_job_id(const std::string& id) {
  // The id becomes part of file and folder names, so separators and dots are refused and the
  // length is capped at 64. The lambda takes unsigned char because isalnum is undefined for
  // negative values.
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-';
  });
}

std::string trimmed(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  // Text of nothing but whitespace ends here; otherwise "  ab\n" has b = 2 and e = 3 and yields
  // the 2 characters "ab".
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

Result<json> check_libreoffice(Call& c) {
  // This only locates the program and does not start it, so true is no promise that a conversion
  // will work.
  return json{{"installed", office::locate_soffice(converter_settings(c.app())).has_value()}};
}

Result<json> convert_to_pdf(Call& c) {
  const auto start = std::chrono::steady_clock::now();
  auto source_path = c.opt_text("sourcePath");
  auto source_buffer = c.opt_bytes("sourceBuffer");
  auto filename = c.text("filename");
  auto page_job = c.opt_text("jobId");
  App& app = c.app();
  auto& settings = converter_settings(app);

  // Looked up before a folder is issued, so a missing LibreOffice leaves nothing to remove.
  auto soffice = office::locate_soffice(settings);
  if (!soffice) return fail(office::kMissingMarker);

  auto& temp = platform::issued_temp_folders(app);
  auto job_folder = temp.issue(office::kJobFolderPrefix);
  if (!job_folder) return fail(fmt::format("Cannot create temp dir: {}", job_folder.error()));
  // Every failure return from here on must call this first, or the folder stays on disk and in the
  // issued list. Removal errors are dropped so that the caller still gets the original failure.
  auto drop_job = [&] {
    std::error_code ec;
    fs::remove_all(*job_folder, ec);
    temp.release(*job_folder);
  };

  // An unusable page id is replaced, not reported; the progress events then carry the new id.
  const std::string job = page_job && usable_job_id(*page_job) ? *page_job : new_job_id();
  const std::string ext = office::staged_extension(filename);
  const fs::path staged = *job_folder / fmt::format("kivo_src_{}.{}", job, ext);
  // LibreOffice allows one running instance per user profile, so each job gets its own and does
  // not collide with another job or with an office window the user has open.
  const fs::path profile = *job_folder / fmt::format("kivo_soffice_profile_{}", job);
  // soffice names its output after the input's stem: kivo_src_J.pptx becomes kivo_src_J.pdf. This
  // name and the staged one must therefore change together.
  const fs::path expected = *job_folder / fmt::format("kivo_src_{}.pdf", job);
  const fs::path scratch = *job_folder / fmt::format("kivo_soffice_tmp_{}", job);
  auto profile_url = office::path_to_file_url(profile);
  if (!profile_url) {
    drop_job();
    return fail(profile_url.error());
  }
  auto progress = [&](const char* stage, unsigned pct) {
    app.events().emit("slide_convert_progress", json{{"stage", stage}, {"pct", pct}, {"jobId", job}});
  };

  progress("copying", 10);
  // Staging runs in a lambda so that all its failures leave through the one drop_job below. When
  // both sources are given, the buffer wins and the path is not looked at.
  auto staging = [&]() -> Result<void> {
    if (source_buffer) {
      if (source_buffer->empty()) return fail("The selected presentation is empty (0 bytes).");
      std::ofstream out(staged, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(source_buffer->data()), static_cast<std::streamsize>(source_buffer->size()));
      // Closing flushes the last buffered bytes, so a full disk may show only now; the stream is
      // tested after it for that reason.
      out.close();
      if (!out) return fail(fmt::format("Failed to stage presentation bytes: {}", library::os_message(errno)));
      return {};
    }
    if (source_path) {
      // A page may name only a file the operator chose in a file dialog, whether or not it is there.
      switch (picked_paths(app).check(*source_path)) {
        case Pick::not_picked:
          return fail(fmt::format("Source not allowed: {} was not chosen in a file dialog", platform::shown(*source_path)));
        case Pick::missing: return fail(fmt::format("Source presentation not found: {}", platform::shown(*source_path)));
        case Pick::present: break;
      }
      std::error_code ec;
      fs::copy_file(*source_path, staged, fs::copy_options::overwrite_existing, ec);
      if (ec) return fail(fmt::format("Failed to copy presentation to temp: {}", ec.message()));
      return {};
    }
    return fail("No source file provided: expected source_path or source_buffer.");
  }();
  if (!staging) {
    drop_job();
    return fail(staging.error());
  }
  std::error_code ec;
  // Checked on the staged copy, because the path branch does not look at the size of its source.
  auto size = fs::file_size(staged, ec);
  if (ec) {
    drop_job();
    return fail(fmt::format("Staged presentation is unreadable: {}", ec.message()));
  }
  if (size == 0) {
    drop_job();
    return fail("Staged presentation file is empty (0 bytes).");
  }

  progress("converting", 30);
  std::vector<std::string> args{"--headless",
                                "--nologo",
                                "--nodefault",
                                "--norestore",
                                "--nofirststartwizard",
                                "-env:UserInstallation=" + *profile_url,
                                "--convert-to",
                                "pdf",
                                "--outdir",
                                job_folder->string(),
                                staged.string()};
  // The joined line is for the log alone; soffice is given the separate arguments.
  std::string joined;
  for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
  logline(log::Level::info, fmt::format("[SlideConvert] exec: {} {}\n  cwd/outdir: {}\n  input: {}\n  profile: {}",
                                        soffice->string(), joined, job_folder->string(), staged.string(),
                                        profile.string()));

  fs::create_directory(scratch, ec);
  if (ec) {
    drop_job();
    return fail(fmt::format("Cannot create temp dir: {}", ec.message()));
  }
  auto run = office::run_soffice(*soffice, args, *job_folder, scratch, settings.limit);
  // Cleared before the result is examined, so that success and failure alike keep at most the
  // output. Errors are ignored here, as a leftover does not change the outcome.
  fs::remove(staged, ec);
  fs::remove_all(profile, ec);
  fs::remove_all(scratch, ec);
  if (!run) {
    logline(log::Level::error, fmt::format("[SlideConvert] {} (input: {})", run.error(), filename));
    drop_job();
    return fail(run.error());
  }
  // Counted from the start of the command, so staging is included in the time.
  auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::string err = trimmed(run->err);
  logline(log::Level::info, fmt::format("[SlideConvert] soffice exited code={} in {}ms | stdout: {} | stderr: {}",
                                        run->code, elapsed, trimmed(run->out), err));
  progress("done", 100);

  // Only the PDF of this job's input counts; the exit code is not consulted.
  struct stat st{};
  // lstat does not follow links, so a symbolic link under the expected name does not count as
  // output. The job folder is kept on this return, since the PDF is still in it.
  if (::lstat(expected.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return library::path_text(expected);
  drop_job();
  std::string how = run->code != 0 ? fmt::format("LibreOffice exited with code {}.", run->code)
                                   : std::string("LibreOffice reported success but produced no PDF.");
  // With exit code 1 and empty stderr the text reads "LibreOffice Conversion Failed: LibreOffice
  // exited with code 1. No output PDF for 'a.pptx' after 900ms."
  return fail(fmt::format("LibreOffice Conversion Failed: {} No output PDF for '{}' after {}ms.{}", how, filename,
                          elapsed, err.empty() ? std::string() : " stderr: " + err));
}

// Deletes a converted PDF, and its job folder with it, when the path names a
// regular file directly inside a conversion job folder of this run.
Result<json> cleanup_temp(Call& c) {
  fs::path given = c.text("filePath");
  std::error_code ec;
  // Resolves ".." and symbolic links first, so the parent compared below is the folder the file
  // really lies in.
  fs::path file = fs::weakly_canonical(fs::absolute(given, ec), ec);
  if (ec) return json(false);
  auto& temp = platform::issued_temp_folders(c.app());
  // Stays empty unless the direct parent is an issued folder with the conversion prefix; a file
  // deeper down, or in a temp folder issued for something else, is answered with false.
  std::optional<fs::path> folder;
  for (const auto& f : temp.folders())
    if (f == file.parent_path() && f.filename().string().starts_with(office::kJobFolderPrefix)) folder = f;
  struct stat st{};
  if (!folder || ::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return json(false);
  if (!fs::remove(file, ec) || ec) return json(false);
  // The folder goes only when nothing else is in it, and is released only once it is gone. The
  // answer is true even if it stays, because the PDF itself was deleted.
  if (fs::is_empty(*folder, ec) && !ec && fs::remove(*folder, ec)) temp.release(*folder);
  return json(true);
}

}  // namespace

// The argument names must match those the handlers read. Both sources are declared optional, so a
// call with neither reaches convert_to_pdf and is refused there.
std::vector<CommandDef> office_commands() {
  return {
      {"slide_check_libreoffice", Kind::async_task, check_libreoffice, ArgList{},
       TypeSpec{ArgType::record, false, {{"installed", ArgType::boolean}}}},
      {"slide_convert_to_pdf", Kind::async_task, convert_to_pdf,
       ArgList{{"sourcePath", ArgType::text, false},
               {"sourceBuffer", ArgType::bytes, false},
               {"filename", ArgType::text, true},
               {"jobId", ArgType::text, false}},
       TypeSpec{ArgType::text}},
      {"slide_cleanup_temp", Kind::window_thread, cleanup_temp, ArgList{{"filePath", ArgType::text, true}},
       TypeSpec{ArgType::boolean}},
  };
}

}  // namespace kivo
