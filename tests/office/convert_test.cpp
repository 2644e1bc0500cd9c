// Office conversion against stand-in converters (shell scripts found on PATH)
// and against the real LibreOffice.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "app/commands.hpp"
#include "core/clock.hpp"
#include "platform/picked_paths.hpp"
#include "office/convert.hpp"
#include "platform/temp_folders.hpp"
#include "support/test_app.hpp"

using namespace kivo;
using kivo::test::TempDir;
using kivo::test::TestApp;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A file that can't be opened gives an empty string, which callers see as missing content.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_script(const fs::path& p, const std::string& body) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of the statement, so the script is complete on disk
  // before it is made executable and run.
  std::ofstream(p) << "#!/bin/sh\n" << body;
  fs::permissions(p, fs::perms::owner_all);
}

bool alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  // A zombie waiting for its reaper has ended too.
  std::string stat = slurp(fmt::format("/proc/{}/stat", pid));
  // The command name stands in brackets and may hold spaces or brackets itself, so the last one is
  // searched for. In "812 (sleep) Z 1" the state letter is two places after it. A process that
  // vanished since the check above leaves an empty text and counts as ended.
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The converter's arguments end with "--outdir DIR INPUT"; the scripts below
// read them like this.
constexpr const char* kArgs = R"(for a; do prev2="$prev"; prev="$a"; done
input="$prev"; outdir="$prev2"
base=$(basename "$input"); stem="${base%.*}"
)";

// An app whose converter is found on PATH only, in a folder of the test.
struct ConvertApp {
  // Declared first because the paths and the app below are built from it, and destroyed last so
  // the folder outlives the app.
  TempDir dir;
  fs::path bin = dir / "bin";
  fs::path tmp = dir / "tmp";
  TestApp t{dir / "app"};
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::mutex mu;
  std::vector<json> events;
  std::uint64_t listener = 0;

