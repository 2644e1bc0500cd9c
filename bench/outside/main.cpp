// Peak memory of what comes from outside, by size:
// - the readers of big files: the update package (signature check of the file
//   on disk, then unpacking into an installation folder) and a session
//   package's import; per reader and size, how far the peak rose above the
//   resident size before it, also as a share of the package's size (a reader
//   holding the package whole shows 100%);
// - page messages through the page bridge into the commands that take
//   structured arguments, each filled with "[0,0,…]" (the densest text there
//   is: sixteen bytes a value once built), and a whole Bible as the pages send
//   it, and records as the pages send them (media items, slides, log data, a
//   long chat request) at a few sizes; per message, the peak's rise as a
//   multiple of the message's size.
//   build/bench_outside [--smallest] [folder for the files, default /var/tmp]
// --smallest runs every part at its smallest sizes only, in a few seconds.
// Each page message is sent in a child process of its own (--message N).
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/headless.hpp"
#include "bridge/page_bridge.hpp"
#include "core/app.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "platform/confine.hpp"
#include "platform/temp_folders.hpp"
#include "platform/zip_archive.hpp"
#include "session/import.hpp"
#include "update/install.hpp"
#include "update/minisign.hpp"

namespace fs = std::filesystem;
using namespace kivo;

namespace {

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(std::string(key) + ":")) return std::stol(line.substr(std::strlen(key) + 1));
  return -1;
}

// The rise of the peak resident size over `fn`, in MiB.
template <class F>
double peak_rise(F&& fn) {
  // What earlier runs freed goes back first, so that no run is measured on another's leftovers.
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = status_kib("VmRSS");
  fn();
  return static_cast<double>(status_kib("VmHWM") - before) / 1024.0;
}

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

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string list_of(std::string_view unit, std::size_t n) {
  std::string s = "[";
  s.reserve(n * (unit.size() + 1) + 2);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ',';
    s += unit;
  }
  return s + "]";
}

struct Page final : bridge::PageLink {
  void deliver(const std::string&) override {}
};

