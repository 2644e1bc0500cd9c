// One transcription through the command, against the stand-in recognizer.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <functional>
#include <random>
#include <future>
#include <set>
#include <regex>
#include <sstream>

#include "platform/child_processes.hpp"
#include "update/updater.hpp"
#include "whisper/transcribe.hpp"
#include "whisper/whisper_env.hpp"
#include "support/invocation.hpp"

extern char** environ;

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The record has both keys in either case: error is null on success, and text is empty in the
// failures tested here.
json reply(const std::string& text, std::optional<std::string> error = std::nullopt) {
  return {{"text", text}, {"error", error ? json(*error) : json(nullptr)}};
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The runs the stand-in recorded, by the file stem (its pid).
std::vector<fs::path> recorded_runs(const fs::path& calls) {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(calls))
    if (e.path().extension() == ".args") out.push_back(e.path().parent_path() / e.path().stem());
  // Directory order is unspecified. This sorts by path, which says nothing about which run started
  // first.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(WhisperTranscribe, RunsTheRecognizerWithItsCommandLineOnThePagesAudio) {
  WhisperEnv e;
  fs::path cli = e.install_cli();
  fs::path model = e.model("print", " And God said, Let there be light.\n");
  fs::path calls = e.record_calls(model);
  const auto wav = test_wav();
  EXPECT_EQ(e.transcribe(wav).value(), reply("And God said, Let there be light."));

  auto runs = recorded_runs(calls);
  ASSERT_EQ(runs.size(), 1u);
  auto args = lines_of(slurp(runs[0].string() + ".args"));
  // Stops the test before args[3] is read from a shorter list.
  ASSERT_EQ(args.size(), 16u);
  const std::string threads = std::to_string(whisper::thread_count(whisper::usable_processors()));
  // The recording's name is new in each call, so args[3] is compared with itself here and checked
  // by the pattern below. The thread count depends on the machine and is worked out with the same
  // functions the program offers.
  const std::vector<std::string> expected = {"-m",  model.string(), "-f", args[3],  "-nt",  "-np",
                                             "-l",  "en",           "-t", threads,  "-sns", "-nf",
                                             "-bs", "1",            "--best-of", "1"};
  EXPECT_EQ(args, expected);
  // A file of its own in this process's private folder, written for this user only.
  fs::path sent = args[3];
  EXPECT_TRUE(std::regex_match(sent.string(),
                               std::regex(e.tmp.string() + "/kivo-whisper-[0-9a-f-]{36}/kivo_whisper_[0-9a-f-]{36}\\.wav")))
      << sent;
  EXPECT_EQ(slurp(runs[0].string() + ".mode"), "600");
  // The folder outlives the call, and only the recording in it is removed.
  EXPECT_EQ((fs::status(sent.parent_path()).permissions() & fs::perms::all), fs::perms::owner_all);
  std::string got = slurp(runs[0].string() + ".wav");
  EXPECT_EQ(got, std::string(wav.begin(), wav.end()));
  EXPECT_EQ(e.temp_files(), std::vector<std::string>{});
}

// The table fits two threads fewer than the processors, held between 2 and 8: 5 gives 3, 10 gives
// 8, 32 still gives 8. An unknown number of processors gives 2.
TEST(WhisperTranscribe, ThreadCountFollowsTheProcessorsThisProcessMayUse) {
  const std::pair<std::optional<unsigned>, unsigned> cases[] = {
      {1u, 2}, {2u, 2}, {3u, 2}, {4u, 2}, {5u, 3}, {6u, 4}, {10u, 8}, {32u, 8}, {std::nullopt, 2}};
  for (auto [n, t] : cases) EXPECT_EQ(whisper::thread_count(n), t) << (n ? *n : 0);
  auto usable = whisper::usable_processors();
  ASSERT_TRUE(usable.has_value());
  // The process may be confined to part of the machine, so only an upper bound can be tested.
  EXPECT_LE(*usable, std::thread::hardware_concurrency());
}

