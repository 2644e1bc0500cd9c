// A stand-in for the offline recognizer `whisper-cli`: it takes the same
// command line and reads the model named by -m, which for it is a small file:
// the ggml magic, a line that picks what it does, and the text it uses.
//   print        writes the text to standard output and exits 0
//   sleep SECS   waits, then prints the text
//   fail         writes the text to standard error and exits 1
//   flood        writes 8 MiB to standard output, then the text
//   grandchild   starts a child of its own; both wait for a long time
//   escape SECS  starts a child that leaves the process group (and waits for
//                a long time), then waits SECS and prints the text
//   linger       starts a child that stays in the group and waits for a long
//                time, prints the text and exits 0 at once
//   crash        writes the text to standard error, then dies of SIGSEGV
// "grandchild", "escape" and "linger" write both process ids to "<model>.pids".
// When a folder "<model>.calls" exists, each run leaves there
// "<pid>.args" (one argument a line) and "<pid>.wav" (the audio it was given).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void wait_seconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

}  // namespace

int main(int argc, char** argv) {
  std::string model, wav;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-m") == 0) model = argv[i + 1];
    if (std::strcmp(argv[i], "-f") == 0) wav = argv[i + 1];
  }
  std::string body = slurp(model);
  if (body.size() < 4 || body.compare(0, 4, "lmgg") != 0) {
    write_all(2, "error: failed to initialize whisper context: invalid model '" + model + "'\n");
    return 1;
  }
  body.erase(0, 4);
  auto eol = body.find('\n');
  std::string command = body.substr(0, eol);
  std::string text = eol == std::string::npos ? std::string() : body.substr(eol + 1);

  const std::string calls = model + ".calls";
  struct stat st{};
  if (::stat(calls.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    const std::string stem = calls + "/" + std::to_string(::getpid());
    std::ostringstream args;
    for (int i = 1; i < argc; ++i) args << argv[i] << '\n';
    std::ofstream(stem + ".args", std::ios::binary) << args.str();
    std::ofstream(stem + ".wav", std::ios::binary) << slurp(wav);
    struct stat wav_st{};
    if (::stat(wav.c_str(), &wav_st) == 0) std::ofstream(stem + ".mode") << std::oct << (wav_st.st_mode & 07777);
  }

  std::istringstream words(command);
  std::string verb;
  words >> verb;
  if (verb == "print") {
    write_all(1, text);
    return 0;
  }
  if (verb == "sleep") {
    double secs = 0;
    words >> secs;
    wait_seconds(secs);
    write_all(1, text);
    return 0;
  }
  if (verb == "fail") {
    write_all(2, text);
    return 1;
  }
  if (verb == "flood") {
    std::string mib(1 << 20, 'x');
    for (int i = 0; i < 8; ++i) write_all(1, mib);
    write_all(1, text);
    return 0;
  }
  if (verb == "grandchild") {
    pid_t child = ::fork();
    if (child == 0) {
      wait_seconds(300);
      _exit(0);
    }
    std::ofstream(model + ".pids") << ::getpid() << ' ' << child << '\n';
    wait_seconds(300);
    return 0;
  }
  if (verb == "escape") {
    double secs = 0;
    words >> secs;
    pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      wait_seconds(300);
      _exit(0);
    }
    std::ofstream(model + ".pids") << ::getpid() << ' ' << child << '\n';
    wait_seconds(secs);
    write_all(1, text);
    return 0;
  }
  if (verb == "linger") {
    pid_t child = ::fork();
    if (child == 0) {
      wait_seconds(300);
      _exit(0);
    }
    std::ofstream(model + ".pids") << ::getpid() << ' ' << child << '\n';
    write_all(1, text);
    return 0;
  }
  if (verb == "crash") {
    write_all(2, text);
    ::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
    return 0;
  }
  write_all(2, "unknown behaviour: " + command + "\n");
  return 2;
}