// The commands that take structured arguments from a page, each with its
// structured argument left for the filler.
struct MessageRow {
  const char* command;
  const char* head;  // the arguments before the filler
  const char* tail;
};
const MessageRow kMessages[] = {
    {"logger_log", R"({"level":"info","message":"m","data":)", "}"},
    {"kivo_ai_fetch", R"({"url":"https://127.0.0.1:9/v1/chat/completions","method":"POST","body":"{}","headers":)", "}"},
    {"bible_import_verses", R"({"id":"BENCH","name":"Bench","filename":"b.json","timestamp":1,"bookCount":1,"verses":)", "}"},
    {"media_save_backup", R"({"mediaItems":)", "}"},
    {"sync_projection_data", R"({"data":)", "}"},
    {"sync_bible_data", R"({"data":)", "}"},
    {"sync_initial_data_response", R"({"data":)", "}"},
    {"sync_request_initial_data", R"({"data":)", "}"},
    {"sync_game_state", R"({"data":)", "}"},
};

// Records as the pages send them, each repeated to fill its command's
// structured argument: what an accepted message costs, beside the [0,0,…]
// that is refused.
struct RecordRow {
  const char* command;
  const char* head;
  const char* unit;  // one element of the list
  const char* tail;
  const char* what;
};
const RecordRow kRecords[] = {
    {"logger_log", R"({"level":"info","message":"m","data":)", R"({"step":12,"ok":true,"took":0.25})", "}", "steps"},
    {"media_save_backup", R"({"mediaItems":)",
     R"({"id":"m-1700000000000-4f2a","name":"Sunrise.jpg","path":"/home/op/Kivo/Library/Media/Sunrise.jpg","type":"image","size":123456,"createdAt":1700000000000})",
     "}", "media items"},
    {"sync_projection_data", R"({"data":{"slides":)", R"({"text":"Amazing grace, how sweet the sound","index":12,"visible":true})",
     "}}", "slides"},
};

// A verse as the pages send it, numbered.
std::string verse_text(std::size_t n) {
  const std::string number = std::to_string(n);
  return R"({"id":"BENCH:John:3:)" + number + R"(","version":"BENCH","book":"John","chapter":3,"verse":)" + number +
         R"(,"text":"For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not perish, but have everlasting life.","translation":"BENCH"})";
}

struct MessageFigure {
  std::string what;
  double mib = 0, rise = 0;
  bool ok = false;
  std::string error;
};

// The messages, by what each is and how its text is made (made only in the
// run that sends it).
struct Message {
  std::string what;
  std::function<std::string()> text;
};

std::vector<Message> messages(bool smallest) {
  std::vector<Message> out;
  const std::vector<std::size_t> sizes = smallest ? std::vector<std::size_t>{std::size_t(1) << 20}
                                                  : std::vector<std::size_t>{std::size_t(1) << 20, std::size_t(16) << 20,
                                                                             std::size_t(64) << 20};
  for (const auto& row : kMessages)
    for (std::size_t size : sizes)
      out.push_back({fmt::format("{} [0,0,…]", row.command), [&row, size] {
                       return R"({"id":1,"op":"invoke","cmd":")" + std::string(row.command) + R"(","args":)" + row.head +
                              list_of("0", size / 2) + row.tail + "}";
                     }});
  const std::vector<std::size_t> record_sizes =
      smallest ? std::vector<std::size_t>{std::size_t(16) << 10}
               : std::vector<std::size_t>{std::size_t(1) << 20, std::size_t(4) << 20, std::size_t(8) << 20};
  for (const auto& row : kRecords)
    for (std::size_t size : record_sizes)
      out.push_back({fmt::format("{} {}", row.command, row.what), [&row, size] {
                       const std::string unit = row.unit;
                       return R"({"id":1,"op":"invoke","cmd":")" + std::string(row.command) + R"(","args":)" + row.head +
                              list_of(unit, std::max<std::size_t>(1, size / (unit.size() + 1))) + row.tail + "}";
                     }});
  // A long chat request: its text is one string.
  for (std::size_t size : record_sizes)
    out.push_back({"kivo_ai_fetch long request", [size] {
                     return R"({"id":1,"op":"invoke","cmd":"kivo_ai_fetch","args":{"url":"https://127.0.0.1:9/v1/chat/completions","method":"POST","headers":{},"body":")" +
                            std::string(size, 'w') + R"("}})";
                   }});
  // A whole Bible as the pages send it (the King James one has 31,102 verses).
  const std::size_t verses = smallest ? 1000 : 31102;
  out.push_back({fmt::format("bible_import_verses, {} verses", verses), [verses] {
                   std::string list = "[";
                   for (std::size_t i = 0; i < verses; ++i) {
                     if (i) list += ',';
                     list += verse_text(i + 1);
                   }
                   list += "]";
                   return R"({"id":2,"op":"invoke","cmd":"bible_import_verses","args":)" + std::string(kMessages[2].head) +
                          list + "}}";
                 }});
  return out;
}