TEST(WhisperTranscribe, OutputIsCleanedIntoTheTranscript) {
  // Bracketed text goes, an opener that is never closed takes the rest of the output with it, and
  // a stray closer is dropped alone. In "((a) b)" the first closer ends the skipping, so " b"
  // stays and the last closer is a stray. Runs of white space, the no-break and ideographic spaces
  // included, become one space, and the ends are trimmed.
  const std::pair<const char*, const char*> cases[] = {
      {"[BLANK_AUDIO]\n", ""},
      {" Hello (clears throat) world\n", "Hello world"},
      {"Turn to John [inaudible and never closed\nchapter three", "Turn to John"},
      {"((a) b)", "b"},  // brackets do not nest
      {"]stray) closers", "stray closers"},
      {"first line\r\nsecond\rthird\nfourth", "first line second third fourth"},
      {"\t wide\xC2\xA0" "and\xE3\x80\x80spaced \n", "wide and spaced"},
      {"", ""},
  };
  WhisperEnv e;
  e.install_cli();
  for (auto [output, text] : cases) {
    SCOPED_TRACE(output);
    e.model("print", output);
    EXPECT_EQ(e.transcribe(test_wav(10)).value(), reply(text));
  }
  EXPECT_EQ(e.temp_files(), std::vector<std::string>{});
}

