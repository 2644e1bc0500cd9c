// Peak memory of what comes from outside the core, by size:
// - page messages of the commands that take large arguments, built of the records the pages
//   really send (bookmarks, media items with their thumbnails and cover art, the live state, a
//   whole Bible and a study Bible with its notes, bytes, a long chat request), through both hosts:
//   the test host, its page socket on loopback as a page reaches it, and the GTK host, the real
//   program's console page in WebKit on a private X server (build/bench/outside_gtk). Per message,
//   how far the peak resident size of the process that holds the core rose over what it held
//   before, as a multiple of the message's size. Beside each, the bare reference of the same
//   transport in the same run: a plain WebSocket server that only reads the message, and a plain
//   WebKit view whose handler only reads it; what the transport itself costs, below which no host
//   goes. Then, per command, the worst message carried out (of 1 MiB or more) against the goal of
//   4x in each host, and the two densest texts there are ("[0,0,…]"), which are refused;
// - replies: file_read_buffer of a large file and bookmarks_load_backup of a large list, the
//   same way, as a multiple of the reply's text;
// - the readers of big files: the update package (signature check of the file on disk, then
//   unpacking into an installation folder) and a session package's import; per reader and size,
//   how far the peak rose above the resident size before it, as a share of the package's size.
//   build/bench_outside [--smallest] [--no-gtk] [--only TEXT] [folder for the files, default /var/tmp]
// --smallest runs every part at its smallest sizes only; --no-gtk leaves out the GTK host; --only
// runs only the page messages whose description holds TEXT, and nothing else. Each
// message runs in processes of its own (a fresh test host, a fresh program), so that none is
// measured on what another left in the allocator. The bench fails when a host it measures is gone.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "core/base64.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "platform/temp_folders.hpp"
#include "platform/zip_archive.hpp"
#include "session/import.hpp"
#include "update/install.hpp"
#include "update/minisign.hpp"

extern char** environ;

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace kivo;
using ojson = nlohmann::ordered_json;

namespace {

constexpr double kGoal = 4.0;
constexpr std::size_t kMiB = std::size_t(1) << 20;

long status_kib(const std::string& file, const char* key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(std::string(key) + ":")) return std::stol(line.substr(std::strlen(key) + 1));
  return -1;
}

