#pragma once
// An app with a real resource and assets tree, its own temporary folder, a
// PATH of its own, and the stand-in recognizer (built by the tests) to place
// where the recognizer is looked for.
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/commands.hpp"
#include "platform/temp_folders.hpp"
#include "support/test_app.hpp"

namespace kivo::test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_text(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// True while the process runs (a zombie waiting for its reaper has ended).
inline bool alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::string stat = slurp(fmt::format("/proc/{}/stat", pid));
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

inline bool gone_soon(pid_t pid) {
  for (int i = 0; i < 200 && alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !alive(pid);
}

struct WhisperEnv {
  TempDir dir;
  TestApp t{dir / "app"};
  fs::path resources = t.app().paths().resources;
  fs::path assets = t.app().paths().app_data / "assets";
  fs::path path_dir = dir / "path";
  fs::path tmp = dir / "tmp";
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  WhisperEnv() {
    register_all_commands(t.dispatcher());
    fs::create_directories(path_dir);
    fs::create_directories(tmp);
    t.app().manage(std::make_shared<platform::IssuedTempFolders>(tmp));
    // Only the test's folder: a recognizer installed on this machine is never found.
    ::setenv("PATH", path_dir.c_str(), 1);
  }
  ~WhisperEnv() { ::setenv("PATH", old_path.c_str(), 1); }

  fs::path cli_in_resources() const { return resources / "bin" / "linux" / "whisper-cli"; }
  fs::path model_in_assets() const { return assets / "bin" / "ggml-small.en.bin"; }
  fs::path model_in_resources() const { return resources / "bin" / "ggml-small.en.bin"; }

  // The stand-in recognizer at `where` (by default where it is looked for first).
  fs::path install_cli(fs::path where = {}) {
    if (where.empty()) where = cli_in_resources();
    fs::create_directories(where.parent_path());
    fs::copy_file(KIVO_WHISPER_STANDIN, where, fs::copy_options::overwrite_existing);
    fs::permissions(where, fs::perms::owner_all);
    return where;
  }
  // A stand-in model: the ggml magic, the behaviour line, the text.
  fs::path model(const std::string& behaviour, const std::string& text = "", fs::path where = {}) {
    if (where.empty()) where = model_in_assets();
    write_text(where, "lmgg" + behaviour + "\n" + text);
    return where;
  }
  // Makes the stand-in record each run's arguments and audio.
  fs::path record_calls(const fs::path& model) {
    fs::path calls = model.string() + ".calls";
    fs::create_directories(calls);
    return calls;
  }

  Result<json> transcribe(const std::vector<std::uint8_t>& wav) {
    return t.invoke("kivo_whisper_transcribe", {{"audioBuffer", json::binary(wav)}});
  }
  json status() { return t.invoke("kivo_whisper_check").value(); }

  // Files left in the temporary folder (the recognizer's private folder may stay, empty).
  std::vector<std::string> temp_files() {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(tmp))
      if (!e.is_directory()) out.push_back(fs::relative(e.path(), tmp).string());
    return out;
  }
};

// A small WAV as the page makes it: the 44-byte header of 16 kHz mono 16-bit
// PCM and `n` samples, every byte value among them.
inline std::vector<std::uint8_t> test_wav(std::size_t n = 800) {
  std::vector<std::uint8_t> w;
  auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    w.push_back(static_cast<std::uint8_t>(v));
    w.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  tag("RIFF");
  u32(static_cast<std::uint32_t>(36 + 2 * n));
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(16000);
  u32(32000);
  u16(2);
  u16(16);
  tag("data");
  u32(static_cast<std::uint32_t>(2 * n));
  for (std::size_t i = 0; i < 2 * n; ++i) w.push_back(static_cast<std::uint8_t>((i * 37) & 0xff));
  return w;
}

}  // namespace kivo::test