TEST(WhisperTranscribe, FailuresComeBackInTheRecord) {
  struct Case {
    const char* name;
    std::function<void(WhisperEnv&)> setup;
    // A function rather than a string, since the messages name paths that exist only once the case
    // has its own environment.
    std::function<std::string(WhisperEnv&)> error;
  };
  const Case cases[] = {
      {"no program", [](WhisperEnv& e) { e.model("print", "x"); },
       [](WhisperEnv& e) { return "Whisper executable not found at: " + e.cli_in_resources().string(); }},
      {"no model: every place looked at is named, in order",
       [](WhisperEnv& e) { e.install_cli(); },
       [](WhisperEnv& e) {
         // The assets folder comes first, in the same order in which the locator prefers the two
         // places.
         return "Whisper model not found at: " + e.model_in_assets().string() + ", nor at: " + e.model_in_resources().string();
       }},
      {"a program that is not executable",
       [](WhisperEnv& e) {
         fs::permissions(e.install_cli(), fs::perms::owner_read);
         e.model("print", "x");
       },
       [](WhisperEnv& e) { return "Whisper executable not found at: " + e.cli_in_resources().string(); }},
      {"exit 1 gives the whole standard error, untrimmed",
       [](WhisperEnv& e) {
         e.install_cli();
         e.model("fail", "error: audio too short\n  (need 100 ms)\n");
       },
       [](WhisperEnv&) { return std::string("Whisper command exited with error: error: audio too short\n  (need 100 ms)\n"); }},
      {"exit 1 saying nothing gives the exit code",
       [](WhisperEnv& e) {
         e.install_cli();
         e.model("fail", "");
       },
       [](WhisperEnv&) { return std::string("Whisper command exited with error: exit code 1"); }},
      {"a crash names its signal, then what the program said",
       [](WhisperEnv& e) {
         e.install_cli();
         e.model("crash", "whisper_full_with_state: decoding\n");
       },
       [](WhisperEnv&) {
         return std::string(
             "Whisper command exited with error: ended by signal SIGSEGV (Segmentation fault): whisper_full_with_state: decoding\n");
       }},
      {"a program that cannot be executed",
       [](WhisperEnv& e) {
         write_text(e.cli_in_resources(), "not a program\n");
         // The file may be executed but has no format the kernel knows, so it passes the search
         // and fails only when it is started.
         fs::permissions(e.cli_in_resources(), fs::perms::owner_all);
         e.model("print", "x");
       },
       [](WhisperEnv&) { return std::string("Execution failed: Exec format error"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WhisperEnv e;
    c.setup(e);
    // The command itself succeeds even when the recognizer fails, hence value(). The reason
    // travels in the record's error.
    EXPECT_EQ(e.transcribe(test_wav(100)).value(), reply("", c.error(e)));
    EXPECT_EQ(e.temp_files(), std::vector<std::string>{});
  }

  // More audio than one utterance: refused before anything is written.
  WhisperEnv e;
  e.install_cli();
  e.model("print", "x");
  // One byte over the limit: 16 * 1048576 + 1 = 16777217. The zeros are no WAV recording either,
  // so the message also shows that the size is tested first.
  const std::vector<std::uint8_t> big((std::size_t{16} << 20) + 1, 0);
  EXPECT_EQ(e.t.invoke("kivo_whisper_transcribe", {{"audioBuffer", json::binary(big)}}).value(),
            reply("", "Audio buffer too large: 16777217 bytes (one utterance may be at most 16 MiB)"));
  EXPECT_EQ(e.temp_files(), std::vector<std::string>{});

  // A missing or ill-typed buffer is refused before the body runs.
  auto missing = e.t.invoke("kivo_whisper_transcribe", json::object());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing required key audioBuffer"), std::string::npos) << missing.error();
  // A string in place of bytes, a number above 255 and a number below 0.
  for (json bad : {json("UklGRg=="), json::array({1, 256}), json::array({-1})}) {
    auto r = e.t.invoke("kivo_whisper_transcribe", {{"audioBuffer", bad}});
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("invalid args `audioBuffer` for command `kivo_whisper_transcribe`")) << r.error();
  }
}

TEST(WhisperTranscribe, TimeOutEndsTheRecognizerAndWhatItStarted) {
  WhisperEnv e;
  e.install_cli();
  fs::path model = e.model("grandchild");
  // Long enough for the stand-in to start its child on a busy machine.
  whisper::transcribe_settings(e.t.app()).limit = 1500ms;
  EXPECT_EQ(e.transcribe(test_wav()).value(), reply("", "Transcription timed out (1.5s limit)."));
  std::istringstream pids(slurp(model.string() + ".pids"));
  pid_t recognizer = 0, grandchild = 0;
  pids >> recognizer >> grandchild;
  // A pid that could not be read stays 0, and the checks below would then say nothing about the
  // real processes.
  ASSERT_GT(recognizer, 0);
  ASSERT_GT(grandchild, 0);
  // Gone when the call answers, not some time after.
  EXPECT_FALSE(alive(recognizer));
  EXPECT_FALSE(alive(grandchild));
  // The registry must have let go of the run as well, not just the kernel.
  EXPECT_EQ(platform::ChildProcesses::instance().running(), 0u);
  EXPECT_EQ(e.temp_files(), std::vector<std::string>{});
}

// A recognizer that exits leaving a helper in its group: the helper is gone
// by the time the call answers, on a busy machine too. Several runs, since a
// killed process outlives its kill only until the kernel next schedules it.
TEST(WhisperTranscribe, ARunAnswersOnlyOnceNothingItStartedRuns) {
  WhisperEnv e;
  e.install_cli();
  fs::path model = e.model("linger", "amen");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // Without this a round could read the pids of the round before and pass on processes that
    // ended long ago.
    fs::remove(model.string() + ".pids");
    EXPECT_EQ(e.transcribe(test_wav()).value(), reply("amen"));
    std::istringstream pids(slurp(model.string() + ".pids"));
    pid_t recognizer = 0, helper = 0;
    pids >> recognizer >> helper;
    ASSERT_GT(helper, 0);
    EXPECT_FALSE(alive(recognizer));
    EXPECT_FALSE(alive(helper));
  }
}

// 8 MiB of output is read to its end (the recognizer is not blocked, so no
// time-out), and is no transcript: no utterance has that many words.
TEST(WhisperTranscribe, FloodOfOutputDoesNotBlockTheRecognizer) {
  WhisperEnv e;
  e.install_cli();
  e.model("flood", " the end");
  // The size is 8 MiB, 8388608 bytes, plus the 8 bytes of " the end". A recognizer stuck on a full
  // pipe would bring the time-out message instead.
  EXPECT_EQ(e.transcribe(test_wav()).value(),
            reply("", "Whisper output is not a transcript: it ran to 8388616 bytes, more than any utterance's "
                      "transcript (at most 1 MiB)"));
  EXPECT_EQ(e.temp_files(), std::vector<std::string>{});
}

// What the recognizer wrote is words, or it is refused whole: no replacement
// characters, escapes or stray bytes reach the pages as a transcript.
TEST(WhisperTranscribe, GarbageOutputIsNotATranscript) {
  // A fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 rng(9);
  std::string noise(4096, '\0');
  for (auto& c : noise) c = static_cast<char>(rng());
  // The encoding is judged before the control characters: the noise breaks both rules and is
  // reported as not UTF-8. The surrogate is a three-byte form that UTF-8 forbids. U+009B is
  // encoded correctly as C2 9B, so it reaches the second check. The string with the NUL needs its
  // length of 10 given, or it would end after "John".
  const std::pair<std::string, std::string> refused[] = {
      {noise, "it is not UTF-8 text"},
      {"John three \xff\xfe sixteen", "it is not UTF-8 text"},
      {"\xe2\x80", "it is not UTF-8 text"},                    // cut inside a character
      {"\xed\xa0\x80 surrogate", "it is not UTF-8 text"},
      {std::string("John\0 3 16", 10), "it holds control characters"},
      {"\x1b[31mJohn 3:16\x1b[0m", "it holds control characters"},
      {"bell\a", "it holds control characters"},
      {"del\x7f", "it holds control characters"},
      {"C1 \xc2\x9b control", "it holds control characters"},
  };
  WhisperEnv e;
  e.install_cli();
  for (const auto& [output, why] : refused) {
    // Printed with escapes and cut to 40 bytes, so that the noise does not spill into the test's
    // log.
    SCOPED_TRACE(testing::PrintToString(output.substr(0, 40)));
    e.model("print", output);
    EXPECT_EQ(e.transcribe(test_wav(10)).value(), reply("", "Whisper output is not a transcript: " + why));
  }
  // Text in other scripts, tabs and line breaks are words and white space.
  e.model("print", " Gr\xc3\xbc\xc3\x9f Gott,\tcaf\xc3\xa9\r\n\xe2\x80\x9cJohn 3:16\xe2\x80\x9d\xc2\x85" "end\n");
  // Tab, CR, LF and U+0085 are control characters by number but count as white space here. The
  // literal above is split before "end" because its e would be read as one more hex digit of the
  // escape.
  EXPECT_EQ(e.transcribe(test_wav(10)).value(), reply("Gr\xc3\xbc\xc3\x9f Gott, caf\xc3\xa9 \xe2\x80\x9cJohn 3:16\xe2\x80\x9d end"));
  EXPECT_EQ(e.temp_files(), std::vector<std::string>{});
}

TEST(WhisperTranscribe, CallsAtOnceUseFilesOfTheirOwn) {
  WhisperEnv e;
  e.install_cli();
  // The pause keeps the first run going while the second starts, so that the two overlap.
  fs::path model = e.model("sleep 0.3", "amen");
  fs::path calls = e.record_calls(model);
  auto a = std::async(std::launch::async, [&] { return e.transcribe(test_wav(100)); });
  auto b = std::async(std::launch::async, [&] { return e.transcribe(test_wav(200)); });
  EXPECT_EQ(a.get().value(), reply("amen"));
  EXPECT_EQ(b.get().value(), reply("amen"));
  auto runs = recorded_runs(calls);
  ASSERT_EQ(runs.size(), 2u);
  std::set<std::string> files, sizes;
  for (auto& run : runs) {
    // Index 3 is the path that follows -f.
    files.insert(lines_of(slurp(run.string() + ".args"))[3]);
    sizes.insert(std::to_string(slurp(run.string() + ".wav").size()));
  }
  EXPECT_EQ(files.size(), 2u);
  // A header of 44 bytes plus two bytes for each sample: 100 samples make 244, 200 make 444.
  // Seeing both sizes shows that neither call overwrote the other's recording.
  EXPECT_EQ(sizes, (std::set<std::string>{"244", "444"}));
  EXPECT_EQ(e.temp_files(), std::vector<std::string>{});
}

// The installer ends the recognizer this process started, and nothing else
// that carries its name.
TEST(WhisperTranscribe, InstallerCleanupEndsOnlyOurRecognizer) {
  WhisperEnv e;
  fs::path cli = e.install_cli();
  fs::path model = e.model("sleep 30", "never");
  auto call = std::async(std::launch::async, [&] { return e.transcribe(test_wav()); });
  // Waits at most 2.5 s (500 times 5 ms) for the recognizer to be registered, since a cleanup
  // before that would find nothing to end.
  for (int i = 0; i < 500 && platform::ChildProcesses::instance().running() == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(platform::ChildProcesses::instance().running(), 1u);

  // The same program under the same name, started by someone else.
  std::string prog = cli.string(), m = "-m", path = model.string();
  // posix_spawn takes pointers to writable characters, so the arguments live in named strings that
  // last until after the call.
  char* argv[] = {prog.data(), m.data(), path.data(), nullptr};
  pid_t stray = 0;
  // Started directly, so the registry of child processes knows nothing of it.
  ASSERT_EQ(posix_spawn(&stray, prog.c_str(), nullptr, nullptr, argv, environ), 0);

  update::pre_install_cleanup();
  auto r = call.get().value();
  // The cleanup ends the recognizer long before its 30 s are over, and the waiting call reports
  // that as a failed run. How it ended is left open, so only the start of the message is compared.
  EXPECT_TRUE(r["error"].get<std::string>().starts_with("Whisper command exited with error: ")) << r;
  EXPECT_EQ(platform::ChildProcesses::instance().running(), 0u);
  EXPECT_TRUE(alive(stray));
  ::kill(stray, SIGKILL);
  ::waitpid(stray, nullptr, 0);
  EXPECT_EQ(e.temp_files(), std::vector<std::string>{});
}

// Bytes that are not the recording the recognizer reads never reach it.
TEST(WhisperTranscribe, OnlyA16kMonoPcmRecordingReachesTheRecognizer) {
  // Each case starts from a fresh valid recording of 100 samples (244 bytes) and spoils one thing,
  // so the reason given can be tied to that edit.
  auto wav = [](std::function<void(std::vector<std::uint8_t>&)> edit) {
    auto w = test_wav(100);
    edit(w);
    return w;
  };
  // WAV numbers are little-endian: 44100 is written as 44 AC 00 00 in hex.
  auto put32 = [](std::vector<std::uint8_t>& w, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) w[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  std::mt19937 rng(5);
  std::vector<std::uint8_t> noise(5u << 20);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  // The offsets belong to the plain 44-byte header: the RIFF size at 4, the fmt chunk from 12, the
  // data chunk from 36 with its size at 40. The RIFF size plus 8 must equal the bytes received, so
  // the cases that shorten the data correct it too: 136 + 8 = 144 lets the data chunk's 200
  // against 100 be reached. Spoiling the name at 12 turns fmt into an unknown chunk that is
  // stepped over, which leaves data first.
  const std::pair<std::vector<std::uint8_t>, std::string> refused[] = {
      {noise, "it has no RIFF/WAVE header"},
      {{}, "it has no RIFF/WAVE header"},
      {wav([](auto& w) { w[8] = 'X'; }), "it has no RIFF/WAVE header"},
      {wav([](auto& w) { w.resize(w.size() - 10); }), "its header declares 244 bytes but 234 came"},
      {wav([&](auto& w) { put32(w, 4, 36 + 100); w.resize(44 + 100); }), "its data chunk declares 200 bytes but 100 follow"},
      {wav([](auto& w) { w[20] = 3; }), "its samples are not PCM (format 3)"},
      {wav([](auto& w) { w[22] = 2; }), "it has 2 channels"},
      {wav([&](auto& w) { put32(w, 24, 44100); }), "it is sampled at 44100 Hz"},
      {wav([](auto& w) { w[34] = 8; }), "its samples have 8 bits"},
      {wav([&](auto& w) { put32(w, 4, 36); put32(w, 40, 0); w.resize(44); }), "it holds no samples"},
      {wav([](auto& w) { w[36] = 'x'; }), "it has no data chunk"},
      {wav([](auto& w) { w[12] = 'x'; }), "its data chunk comes before a fmt chunk"},
      {wav([&](auto& w) { put32(w, 16, 2000); }), "its fmt chunk is cut short"},
  };
  WhisperEnv e;
  e.install_cli();
  fs::path calls = e.record_calls(e.model("print", "should never be heard"));
  for (const auto& [bytes, why] : refused) {
    SCOPED_TRACE(why);
    EXPECT_EQ(e.transcribe(bytes).value(), reply("", "The audio is not a 16 kHz mono 16-bit PCM WAV recording: " + why));
  }
  EXPECT_EQ(recorded_runs(calls).size(), 0u);
  EXPECT_EQ(e.temp_files(), std::vector<std::string>{});

  // Chunks other than fmt and data (an odd-sized one padded to even) are stepped over.
  auto listed = test_wav(100);
  // The chunk declares 3 bytes, and the fourth is padding that its size leaves out. A reader that
  // forgets it would look for the data chunk one byte too early.
  const std::vector<std::uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  // Offset 36 lies between the end of the fmt chunk and the data chunk.
  listed.insert(listed.begin() + 36, list.begin(), list.end());
  // The recording grew by 12 bytes to 256, so the RIFF size must become 248 or the length check
  // would refuse it first.
  put32(listed, 4, static_cast<std::uint32_t>(listed.size() - 8));
  EXPECT_EQ(e.transcribe(listed).value(), reply("should never be heard"));
  EXPECT_EQ(recorded_runs(calls).size(), 1u);
}

// A helper that leaves the recognizer's process group still ends with its run.
TEST(WhisperTranscribe, WhatTheRecognizerStartedOutsideItsGroupEndsWithTheRun) {
  WhisperEnv e;
  e.install_cli();
  fs::path model = e.model("escape 0", "amen");
  EXPECT_EQ(e.transcribe(test_wav()).value(), reply("amen"));
  std::istringstream pids(slurp(model.string() + ".pids"));
  pid_t recognizer = 0, escaped = 0;
  pids >> recognizer >> escaped;
  ASSERT_GT(escaped, 0);
  // Both are checked at once, without waiting: the call may not answer before they are gone.
  EXPECT_FALSE(alive(recognizer));
  EXPECT_FALSE(alive(escaped));
}

// The core killed mid-transcription: its recognizer dies with it, and the
// next start ends what the recognizer left outside its group and removes the
// recording it was given.
TEST(WhisperTranscribe, AKilledCoreLeavesNoRecognizerAndTheNextStartNoSpeech) {
  TempDir root;
  // The application runs as a process of its own here, since the test has to kill it.
  Invocation kivo(root.path());
  WhisperEnv layout;  // only for the stand-in's places below the resource folder
  fs::path cli = kivo.resources / "bin" / "linux" / "whisper-cli";
  fs::create_directories(cli.parent_path());
  fs::copy_file(KIVO_WHISPER_STANDIN, cli);
  fs::permissions(cli, fs::perms::owner_all);
  const fs::path model = kivo.data / "assets" / "bin" / "ggml-small.en.bin";
  write_text(model, "lmggescape 60\nnever");
  kivo.env.push_back("PATH=" + layout.path_dir.string());

  pid_t core = kivo.start("kivo_whisper_transcribe", {{"audioBuffer", json::binary(test_wav())}});
  ASSERT_GT(core, 0);
  pid_t recognizer = 0, escaped = 0;
  // Polls for up to 10 s (1000 times 10 ms). The second pid is the one to wait for, as it is read
  // after the recognizer's.
  for (int i = 0; i < 1000 && escaped == 0; ++i) {
    std::this_thread::sleep_for(10ms);
    std::istringstream(slurp(model.string() + ".pids")) >> recognizer >> escaped;
  }
  ASSERT_GT(escaped, 0);
  auto speech = [&] {
    std::vector<std::string> found;
    // Lists folders as well as files, so an empty speech folder left behind would be noticed too.
    for (auto& f : fs::recursive_directory_iterator(kivo.tmp)) found.push_back(fs::relative(f.path(), kivo.tmp).string());
    return found;
  };
  ASSERT_EQ(speech().size(), 2u) << "the speech folder and the recording in it";

  ::kill(core, SIGKILL);
  ::waitpid(core, nullptr, 0);
  // The recognizer is no child of this test and ends a moment after the core, so it is given some
  // time.
  EXPECT_TRUE(gone_soon(recognizer)) << "the recognizer outlived the core";
  // Shows that the helper survived the core, so its end below is the work of the next start.
  EXPECT_TRUE(alive(escaped));

  // A different command from the transcription is enough, because the clearing up belongs to the
  // start.
  ASSERT_EQ(kivo.run("kivo_whisper_check"), 0);
  EXPECT_TRUE(gone_soon(escaped)) << "the helper outside the group outlived the next start";
  EXPECT_EQ(speech(), std::vector<std::string>{});
  // Keeps a failed expectation from leaving the helper running after the test.
  if (alive(escaped)) ::kill(escaped, SIGKILL);
}