// The rise of this process's peak resident size over `fn`, in MiB.
template <class F>
double peak_rise(F&& fn) {
  // What earlier runs freed goes back first, so that no run is measured on another's leftovers.
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = status_kib("/proc/self/status", "VmRSS");
  fn();
  return static_cast<double>(status_kib("/proc/self/status", "VmHWM") - before) / 1024.0;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// ---------------------------------------------------------------- the records the pages send

// A slide's lyrics, as a song holds them.
const std::string kLyrics =
    "Amazing grace, how sweet the sound\nThat saved a wretch like me\nI once was lost, but now am found\n"
    "Was blind, but now I see";

std::string random_base64(std::size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> raw(bytes);
  for (auto& b : raw) b = static_cast<std::uint8_t>(rng());
  return base64_encode(raw);
}

// A bookmark as the library's bookmark list stores it (ui/src/content/records.ts).
ojson bookmark(std::size_t i, const std::string& preview) {
  return {{"id", fmt::format("songs:song-{}:{}", 1700000000000 + i, i % 12 + 1)},
          {"tab", "songs"},
          {"contentId", fmt::format("song-{}", 1700000000000 + i)},
          {"slide", i % 12 + 1},
          {"title", "Amazing Grace (My Chains Are Gone)"},
          {"subtitle", "Verse 2"},
          {"previewText", preview},
          {"timestamp", 1700000000000 + i},
          {"order", i}};
}

// A media item as the media library stores it; a video carries its thumbnail as a data address,
// an audio file its cover art.
ojson media_item(std::size_t i, bool audio, const std::string& picture) {
  const std::string name = fmt::format("{} {}.{}", audio ? "Offering" : "Sunrise", i, audio ? "mp3" : "mp4");
  ojson m = {{"id", fmt::format("media-{}-{:04x}", 1700000000000 + i, i % 65536)},
             {"name", name},
             {"type", audio ? "audio" : "video"},
             {"url", "kivo-file://localhost/home/operator/Documents/Kivo/Library/Media/" + name},
             {"category", "worship"},
             {"fileSize", 48123456 + i},
             {"format", audio ? "mp3" : "mp4"},
             {"timestamp", 1700000000000 + i},
             {"folderPath", "/home/operator/Documents/Kivo/Library/Media"},
             {"duration", "3:45"},
             {"order", i}};
  m[audio ? "coverArt" : "thumbnail"] = "data:image/jpeg;base64," + picture;
  return m;
}

// The console's full live state as the projection broker relays it: a song of `slides` slides live.
ojson live_state_frame(std::size_t slides) {
  ojson list = ojson::array();
  for (std::size_t i = 0; i < slides; ++i)
    list.push_back({{"id", fmt::format("slide-{}", i)}, {"label", fmt::format("Verse {}", i % 6 + 1)}, {"text", kLyrics}});
  ojson state = {{"liveItem", "song-1700000000000"},
                 {"liveTab", "songs"},
                 {"liveSlide", 3},
                 {"isProjecting", true},
                 {"isBlackout", false},
                 {"isClear", false},
                 {"liveOverrideText", ""},
                 {"resolvedContent",
                  {{"type", "song"}, {"id", "song-1700000000000"}, {"title", "Amazing Grace"}, {"author", "John Newton"},
                   {"slides", list}, {"version", 7}, {"slide", 3}}},
                 {"backgroundImage", "kivo-file://localhost/home/operator/Documents/Kivo/Library/Media/bg.jpg"},
                 {"backgroundVideo", ""},
                 {"projectorStyle",
                  {{"fontFamily", "Inter"}, {"fontSize", 64}, {"color", "#ffffff"}, {"textAlign", "center"},
                   {"textShadow", true}, {"animation", "fade"}}}};
  return {{"type", "CMD"},
          {"data",
           {{"type", "SYNC"}, {"action", "DISPLAY"}, {"payload", state}, {"gsc", 1042}, {"priority", 1},
            {"timestamp", 1700000000000}, {"epoch", "e-5f3a9c"}}}};
}

// The King James text's verses in the shipped file's order.
std::vector<std::tuple<std::string, int, int, std::string>> kjv_verses() {
  std::vector<std::tuple<std::string, int, int, std::string>> out;
  auto file = json::parse(read_all(fs::path(KIVO_SOURCE_DIR) / "resources" / "bibles" / "KJV.json"));
  for (auto& [book, chapters] : file["books"].items())
    for (auto& [c, verses] : chapters.items())
      for (auto& [v, text] : verses.items()) out.emplace_back(book, std::stoi(c), std::stoi(v), text.get<std::string>());
  return out;
}

// An upload as the Bible service sends it: its record and every verse ({id, version, book, chapter,
// verse, text, translation}); with `note`, each verse carries a study note after its text.
ojson bible_upload(std::size_t count, std::size_t note) {
  static const auto kjv = kjv_verses();
  ojson verses = ojson::array();
  const std::string notes = note ? " | Note: " + std::string(note, 'n') : "";
  for (std::size_t i = 0; i < count; ++i) {
    const auto& [book, c, v, text] = kjv[i % kjv.size()];
    const int chapter = c + static_cast<int>(i / kjv.size()) * 200;  // past one Bible: more chapters
    verses.push_back({{"id", fmt::format("BENCH:{}:{}:{}", book, chapter, v)},
                      {"version", "BENCH"},
                      {"book", book},
                      {"chapter", chapter},
                      {"verse", v},
                      {"text", text + notes},
                      {"translation", "BENCH"}});
  }
  return {{"id", "BENCH"}, {"name", "Bench Study Bible"}, {"filename", "bench.json"}, {"timestamp", 1700000000000},
          {"bookCount", 66}, {"verses", verses}};
}

// A list of `unit` records filling about `bytes` of text.
template <class Make>
ojson list_of(std::size_t bytes, Make make) {
  ojson list = ojson::array();
  std::size_t size = 2;
  for (std::size_t i = 0; size < bytes; ++i) {
    list.push_back(make(i));
    size += list.back().dump().size() + 1;
  }
  return list;
}

std::string zeros(std::size_t bytes) {
  std::string s = "[";
  s.reserve(bytes + 2);
  while (s.size() + 2 < bytes) s += "0,";
  s += "0]";
  return s;
}

// One message of the bench: a command and the text of its arguments object.
struct Message {
  std::string what, command;
  std::function<std::string()> args;
  bool dense = false;  // the densest text there is, which the core refuses
};

std::vector<Message> messages(bool smallest) {
  std::vector<Message> out;
  const std::vector<std::size_t> sizes =
      smallest ? std::vector<std::size_t>{kMiB} : std::vector<std::size_t>{kMiB, 4 * kMiB, 16 * kMiB};
  const std::string preview = kLyrics + "\n" + kLyrics;
  for (std::size_t size : sizes) {
    const double mib = static_cast<double>(size) / kMiB;
    out.push_back({fmt::format("bookmarks, slide previews ({:.0f} MiB)", mib), "bookmarks_save_backup", [=] {
                     return ojson{{"bookmarks", list_of(size, [&](std::size_t i) { return bookmark(i, preview); })}}.dump();
                   }});
    out.push_back({fmt::format("media items, video thumbnails ({:.0f} MiB)", mib), "media_save_backup", [=] {
                     const std::string thumb = random_base64(36 << 10, 3);
                     return ojson{{"mediaItems", list_of(size, [&](std::size_t i) { return media_item(i, false, thumb); })}}
                         .dump();
                   }});
    out.push_back({fmt::format("live state, a song of many slides ({:.0f} MiB)", mib), "sync_projection_data", [=] {
                     const std::size_t slides = size / (kLyrics.size() + 48);
                     return ojson{{"data", live_state_frame(slides)}}.dump();
                   }});
  }
  // Records of 1 to 5 MiB each: long previews, large cover art.
  for (std::size_t size : smallest ? std::vector<std::size_t>{2 * kMiB} : std::vector<std::size_t>{8 * kMiB, 32 * kMiB}) {
    const double mib = static_cast<double>(size) / kMiB;
    out.push_back({fmt::format("bookmarks of 1-5 MiB each ({:.0f} MiB)", mib), "bookmarks_save_backup", [=] {
                     std::mt19937 rng(7);
                     return ojson{{"bookmarks", list_of(size, [&](std::size_t i) {
                                     return bookmark(i, std::string((1 + rng() % 5) * kMiB - 200, 'p'));
                                   })}}
                         .dump();
                   }});
    out.push_back({fmt::format("media items, cover art of 1-5 MiB ({:.0f} MiB)", mib), "media_save_backup", [=] {
                     std::mt19937 rng(8);
                     return ojson{{"mediaItems", list_of(size, [&](std::size_t i) {
                                     return media_item(i, true, random_base64((1 + rng() % 4) * 786432, static_cast<unsigned>(i)));
                                   })}}
                         .dump();
                   }});
  }
  // A whole Bible, and a study Bible with a note on every verse, as the Bible service sends them.
  const std::size_t verses = smallest ? 4000 : 31102;
  out.push_back({fmt::format("a Bible, {} verses", verses), "bible_import_verses",
                 [=] { return bible_upload(verses, 0).dump(); }});
  if (!smallest)
    out.push_back({"a study Bible, 31102 verses with notes", "bible_import_verses",
                   [] { return bible_upload(31102, 1400).dump(); }});
  // Bytes as the pages send them, and a long chat request.
  const std::size_t bytes = smallest ? kMiB : 16 * kMiB;
  out.push_back({fmt::format("a slide file of {} MiB", bytes / kMiB), "slide_save_file", [=] {
                   return ojson{{"payload", {{"filename", "bench-slide.png"}, {"buffer", {{"$bytes", random_base64(bytes, 5)}}}}}}
                       .dump();
                 }});
  // (Its address is not the service's: the body refuses it once the message is read, and no request
  // leaves the machine.)
  out.push_back({fmt::format("a chat request of {} MiB", bytes / kMiB), "kivo_ai_fetch", [=] {
                   const ojson body = {{"model", "openrouter/auto"},
                                       {"messages", {{{"role", "user"}, {"content", std::string(bytes, 'w')}}}}};
                   return ojson{{"url", "https://127.0.0.1:9/v1/chat/completions"}, {"method", "POST"},
                                {"headers", {{"Content-Type", "application/json"}}}, {"body", body.dump()}}
                       .dump();
                 }});
  // The densest texts there are: refused, at what cost.
  const std::size_t dense = smallest ? kMiB : 16 * kMiB;
  out.push_back({fmt::format("[0,0,…] ({} MiB)", dense / kMiB), "media_save_backup",
                 [=] { return R"({"mediaItems":)" + zeros(dense) + "}"; }, true});
  out.push_back({fmt::format("[0,0,…] ({} MiB)", dense / kMiB), "bible_import_verses",
                 [=] { return R"({"id":"B","name":"B","filename":"b.json","timestamp":1,"bookCount":1,"verses":)" + zeros(dense) + "}"; },
                 true});
  return out;
}

// ---------------------------------------------------------------- measuring another process

struct Figure {
  bool measured = false;
  std::string why_not;  // when not measured: what went wrong
  double rise = 0;      // MiB
  bool ok = false;
  std::string error;
};

// A child process with its standard output read line by line on a thread of its own.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra) {
    // Its standard input stays open while it runs (the test host ends when it closes).
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The given variables replace those of this process: with two entries of a name the child
    // reads the first, and a host reading this user's own home writes into the operator's library.
    std::vector<std::string> env;
    auto given = [&](std::string_view entry) {
      const std::string_view name = entry.substr(0, entry.find('='));
      return std::ranges::any_of(env_extra, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
    };
    for (char** e = environ; *e; ++e)
      if (!given(*e)) env.emplace_back(*e);
    for (const auto& e : env_extra) env.push_back(e);
    std::vector<char*> args, envp;
    for (auto& a : const_cast<std::vector<std::string>&>(argv)) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    fd_ = out[0];
    stdin_ = in[1];
    reader_ = std::thread([this] {
      std::string line;
      char buf[65536];
      for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
          if (buf[i] != '\n') {
            if (line.size() < (1u << 20)) line += buf[i];
            continue;
          }
          std::lock_guard lk(mu_);
          if (lines_.size() < 64) lines_.push_back(line);
          line.clear();
        }
      }
      std::lock_guard lk(mu_);
      done_ = true;
    });
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
    if (stdin_ >= 0) ::close(stdin_);
  }
  pid_t pid() const { return pid_; }
  bool alive() const { return pid_ > 0 && ::kill(pid_, 0) == 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  // The first line the child wrote that `pick` takes, waiting up to `limit`.
  std::optional<json> line(const std::function<bool(const json&)>& pick, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard lk(mu_);
        for (auto& l : lines_) {
          auto v = json::parse(l, nullptr, false);
          if (!v.is_discarded() && pick(v)) return v;
        }
        // Lines the host logs are read and let go; kept only while looked for.
        if (lines_.size() >= 64) lines_.erase(lines_.begin(), lines_.begin() + 32);
        if (done_) return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  // Waits for the child to end; its status.
  int wait() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1, stdin_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::vector<std::string> lines_;
  bool done_ = false;
};

// A page socket to a server on loopback, speaking as a page of its own origin.
struct PageSocket {
  net::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
  PageSocket(unsigned short port, const std::string& target) {
    beast::get_lowest_layer(ws).connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    ws.set_option(websocket::stream_base::decorator([port](websocket::request_type& r) {
      r.set(beast::http::field::origin, fmt::format("http://127.0.0.1:{}", port));
    }));
    ws.read_message_max(std::size_t(1) << 30);
    // A large message goes in frames of 64 KiB, as a browser sends it.
    ws.auto_fragment(true);
    ws.write_buffer_bytes(64 << 10);
    ws.handshake("127.0.0.1", target);
  }
  std::string call(const std::string& text) {
    ws.text(true);
    ws.write(net::buffer(text));
    beast::flat_buffer buf;
    ws.read(buf);
    return beast::buffers_to_string(buf.data());
  }
};

// The rise of the peak resident size of process `pid` over `fn`, in MiB.
template <class F>
double rise_of(pid_t pid, F&& fn) {
  const std::string proc = fmt::format("/proc/{}/", pid);
  std::ofstream(proc + "clear_refs") << "5";
  const long before = status_kib(proc + "status", "VmRSS");
  fn();
  return static_cast<double>(status_kib(proc + "status", "VmHWM") - before) / 1024.0;
}

// Waits until the resident size of process `pid` holds still (its start-up jobs done), within a bound.
void settle(pid_t pid) {
  const std::string status = fmt::format("/proc/{}/status", pid);
  long last = status_kib(status, "VmRSS");
  for (int i = 0, still = 0; i < 80 && still < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const long now = status_kib(status, "VmRSS");
    still = std::abs(now - last) < 512 ? still + 1 : 0;
    last = now;
  }
}

std::string invoke_text(const std::string& command, const std::string& args) {
  return R"({"id":7,"op":"invoke","cmd":")" + command + R"(","args":)" + args + "}";
}

void take_reply(Figure& f, const std::string& reply) {
  auto r = json::parse(reply, nullptr, false);
  f.measured = true;
  f.ok = r.is_object() && r.value("ok", false);
  if (!f.ok) f.error = r.is_object() ? r.value("error", std::string("?")) : "an answer that is no JSON";
}

struct Paths {
  fs::path testhost, gtk, self, empty_resources;
};

// What the test host's core takes for one call: a fresh host, its page socket, the call measured.
// `make` gives the call's text once the host runs, after what must come first, unmeasured (a file
// to read, a list to load back).
using MakeCall = std::function<std::string(const json& ready, PageSocket&)>;
Figure in_testhost(const Paths& p, const fs::path& root, const MakeCall& make) {
  Figure f;
  fs::create_directories(root);
  Child host({p.testhost.string(), "--data-dir", (root / "data").string()},
             {"HOME=" + (root / "home").string(), "XDG_DOCUMENTS_DIR=" + (root / "home" / "Documents").string(),
              "KIVO_RESOURCE_DIR=" + p.empty_resources.string()});
  auto ready = host.line([](const json& m) { return m.value("type", "") == "ready"; }, std::chrono::seconds(120));
  if (!ready) {
    f.why_not = "the test host did not start";
    return f;
  }
  try {
    const auto port = ready->at("port").get<unsigned short>();
    PageSocket page(port, "/__kivo/ws?label=main&token=" + ready->at("token").get<std::string>());
    take_reply(f, page.call(invoke_text("kivo_get_app_version", "{}")));
    if (!f.ok) {
      f.measured = false;
      f.why_not = "the test host did not answer";
      return f;
    }
    const std::string text = make(*ready, page);
    settle(host.pid());
    std::string reply;
    f.rise = rise_of(host.pid(), [&] { reply = page.call(text); });
    take_reply(f, reply);
  } catch (const std::exception& e) {
    f = Figure{};
    f.why_not = std::string("the test host went away: ") + e.what();
  }
  if (!host.alive()) {
    f.measured = false;
    f.why_not = "the test host ended";
  }
  return f;
}

// The bare reference of the page socket: a WebSocket server that reads each message where it
// arrives and answers {"ok":true} (or `reply_bytes` of answer): `bench_outside --bare-socket N`.
int bare_socket(std::size_t reply_bytes) {
  net::io_context ioc;
  net::ip::tcp::acceptor acceptor(ioc, {net::ip::make_address("127.0.0.1"), 0});
  std::printf("{\"type\":\"ready\",\"port\":%u}\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
  std::fflush(stdout);
  const std::string answer = reply_bytes ? std::string(reply_bytes, 'A') : R"({"t":"reply","id":7,"ok":true,"value":null})";
  auto socket = acceptor.accept();
  websocket::stream<beast::tcp_stream> ws(std::move(socket));
  ws.read_message_max(std::size_t(256) << 20);
  ws.accept();
  try {
    for (;;) {
      beast::flat_buffer buf;
      ws.read(buf);
      ws.text(true);
      ws.write(net::buffer(buf.size() < 200 ? std::string(R"({"t":"reply","id":7,"ok":true,"value":null})") : answer));
    }
  } catch (const std::exception&) {
  }
  return 0;
}

Figure in_bare_socket(const Paths& p, const std::string& text, std::size_t reply_bytes = 0) {
  Figure f;
  Child server({p.self.string(), "--bare-socket", std::to_string(reply_bytes)}, {});
  auto ready = server.line([](const json& m) { return m.value("type", "") == "ready"; }, std::chrono::seconds(30));
  if (!ready) {
    f.why_not = "the bare socket did not start";
    return f;
  }
  try {
    PageSocket page(ready->at("port").get<unsigned short>(), "/");
    page.call("{}");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string reply;
    f.rise = rise_of(server.pid(), [&] { reply = page.call(text); });
    f.measured = true;
    f.ok = true;
  } catch (const std::exception& e) {
    f.why_not = std::string("the bare socket went away: ") + e.what();
  }
  return f;
}

// One run of build/bench/outside_gtk.
Figure in_gtk(const Paths& p, const std::vector<std::string>& args) {
  Figure f;
  std::vector<std::string> argv{p.gtk.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  Child run(argv, {"KIVO_RESOURCE_DIR=" + p.empty_resources.string()});
  auto line = run.line([](const json& m) { return m.contains("rise"); }, std::chrono::seconds(900));
  const int status = run.wait();
  if (!line) {
    f.why_not = fmt::format("outside_gtk {} ended with status {} and no figure", args.front(), WEXITSTATUS(status));
    return f;
  }
  f.measured = true;
  f.rise = line->value("rise", 0.0);
  f.ok = line->value("ok", false);
  f.error = line->value("error", "");
  return f;
}

// ---------------------------------------------------------------- printing

bool refused(const Figure& f) {
  return f.measured && !f.ok &&
         (f.error.starts_with("invalid args") || f.error.starts_with("The host refused a message"));
}

std::string times(const Figure& f, double mib) {
  if (!f.measured) return "gone";
  return fmt::format("{:.2f}x", f.rise / mib);
}

struct Row {
  std::string what, command;
  double mib = 0;
  Figure socket_host, socket_bare, gtk_host, gtk_bare;
};

// A stored entry of `bytes` random bytes beside `names` small files.
void write_zip(const fs::path& zip, std::size_t bytes, const std::vector<std::pair<std::string, std::string>>& names) {
  int err = 0;
  zip_t* za = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [n, content] : names) {
    auto i = zip_file_add(za, n.c_str(), zip_source_buffer(za, content.data(), content.size(), 0), 0);
    // Every small file is marked runnable: the update's program must be.
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, 0100755u << 16);
  }
  // Written through a file, so the bench itself holds no buffer of that size.
  const fs::path blob = zip.string() + ".blob";
  {
    std::ofstream out(blob, std::ios::binary);
    std::mt19937_64 rng(1);
    std::vector<std::uint64_t> chunk(1 << 17);
    for (std::size_t done = 0; done < bytes; done += chunk.size() * 8) {
      for (auto& v : chunk) v = rng();
      out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(std::min(bytes - done, chunk.size() * 8)));
    }
  }
  auto idx = zip_file_add(za, "big.bin", zip_source_file(za, blob.c_str(), 0, -1), 0);
  zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  zip_close(za);
  fs::remove(blob);
}

}  // namespace