// One page message into the real command table with a real database below
// `root`. Each runs in a process of its own, so that none is measured on what
// another left in the allocator.
MessageFigure bench_message(const fs::path& root, const Message& m) {
  AppPaths paths{root / "home", root / "appdata", root / "home" / "Documents", root / "resources"};
  for (const auto* d : {&paths.home, &paths.app_data, &paths.documents, &paths.resources}) fs::create_directories(*d);
  QueueMainThread main;
  MessageFigure f{m.what};
  {
    App app(paths, main, 2);
    std::thread loop([&] { main.run(); });
    auto on_main = [&](auto fn) {
      std::promise<void> done;
      main.post([&] {
        fn();
        done.set_value();
      });
      done.get_future().wait();
    };
    std::unique_ptr<bridge::Bridge> b;
    bridge::Bridge::PageId page = 0;
    on_main([&] {
      if (auto r = prepare_headless(app); !r) std::fprintf(stderr, "start: %s\n", r.error().c_str());
      b = std::make_unique<bridge::Bridge>(app);
      page = b->open_page("main", std::make_shared<Page>());
    });
    const std::string text = m.text();
    std::promise<std::string> answer;
    f.mib = static_cast<double>(text.size()) / (1 << 20);
    f.rise = peak_rise([&] {
      main.post([&] { b->receive(page, text, context::PageOrigin::app, [&](std::string a) { answer.set_value(std::move(a)); }); });
      auto reply = json::parse(answer.get_future().get());
      f.ok = reply.value("ok", false);
      if (!f.ok) f.error = reply.value("error", "");
    });
    on_main([&] { b.reset(); });
    main.quit();
    loop.join();
  }
  return f;
}

// Runs message `index` in a child process of this program; its figure comes back on a line.
MessageFigure in_child(const char* self, bool smallest, std::size_t index, const fs::path& root) {
  const std::string command = fmt::format("'{}' {}--message {} '{}'", self, smallest ? "--smallest " : "", index, root.string());
  MessageFigure f;
  FILE* child = ::popen(command.c_str(), "r");
  if (!child) return f;
  char line[4096] = {};
  if (std::fgets(line, sizeof line, child)) {
    auto parsed = json::parse(line, nullptr, false);
    if (parsed.is_object()) {
      f.what = parsed.value("what", "");
      f.mib = parsed.value("mib", 0.0);
      f.rise = parsed.value("rise", 0.0);
      f.ok = parsed.value("ok", false);
      f.error = parsed.value("error", "");
    }
  }
  ::pclose(child);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  bool smallest = false;
  int arg = 1;
  if (arg < argc && std::string_view(argv[arg]) == "--smallest") {
    smallest = true;
    ++arg;
  }
  log::set_stderr_level(log::Level::error);  // every refusal is logged; the table says them
  const auto all = messages(smallest);
  if (arg + 1 < argc && std::string_view(argv[arg]) == "--message") {
    // A child: one message, its figure on one line.
    const std::size_t index = std::stoul(argv[arg + 1]);
    if (index >= all.size() || arg + 2 >= argc) return 2;
    const auto f = bench_message(argv[arg + 2], all[index]);
    std::printf("%s\n", json_text(json{{"what", f.what}, {"mib", f.mib}, {"rise", f.rise}, {"ok", f.ok}, {"error", f.error}}).c_str());
    return 0;
  }
  const fs::path base = arg < argc ? fs::path(argv[arg]) : fs::path("/var/tmp");
  const fs::path work = base / ("kivo-bench-outside-" + std::to_string(::getpid()));
  fs::create_directories(work);

  std::vector<MessageFigure> messages;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const fs::path root = work / "messages" / std::to_string(i);
    messages.push_back(in_child(argv[0], smallest, i, root));
    fs::remove_all(root);
  }
  std::printf("%-44s %10s %12s %12s %s\n", "page message", "MiB", "peak +MiB", "x message", "answer");
  // Below a mebibyte the rise is mostly the run's own (a thread's stack, the allocator's arenas).
  double worst = 0, worst_taken = 0;
  for (const auto& m : messages) {
    std::printf("%-44s %10.1f %12.1f %12.2f %s\n", m.what.c_str(), m.mib, m.rise, m.rise / m.mib,
                m.ok ? "ok" : ("refused: " + m.error.substr(0, 90)).c_str());
    if (m.mib < 0.99) continue;
    worst = std::max(worst, m.rise / m.mib);
    if (m.ok) worst_taken = std::max(worst_taken, m.rise / m.mib);
  }
  std::printf("highest peak of a message of 1 MiB or more: %.2f x its message; of one carried out: %.2f x\n\n", worst,
              worst_taken);
  fs::remove_all(work / "messages");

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
  return 0;
}