  ConvertApp() {
    register_all_commands(t.dispatcher());
    fs::create_directories(bin);
    fs::create_directories(tmp);
    // Job folders are made under tmp, where leftovers() can see them.
    t.app().manage(std::make_shared<platform::IssuedTempFolders>(tmp));
    auto& s = office::converter_settings(t.app());
    // A LibreOffice installed in a usual place would otherwise be preferred to the test's script.
    s.fixed_locations.clear();
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    listener = t.app().events().listen("slide_convert_progress", [this](const json& p) {
      std::lock_guard lk(mu);
      events.push_back(p);
    });
  }
  ~ConvertApp() {
    // The listener writes to mu and events, which are destroyed before the app, so it is removed
    // first.
    t.app().events().unlisten(listener);
    ::setenv("PATH", old_path.c_str(), 1);
  }
  // The prefix sets input, outdir, base and stem from the arguments, so a script body can use them
  // directly.
  void converter(const std::string& body) { write_script(bin / "soffice", std::string(kArgs) + body); }
  Result<json> convert(json args) { return t.invoke("slide_convert_to_pdf", std::move(args)); }
  static json bytes(std::string_view s) { return json::binary(std::vector<std::uint8_t>(s.begin(), s.end())); }
  std::vector<std::string> stages() {
    std::lock_guard lk(mu);
    std::vector<std::string> out;
    for (auto& e : events) out.push_back(fmt::format("{}:{}", e["stage"].get<std::string>(), e["pct"].get<int>()));
    return out;
  }
  // Everything left in the temporary folder, by name.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    // Folders are listed as well as files, so a job folder with its PDF counts as two entries.
    // Sorting makes the list independent of directory order.
    for (auto& e : fs::recursive_directory_iterator(tmp)) out.push_back(fs::relative(e.path(), tmp).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

TEST(OfficeConvert, ExitCodesAndOutputNames) {
  struct Case {
    const char* name;
    const char* script;
    const char* reply;  // a regular expression; "PDF" for a success
  };
  const Case cases[] = {
      {"writes its PDF", "printf '%%PDF-1.4 ok' > \"$outdir/$stem.pdf\"; exit 0\n", "PDF"},
      // Its own scratch files go with the job, not into the shared temporary folder.
      {"leaves scratch files", "d=$(mktemp -d) && touch \"$d/lu1.tmp\"; printf '%%PDF-1.4 ok' > \"$outdir/$stem.pdf\"\n",
       "PDF"},
      {"exits 1 but writes its PDF", "printf '%%PDF-1.4 ok' > \"$outdir/$stem.pdf\"; exit 1\n", "PDF"},
      {"fails loudly", "echo 'Error: source file could not be loaded' >&2; exit 3\n",
       "LibreOffice Conversion Failed: LibreOffice exited with code 3\\. No output PDF for 'Deck\\.pptx' after "
       "[0-9]+ms\\. stderr: Error: source file could not be loaded"},
      {"succeeds without output", "exit 0\n",
       "LibreOffice Conversion Failed: LibreOffice reported success but produced no PDF\\. No output PDF for "
       "'Deck\\.pptx' after [0-9]+ms\\."},
      // Another name in its folder, or a fresh PDF elsewhere in temp, is never taken.
      {"writes another name", "printf '%%PDF' > \"$outdir/other.pdf\"; printf '%%PDF' > \"$outdir/../recent.pdf\"\n",
       "LibreOffice Conversion Failed: LibreOffice reported success but produced no PDF\\..*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new app and temporary folder for each case, so leftovers and events belong to that case
    // alone.
    ConvertApp a;
    a.converter(c.script);
    auto r = a.convert({{"sourcePath", nullptr}, {"sourceBuffer", ConvertApp::bytes("PK deck")}, {"filename", "Deck.pptx"}});
    if (std::string(c.reply) == "PDF") {
      ASSERT_TRUE(r.has_value()) << r.error();
      fs::path pdf = r->get<std::string>();
      EXPECT_EQ(slurp(pdf), "%PDF-1.4 ok");
      // Only the PDF is left, in its job folder; staged input and profile are gone.
      ASSERT_EQ(a.leftovers().size(), 2u);
      EXPECT_TRUE(pdf.parent_path().filename().string().starts_with("kivo-convert-"));
      EXPECT_EQ(a.stages(), (std::vector<std::string>{"copying:10", "converting:30", "done:100"}));
    } else {
      ASSERT_FALSE(r.has_value());
      // regex_match needs the whole message to fit; the pattern leaves room for the elapsed
      // milliseconds, which vary.
      EXPECT_TRUE(std::regex_match(r.error(), std::regex(c.reply))) << r.error();
      // The last case's script puts this file beside the job folder itself, so it is no leftover
      // of the conversion. For the other failing cases the call finds nothing to remove.
      fs::remove(a.tmp / "recent.pdf");
      EXPECT_EQ(a.leftovers(), std::vector<std::string>{});
    }
  }
}

TEST(OfficeConvert, ArgumentsStagingAndJobIds) {
  ConvertApp a;
  // The arguments go one to a line into a file beside the job folder, which stays after the job's
  // own files are cleared. The input is copied to the PDF, so its content shows which source was
  // staged.
  a.converter("printf '%s\\n' \"$@\" > \"$outdir/../args.txt\"; cp \"$input\" \"$outdir/$stem.pdf\"\n");
  auto r = a.convert({{"sourceBuffer", ConvertApp::bytes("slides")}, {"filename", "Deck.PPT"}, {"jobId", "page_7"}});
  ASSERT_TRUE(r.has_value()) << r.error();
  fs::path pdf = r->get<std::string>();
  fs::path job = pdf.parent_path();
  // The PDF takes the staged input's stem, built from the job id and not from "Deck".
  EXPECT_EQ(pdf.filename(), "kivo_src_page_7.pdf");
  EXPECT_EQ(slurp(pdf), "slides");
  // The extension keeps its capitals, and the user profile lies inside the job folder, so a run
  // shares no profile with another.
  std::string expected = fmt::format(
      "--headless\n--nologo\n--nodefault\n--norestore\n--nofirststartwizard\n"
      "-env:UserInstallation=file://{}\n--convert-to\npdf\n--outdir\n{}\n{}\n",
      (job / "kivo_soffice_profile_page_7").string(), job.string(), (job / "kivo_src_page_7.PPT").string());
  EXPECT_EQ(slurp(a.tmp / "args.txt"), expected);
  {
    // The block ends the lock before the next conversion, whose progress events need the same
    // mutex.
    std::lock_guard lk(a.mu);
    for (auto& e : a.events) EXPECT_EQ(e["jobId"], "page_7");
  }

  // Without a usable job id the core makes one: milliseconds, "_", 32 hex digits.
  struct Name {
    const char* filename;
    const char* ext;
  };
  // "Sermon" has no extension and ".hidden" has just a leading dot, so both take pptx. In
  // "a.b/Deck.odp" the dot of the folder is ignored and the file's own extension is used. The job
  // id "../x" would lead out of the folder, so it is replaced.
  for (auto n : {Name{"Sermon", "pptx"}, Name{".hidden", "pptx"}, Name{"a.b/Deck.odp", "odp"}}) {
    auto r2 = a.convert({{"sourceBuffer", ConvertApp::bytes("x")}, {"filename", n.filename}, {"jobId", "../x"}});
    ASSERT_TRUE(r2.has_value()) << r2.error();
    std::string args = slurp(a.tmp / "args.txt");
    // Doubled braces come out of fmt as single ones, leaving {32} as the regex's repeat count.
    EXPECT_TRUE(std::regex_search(args, std::regex(fmt::format("/kivo_src_[0-9]+_[0-9a-f]{{32}}\\.{}\\n$", n.ext))))
        << args;
  }

  // The bytes win over a path.
  auto both = a.convert({{"sourcePath", "/nonexistent/Deck.pptx"}, {"sourceBuffer", ConvertApp::bytes("bytes")},
                         {"filename", "Deck.pptx"}});
  // The path names a file nobody chose, which would be refused if it were looked at.
  ASSERT_TRUE(both.has_value()) << both.error();
  EXPECT_EQ(slurp(both->get<std::string>()), "bytes");

  // A path is taken only when the operator chose it in a file dialog.
  fs::path chosen = a.dir / "Chosen.pptx";
  std::ofstream(chosen) << "chosen deck";
  auto refused = a.convert({{"sourcePath", chosen.string()}, {"filename", "Chosen.pptx"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), fmt::format("Source not allowed: {} was not chosen in a file dialog", chosen.string()));
  // Stands for the choice in the dialog; the same request then succeeds.
  picked_paths(a.t.app()).add(chosen);
  auto taken = a.convert({{"sourcePath", chosen.string()}, {"filename", "Chosen.pptx"}});
  ASSERT_TRUE(taken.has_value()) << taken.error();
  EXPECT_EQ(slurp(taken->get<std::string>()), "chosen deck");
}

TEST(OfficeConvert, StagingErrors) {
  ConvertApp a;
  a.converter("exit 0\n");
  struct Case {
    json args;
    std::string error;
  };
  const Case cases[] = {
      {{{"sourceBuffer", json::binary({})}, {"filename", "a.pptx"}}, "The selected presentation is empty (0 bytes)."},
      {{{"sourcePath", nullptr}, {"sourceBuffer", nullptr}, {"filename", "a.pptx"}},
       "No source file provided: expected source_path or source_buffer."},
      {{{"sourcePath", "/nonexistent/a.pptx"}, {"filename", "a.pptx"}},
       "Source not allowed: /nonexistent/a.pptx was not chosen in a file dialog"},
      {{{"sourcePath", (a.dir / "gone.pptx").string()}, {"filename", "a.pptx"}},
       "Source presentation not found: " + (a.dir / "gone.pptx").string()},
  };
  // Being on the chosen list takes the last case past the permission check to the test for
  // existence. The third case is not on it, so it is refused first, though its file is missing
  // too.
  picked_paths(a.t.app()).add(a.dir / "gone.pptx");  // chosen, then removed
  for (const auto& c : cases) {
    auto r = a.convert(c.args);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
  // A staging failure sends only "copying" and leaves nothing behind.
  EXPECT_EQ(a.stages(), (std::vector<std::string>{"copying:10", "copying:10", "copying:10", "copying:10"}));
  EXPECT_EQ(a.leftovers(), std::vector<std::string>{});
}

TEST(OfficeConvert, HangIsKilledWithItsChildrenAtTheLimit) {
  struct Case {
    std::chrono::milliseconds limit;
    double time_scale;
    const char* error;  // names the limit that was applied
  };
  // 45 s at a scale of 0.05 is 45 x 0.05 = 2.25 s, so the message shows the scaled limit; 1500 ms
  // at 1.0 stays 1.5 s.
  for (auto c : {Case{1500ms, 1.0, "LibreOffice conversion timed out after 1.5s and was terminated."},
                 Case{45s, 0.05, "LibreOffice conversion timed out after 2.25s and was terminated."}}) {
    SCOPED_TRACE(c.error);
    ConvertApp a;
    office::converter_settings(a.t.app()).limit = c.limit;
    Clock::set_scale(c.time_scale);
    // Records the scratch folder and the ids of the shell and of a background child, then hangs.
    // The files lie beside the job folder, so they outlast its removal.
    a.converter(
        "mktemp -d > \"$outdir/../scratch.txt\"; sleep 300 & echo $! > \"$outdir/../child.pid\"; "
        "echo $$ > \"$outdir/../main.pid\"; sleep 300\n");
    auto r = a.convert({{"sourceBuffer", ConvertApp::bytes("x")}, {"filename", "Hang.pptx"}});
    // The scale is shared by the process. It is put back right after the call, before an assertion
    // can leave the test.
    Clock::set_scale(1.0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
    for (const char* f : {"main.pid", "child.pid"}) {
      pid_t pid = std::stoi(slurp(a.tmp / f));
      // Allows up to 50 x 20 ms, one second, for a killed process to disappear.
      for (int i = 0; i < 50 && alive(pid); ++i) std::this_thread::sleep_for(20ms);
      EXPECT_FALSE(alive(pid)) << f;
      fs::remove(a.tmp / f);
    }
    // The converter's scratch folder was inside the job folder, and went with it.
    fs::path scratch = slurp(a.tmp / "scratch.txt").substr(0, slurp(a.tmp / "scratch.txt").find('\n'));
    EXPECT_TRUE(fs::relative(scratch, a.tmp).begin()->string().starts_with("kivo-convert-")) << scratch;
    EXPECT_FALSE(fs::exists(scratch)) << scratch;
    fs::remove(a.tmp / "scratch.txt");
    EXPECT_EQ(a.leftovers(), std::vector<std::string>{});
    EXPECT_EQ(a.stages(), (std::vector<std::string>{"copying:10", "converting:30"}));
  }
}

TEST(OfficeConvert, LargeOutputDoesNotBlockTheConverter) {
  ConvertApp a;
  office::converter_settings(a.t.app()).limit = 30s;
  // Far more than a pipe holds, on both streams, before the PDF is written.
  a.converter(
      "head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 3000000 /dev/zero | tr '\\0' o; "
      "printf '%%PDF' > \"$outdir/$stem.pdf\"; exit 0\n");
  // If the pipes were not read while the script runs, it would block on its first stream and not
  // reach the line that writes the PDF.
  auto r = a.convert({{"sourceBuffer", ConvertApp::bytes("x")}, {"filename", "Big.pptx"}});
  ASSERT_TRUE(r.has_value()) << r.error().substr(0, 300);
  EXPECT_EQ(slurp(r->get<std::string>()), "%PDF");
}

TEST(OfficeConvert, LocatingTheConverter) {
  ConvertApp a;
  // Only the test's folder, so that an installed LibreOffice is not found.
  ::setenv("PATH", a.bin.c_str(), 1);
  auto installed = [&] { return a.t.invoke("slide_check_libreoffice").value(); };

  // Nothing anywhere: not installed, and a conversion fails before any progress.
  EXPECT_EQ(installed(), json({{"installed", false}}));
  auto r = a.convert({{"sourceBuffer", ConvertApp::bytes("x")}, {"filename", "a.pptx"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "LIBREOFFICE_MISSING");
  EXPECT_TRUE(a.stages().empty());
  ::unsetenv("PATH");
  EXPECT_EQ(installed(), json({{"installed", false}}));
  ::setenv("PATH", a.bin.c_str(), 1);

  auto& s = office::converter_settings(a.t.app());
  // "libreoffice" alone is found; beside it, "soffice" wins; a file that can't run is passed over.
  write_script(a.bin / "libreoffice", "exit 0\n");
  EXPECT_EQ(office::locate_soffice(s).value(), a.bin / "libreoffice");
  write_script(a.bin / "soffice", "exit 0\n");
  // Drops the remembered path; without this the earlier "libreoffice" would still be returned.
  s.cached.reset();
  EXPECT_EQ(office::locate_soffice(s).value(), a.bin / "soffice");
  // The cached converter is kept while it is there; once removed, the search runs again.
  fs::remove(a.bin / "libreoffice");
  write_script(a.bin / "libreoffice", "exit 0\n");
  EXPECT_EQ(office::locate_soffice(s).value(), a.bin / "soffice");
  fs::remove(a.bin / "soffice");
  EXPECT_EQ(office::locate_soffice(s).value(), a.bin / "libreoffice");
  // Readable and writable but not executable, so the search passes it over.
  fs::permissions(a.bin / "libreoffice", fs::perms::owner_read | fs::perms::owner_write);
  s.cached.reset();
  EXPECT_FALSE(office::locate_soffice(s).has_value());

  // Fixed locations come before PATH, with a pattern in a folder name.
  write_script(a.dir / "opt" / "libreoffice7.6" / "program" / "soffice", "exit 0\n");
  write_script(a.bin / "soffice", "exit 0\n");
  // The first entry does not exist, and the star in the second matches "libreoffice7.6". A
  // runnable soffice is also on PATH, so the result proves the order.
  s.fixed_locations = {(a.dir / "none" / "soffice").string(), (a.dir / "opt" / "libreoffice*" / "program" / "soffice").string()};
  s.cached.reset();
  EXPECT_EQ(office::locate_soffice(s).value(), a.dir / "opt" / "libreoffice7.6" / "program" / "soffice");
  EXPECT_EQ(installed(), json({{"installed", true}}));
}

TEST(OfficeConvert, CleanupDeletesOnlyConvertedPdfs) {
  ConvertApp a;
  a.converter("printf '%%PDF' > \"$outdir/$stem.pdf\"\n");
  auto r = a.convert({{"sourceBuffer", ConvertApp::bytes("x")}, {"filename", "a.pptx"}});
  ASSERT_TRUE(r.has_value()) << r.error();
  fs::path pdf = r->get<std::string>();
  fs::path outside = a.tmp / "outside.pdf";
  std::ofstream(outside) << "keep";
  auto cleanup = [&](const fs::path& p) { return a.t.invoke("slide_cleanup_temp", {{"filePath", p.string()}}).value(); };
  // In turn: a PDF outside the issued folders, the job folder itself, a path that climbs out with
  // "..", and a file that is not there. None is deleted.
  EXPECT_EQ(cleanup(outside), json(false));
  EXPECT_EQ(cleanup(pdf.parent_path()), json(false));
  EXPECT_EQ(cleanup(pdf.parent_path() / ".." / "outside.pdf"), json(false));
  EXPECT_EQ(cleanup(pdf.parent_path() / "missing.pdf"), json(false));
  EXPECT_TRUE(fs::exists(outside));
  // A "." in the path is resolved and does not prevent the deletion.
  EXPECT_EQ(cleanup(pdf.parent_path() / "." / pdf.filename()), json(true));
  // The file is already gone, so a second call answers false.
  EXPECT_EQ(cleanup(pdf), json(false));
  // The emptied job folder went with its PDF.
  EXPECT_EQ(a.leftovers(), std::vector<std::string>{"outside.pdf"});
}

namespace {

// A flat ODP of `pages` pages, each with a title.
std::string flat_odp(int pages) {
  std::string body;
  // Page numbers start at 1, and {0} puts the same number in the page name and in the title.
  for (int i = 1; i <= pages; ++i)
    body += fmt::format(
        "<draw:page draw:name=\"p{0}\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\" svg:height=\"3cm\">"
        "<draw:text-box><text:p>Slide {0}</text:p></draw:text-box></draw:frame></draw:page>",
        i);
  // The flat form is one plain XML text, so no zip package has to be built.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
         "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.presentation\">"
         "<office:body><office:presentation>" +
         body + "</office:presentation></office:body></office:document>\n";
}

}  // namespace

// Presentations in the OpenDocument and both PowerPoint formats, each made by
// LibreOffice itself from one flat ODP (the browser test converts the flat
// form), go through the command into a PDF of the right length.
TEST(OfficeConvert, RealLibreOfficeConvertsEachPresentationFormat) {
  TempDir dir;
  TestApp t{dir / "app"};
  register_all_commands(t.dispatcher());
  t.app().manage(std::make_shared<platform::IssuedTempFolders>(dir / "tmp"));
  // Uses the default search, fixed places and PATH, unlike ConvertApp, since the real program is
  // wanted.
  auto soffice = office::locate_soffice(office::converter_settings(t.app()));
  if (!soffice) GTEST_SKIP() << "LibreOffice is not installed (scripts/install-deps.sh installs it)";
  office::converter_settings(t.app()).limit = 240s;  // a cold start on a machine busy with other tests
  const fs::path fixtures = dir / "fixtures";
  fs::create_directories(fixtures);
  std::ofstream(fixtures / "Three.fodp", std::ios::binary) << flat_odp(3);
  for (const char* format : {"odp", "pptx", "ppt"}) {
    // A profile of its own in the fixtures folder keeps this run apart from the user's
    // LibreOffice, and timeout ends a run that hangs after 240 seconds.
    std::string cmd = fmt::format(
        "cd '{0}' && timeout 240 '{1}' --headless --norestore '-env:UserInstallation=file://{0}/profile' "
        "--convert-to {2} --outdir '{0}' '{0}/Three.fodp' > /dev/null 2>&1",
        fixtures.string(), soffice->string(), format);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << format;
  }
  for (const char* name : {"Three.odp", "Three.pptx", "Three.ppt"}) {
    SCOPED_TRACE(name);
    std::string bytes = slurp(fixtures / name);
    // An exit code of 0 does not prove that a file was written.
    ASSERT_FALSE(bytes.empty());
    auto r = t.invoke("slide_convert_to_pdf", {{"sourceBuffer", json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))},
                                               {"filename", name}});
    ASSERT_TRUE(r.has_value()) << r.error();
    fs::path pdf = r->get<std::string>();
    // pdfinfo prints a line such as "Pages:  3", from which the page count is read below.
    std::string cmd = fmt::format("pdfinfo '{}' > '{}'", pdf.string(), (dir / "info.txt").string());
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(std::regex_search(slurp(dir / "info.txt"), std::regex("Pages:\\s+3\\n"))) << slurp(dir / "info.txt");
    EXPECT_EQ(t.invoke("slide_cleanup_temp", {{"filePath", pdf.string()}}).value(), json(true));
  }
}