int main(int argc, char** argv) {
  bool smallest = false, gtk = true;
  std::string only;
  int arg = 1;
  for (; arg < argc && std::string_view(argv[arg]).starts_with("--"); ++arg) {
    const std::string_view a = argv[arg];
    if (a == "--smallest") smallest = true;
    else if (a == "--no-gtk") gtk = false;
    else if (a == "--only" && arg + 1 < argc) only = argv[++arg];
    else if (a == "--bare-socket" && arg + 1 < argc) return bare_socket(std::stoul(argv[arg + 1]));
    else {
      std::fprintf(stderr, "usage: bench_outside [--smallest] [--no-gtk] [--only TEXT] [folder]\n");
      return 2;
    }
  }
  log::set_stderr_level(log::Level::error);
  const fs::path base = arg < argc ? fs::path(argv[arg]) : fs::path("/var/tmp");
  const fs::path work = base / ("kivo-bench-outside-" + std::to_string(::getpid()));
  fs::create_directories(work);
  Paths paths;
  paths.self = fs::canonical("/proc/self/exe");
  paths.testhost = std::getenv("KIVO_TESTHOST") ? fs::path(std::getenv("KIVO_TESTHOST")) : fs::path(KIVO_BINARY_DIR) / "kivo-testhost";
  paths.gtk = fs::path(KIVO_BINARY_DIR) / "bench" / "outside_gtk";
  paths.empty_resources = work / "resources";
  fs::create_directories(paths.empty_resources);
  if (gtk && !fs::exists(paths.gtk)) {
    std::fprintf(stderr, "%s is not built: the GTK host is left out\n", paths.gtk.c_str());
    gtk = false;
  }
  bool gone = false;

  // ---- page messages
  std::vector<Row> rows;
  auto all = messages(smallest);
  if (!only.empty()) std::erase_if(all, [&](const Message& m) { return m.what.find(only) == std::string::npos; });
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Message& m = all[i];
    Row row{m.what, m.command};
    const fs::path file = work / fmt::format("args-{}.json", i);
    {
      const std::string text = m.args();
      row.mib = static_cast<double>(invoke_text(m.command, text).size()) / kMiB;
      std::ofstream(file, std::ios::binary) << text;
      const fs::path root = work / fmt::format("host-{}", i);
      const std::string call = invoke_text(m.command, text);
      row.socket_host = in_testhost(paths, root, [&](const json&, PageSocket&) { return call; });
      fs::remove_all(root);
      row.socket_bare = in_bare_socket(paths, invoke_text(m.command, text));
    }
    if (gtk) {
      row.gtk_host = in_gtk(paths, {"host", file.string(), m.command});
      row.gtk_bare = in_gtk(paths, {"bare", file.string(), m.command});
    }
    fs::remove(file);
    for (const Figure* f : {&row.socket_host, &row.socket_bare}) gone |= !f->measured;
    if (gtk) for (const Figure* f : {&row.gtk_host, &row.gtk_bare}) gone |= !f->measured;
    rows.push_back(std::move(row));
    std::fprintf(stderr, "measured %zu of %zu messages\n", i + 1, all.size());
  }

  auto answer = [](const Figure& f) {
    if (!f.measured) return "not measured: " + f.why_not;
    if (f.ok) return std::string("ok");
    return (refused(f) ? "refused: " : "failed: ") + f.error.substr(0, 80);
  };
  std::printf("Page messages: the rise of the peak resident size of the process that holds the core, as a multiple of "
              "the message (x); beside each host its bare transport in the same run\n");
  std::printf("%-46s %-22s %7s %10s %8s %10s %8s  %s\n", "message (records as the pages send them)", "command", "MiB",
              "test host", "socket", "GTK host", "WebKit", "answer (test host / GTK host)");
  for (const auto& r : rows) {
    std::printf("%-46s %-22s %7.1f %10s %8s %10s %8s  %s%s\n", r.what.c_str(), r.command.c_str(), r.mib,
                times(r.socket_host, r.mib).c_str(), times(r.socket_bare, r.mib).c_str(),
                gtk ? times(r.gtk_host, r.mib).c_str() : "-", gtk ? times(r.gtk_bare, r.mib).c_str() : "-",
                answer(r.socket_host).c_str(), gtk ? (" / " + answer(r.gtk_host)).c_str() : "");
  }

  // The worst message carried out, per command and host (of 4 MiB or more: below it the rise is
  // mostly the run's own, a thread's stack, the allocator's arenas, the engine's first call).
  struct Worst {
    double host = 0, bare = 0;
    std::string what;
  };
  std::map<std::string, std::pair<Worst, Worst>> worst;  // command -> (test host, GTK host)
  for (const auto& r : rows) {
    if (r.mib < 3.99) continue;
    auto note = [&](Worst& w, const Figure& host, const Figure& bare) {
      if (!host.measured || refused(host)) return;
      if (host.rise / r.mib > w.host) w = {host.rise / r.mib, bare.measured ? bare.rise / r.mib : 0, r.what};
    };
    auto& [t, g] = worst[r.command];
    note(t, r.socket_host, r.socket_bare);
    if (gtk) note(g, r.gtk_host, r.gtk_bare);
  }
  std::printf("\nWorst message carried out, per command (4 MiB or more; goal: at most %.0fx its size in either host)\n", kGoal);
  bool met_test = true, met_gtk = true, engine_only = true;
  for (const auto& [command, w] : worst) {
    const auto& [t, g] = w;
    if (t.what.empty() && g.what.empty()) continue;  // every message of it was refused
    std::printf("  %-24s test host %6.2fx (socket %5.2fx)", command.c_str(), t.host, t.bare);
    if (gtk) std::printf("   GTK host %6.2fx (WebKit %5.2fx, the host's own %5.2fx)", g.host, g.bare, g.host - g.bare);
    std::printf("   %s\n", (gtk ? g : t).what.c_str());
    met_test &= t.host <= kGoal;
    met_gtk &= g.host <= kGoal;
    engine_only &= g.host - g.bare <= kGoal;
  }
  // A host that went away measured nothing: no goal is met on its figures.
  std::printf("goal in the test host: %s\n", gone ? "not measured (a host went away)" : met_test ? "met" : "not met");
  if (gtk)
    std::printf("goal in the GTK host: %s%s\n", gone ? "not measured (a host went away)" : met_gtk ? "met" : "not met",
                gone || met_gtk ? "" : (engine_only ? " (above it only by WebKit's own copies, the WebKit column)" : ""));

  if (!only.empty()) {
    fs::remove_all(work);
    return gone ? 1 : 0;
  }

  // ---- replies
  std::printf("\nReplies: the same rise, as a multiple of the reply's text\n");
  std::printf("%-46s %8s %10s %8s %10s %8s\n", "reply", "MiB", "test host", "socket", "GTK host", "WebKit");
  const std::vector<std::size_t> files = smallest ? std::vector<std::size_t>{4 * kMiB} : std::vector<std::size_t>{16 * kMiB, 64 * kMiB};
  auto reply_row = [&](const std::string& what, double mib, const Figure& host, const Figure& bare, const Figure& ghost,
                       const Figure& gbare) {
    std::printf("%-46s %8.1f %10s %8s %10s %8s  %s\n", what.c_str(), mib, times(host, mib).c_str(), times(bare, mib).c_str(),
                gtk ? times(ghost, mib).c_str() : "-", gtk ? times(gbare, mib).c_str() : "-", answer(host).c_str());
    gone |= !host.measured || !bare.measured || (gtk && (!ghost.measured || !gbare.measured));
  };
  for (std::size_t bytes : files) {
    const std::size_t reply_bytes = (bytes + 2) / 3 * 4 + 48;
    const double mib = static_cast<double>(reply_bytes) / kMiB;
    const fs::path root = work / "reply";
    Figure host = in_testhost(paths, root, [&](const json& ready, PageSocket&) {
      // The file goes into the host's library; the call names it.
      const fs::path file = fs::path(ready.at("documents").get<std::string>()) / "Kivo" / "Library" / "bench-read.bin";
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << std::string(bytes, '\7');
      return invoke_text("file_read_buffer", ojson{{"filePath", file.string()}}.dump());
    });
    fs::remove_all(root);
    Figure bare = in_bare_socket(paths, "{\"id\":7,\"op\":\"invoke\",\"cmd\":\"file_read_buffer\",\"args\":{\"filePath\":\"" +
                                            std::string(200, 'f') + "\"}}", reply_bytes);
    Figure ghost, gbare;
    if (gtk) {
      ghost = in_gtk(paths, {"host-read", std::to_string(bytes)});
      gbare = in_gtk(paths, {"bare-reply", std::to_string(reply_bytes)});
    }
    reply_row(fmt::format("file_read_buffer of a {} MiB file", bytes / kMiB), mib, host, bare, ghost, gbare);
  }
  {
    // A bookmark list stored, then loaded back: its reply is about the list's text.
    const std::size_t size = smallest ? kMiB : 16 * kMiB;
    const std::string preview = kLyrics + "\n" + kLyrics;
    const std::string args = ojson{{"bookmarks", list_of(size, [&](std::size_t i) { return bookmark(i, preview); })}}.dump();
    const fs::path file = work / "bookmarks.json";
    std::ofstream(file, std::ios::binary) << args;
    const std::size_t reply_bytes = args.size() + 40;
    const double mib = static_cast<double>(reply_bytes) / kMiB;
    // Stored by one test host, loaded back by another in the same folders, as in the GTK host: a
    // host that has just taken the list in may answer from memory its allocator kept of it.
    Figure stored = in_testhost(paths, work / "load", [&](const json&, PageSocket&) { return invoke_text("bookmarks_save_backup", args); });
    Figure host = stored.ok ? in_testhost(paths, work / "load", [&](const json&, PageSocket&) {
      return invoke_text("bookmarks_load_backup", "{}");
    }) : stored;
    if (!stored.ok) host.error = "the bookmarks were not stored: " + stored.error;
    fs::remove_all(work / "load");
    Figure bare = in_bare_socket(paths, invoke_text("bookmarks_load_backup", "{}") + std::string(200, ' '), reply_bytes);
    Figure ghost, gbare;
    if (gtk) {
      // Stored by one run of the program, loaded back by another: the second has nothing of the
      // list in its memory beforehand.
      const fs::path folder = work / "gtk-load";
      fs::create_directories(folder);
      Figure stored = in_gtk(paths, {"host", file.string(), "bookmarks_save_backup", folder.string()});
      ghost = stored.ok ? in_gtk(paths, {"host-load", folder.string()}) : stored;
      if (!stored.ok) ghost.error = "the bookmarks were not stored: " + stored.error;
      fs::remove_all(folder);
      gbare = in_gtk(paths, {"bare-reply", std::to_string(reply_bytes)});
    }
    fs::remove(file);
    reply_row(fmt::format("bookmarks_load_backup of {} MiB of bookmarks", size / kMiB), mib, host, bare, ghost, gbare);
  }
  std::printf("\n");

  // ---- the readers of big files
  // A key made for the run; the package's signature is checked from the file.
  const fs::path pub = work / "k.pub", sec = work / "k.key";
  if (sh("minisign -G -W -p " + pub.string() + " -s " + sec.string()) != 0) {
    std::fprintf(stderr, "minisign -G failed\n");
    return 1;
  }
  const auto key = update::parse_public_key(read_all(pub));
  const std::size_t sizes[] = {smallest ? std::size_t(4) << 20 : std::size_t(64) << 20,
                               smallest ? std::size_t(16) << 20 : std::size_t(512) << 20};
  double update_rise[2], import_rise[2];
  for (int i = 0; i < 2; ++i) {
    const std::size_t size = sizes[i];
    // The update package: the program and its big file.
    const fs::path pkg = work / "update.zip";
    write_zip(pkg, size, {{"kivodex", "#!/bin/sh\n"}});
    const fs::path install = work / "opt" / "kivodex";
    fs::create_directories(install);
    if (sh("minisign -S -s " + sec.string() + " -m " + pkg.string() + " -x " + pkg.string() + ".minisig") != 0)
      std::fprintf(stderr, "minisign -S failed\n");
    const std::string signature = read_all(pkg.string() + ".minisig");
    update_rise[i] = peak_rise([&] {
      const int fd = ::open(pkg.c_str(), O_RDONLY | O_CLOEXEC);
      auto checked = update::verify_file(*key, signature, fd, fs::file_size(pkg));
      ::close(fd);
      if (!checked) std::fprintf(stderr, "signature: %s\n", checked.error().c_str());
      auto r = update::apply_package(install, pkg);
      if (!r) std::fprintf(stderr, "update: %s\n", r.error().c_str());
    });
    fs::remove_all(work / "opt");
    fs::remove(pkg);
    fs::remove(pkg.string() + ".minisig");
    // A session package with the same big file in the library.
    const fs::path session = work / "s.kivo";
    write_zip(session, size, {{"manifest.json", R"({"schema_version":1})"}, {"indexeddb.json", "{}"}, {"localstorage.json", "{}"}});
    {
      // The big entry goes below library/ (write_zip names it big.bin at the root, which an import leaves out).
      int err = 0;
      zip_t* za = zip_open(session.c_str(), 0, &err);
      zip_file_rename(za, static_cast<zip_uint64_t>(zip_name_locate(za, "big.bin", 0)), "library/Media/big.bin", 0);
      zip_close(za);
    }
    platform::IssuedTempFolders temp(work / "tmp");
    import_rise[i] = peak_rise([&] {
      auto r = session::import_package(temp, work / "Kivo" / "Library", session);
      if (!r) std::fprintf(stderr, "import: %s\n", r.error().c_str());
    });
    fs::remove_all(work / "Kivo");
    fs::remove_all(work / "tmp");
    fs::remove(session);
  }
  // The rise of the peak over the resident size before each run, against the
  // package's size: a reader that holds the package shows a rise near 100%.
  std::printf("%-16s %12s %12s %12s\n", "reader", "package MiB", "peak +MiB", "% of package");
  for (int i = 0; i < 2; ++i) {
    const double mib = static_cast<double>(sizes[i] >> 20);
    std::printf("%-16s %12.0f %12.1f %11.2f%%\n", "update install", mib, update_rise[i], 100.0 * update_rise[i] / mib);
    std::printf("%-16s %12.0f %12.1f %11.2f%%\n", "session import", mib, import_rise[i], 100.0 * import_rise[i] / mib);
  }

  fs::remove_all(work);
  return gone ? 1 : 0;
}
