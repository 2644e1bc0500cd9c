// The GTK host's side of bench/outside (run by bench_outside, not by hand), on a private X server:
//   outside_gtk host <args file> <command> [folder]
//                                    the real program (context, window host, set-up, console page)
//                                    in this process; the console page calls the command with the
//                                    arguments of the file (in the program folder given, kept)
//   outside_gtk host-read <bytes>    the console page reads a library file of that size with
//                                    file_read_buffer (a reply of its size)
//   outside_gtk host-load <folder>   the console page loads back with bookmarks_load_backup the
//                                    bookmarks an earlier `host … bookmarks_save_backup <folder>` stored
//   outside_gtk bare <args file> <command>
//                                    the bare reference: a plain web view of WebKit with a script
//                                    message handler that reads the same message text as the page
//                                    script sends it, and answers "ok"
//   outside_gtk bare-reply <bytes>   the bare reference hands the page a text of that many bytes
//                                    the way our host answers (a script's string literal, made
//                                    before the measure starts)
// Each prints one line of JSON: {rise: MiB, ok, error?}, `rise` being how far this process's peak
// resident size rose over its resident size just before the measured call. The page has its
// arguments, streamed from a file, before the measure starts; only the call is measured.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "bench/desktop_bench.hpp"
#include "platform/library_paths.hpp"
#include "support/xvfb.hpp"

using namespace kivo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Waits until the resident size holds still (the page done starting), within a bound.
void settle() {
  test::spin(2s);
  double last = bench::resident().first;
  for (int i = 0; i < 20; ++i) {
    test::spin(500ms);
    double now = bench::resident().first;
    if (std::abs(now - last) < 1.0) return;
    last = now;
  }
}

// The page's call of `script`, measured: the rise of the peak over what was resident just before.
json measured(WebKitWebView* view, const std::string& script) {
  ::malloc_trim(0);
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const double before = bench::resident().first;
  json out = test::call_page(view, script, 600s);
  out["rise"] = bench::resident().second - before;
  return out;
}

const char* kOutcome = R"JS(.then(() => ({ ok: true }), (e) => ({ ok: false, error: String(e?.message ?? e) })))JS";

int refuse(const std::string& why) {
  std::fprintf(stderr, "outside_gtk: %s\n", why.c_str());
  return 1;
}

// The console page with its bridge. `folder`: the program's folder, kept (else one of its own).
int run_host(const std::string& mode, const std::string& arg, const std::string& command, const std::string& folder) {
  std::optional<test::TempDir> own;
  if (folder.empty()) own.emplace();
  const fs::path root = folder.empty() ? own->path() : fs::path(folder);
  setenv("HOME", (root / "home").c_str(), 1);
  bench::Program p(root);
  if (!test::run_until([&] { return test::call_page(p.view("main"), "return !!window.__kivoHost;") == json(true); }, 180s, 200))
    return refuse("the console page has no bridge");
  const fs::path library = platform::library_paths(p.app()).library;
  fs::create_directories(library);
  // The arguments come into the page from a file of the library, streamed by the file origin: no
  // more of them passes through this process than a buffer at a time (window.__benchArgs).
  auto load_args = [&](const fs::path& file) {
    const fs::path copy = library / "bench-args.json";
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    json r = test::call_page(p.view("main"), R"JS(
      const r = await fetch(window.__kivoHost.convertFileSrc()JS" + json(copy.string()).dump() + R"JS());
      window.__benchArgs = await r.json();
      return true;)JS", 300s);
    fs::remove(copy);
    return r == json(true);
  };
  json out;
  if (mode == "host") {
    if (!load_args(arg)) return refuse("the page could not read the arguments");
    settle();
    out = measured(p.view("main"), "return await window.__kivoHost.invoke(" + json(command).dump() + ", window.__benchArgs)" +
                                 kOutcome + ";");
  } else if (mode == "host-read") {
    const std::size_t bytes = std::stoull(arg);
    const fs::path file = library / "bench-read.bin";
    {
      std::ofstream f(file, std::ios::binary);
      std::string block(1 << 20, '\7');
      for (std::size_t left = bytes; left > 0;) {
        std::size_t n = std::min(left, block.size());
        f.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
      }
    }
    settle();
    out = measured(p.view("main"), "return await window.__kivoHost.invoke(\"file_read_buffer\", { filePath: " +
                                 json(file.string()).dump() + " })" + kOutcome + ";");
  } else if (mode == "host-load") {
    // The bookmarks an earlier run stored in this folder.
    settle();
    out = measured(p.view("main"), "return await window.__kivoHost.invoke(\"bookmarks_load_backup\", {})" + std::string(kOutcome) + ";");
  } else {
    return refuse("unknown mode " + mode);
  }
  if (out.contains("__error")) return refuse(out["__error"].get<std::string>());
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

// ---------------------------------------------------------------- the bare reference

struct Bare {
  WebKitWebView* view = nullptr;
  std::string script;  // bare-reply: the script that hands the page its answer, made beforehand
};

// What any handler must do with a message: read its text. A reply goes the way our host sends
// one, as the string literal of a script run in the page, the message's own answer null.
gboolean on_bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  g_free(jsc_value_to_string(value));
  if (!bare->script.empty())
    webkit_web_view_evaluate_javascript(bare->view, bare->script.c_str(), static_cast<gssize>(bare->script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  JSCValue* v = bare->script.empty() ? jsc_value_new_string(jsc_value_get_context(value), "ok")
                                     : jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  return TRUE;
}

// The bare page's files, served on loopback from its folder by a thread of this process, each sent
// from the file by the kernel (nothing of it is read into this process).
class FileServer {
 public:
  explicit FileServer(fs::path folder) : folder_(std::move(folder)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (int c; (c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        serve(c);
        ::close(c);
      }
    });
  }
  ~FileServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  std::string address(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }

 private:
  void serve(int c) {
    char buf[4096];
    const ssize_t n = ::recv(c, buf, sizeof buf - 1, 0);
    if (n <= 0) return;
    const std::string request(buf, static_cast<std::size_t>(n));
    const auto start = request.find(' ') + 2, end = request.find(' ', start);
    const fs::path file = folder_ / fs::path(request.substr(start, end - start)).filename();
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      const std::string missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!::send(c, missing.data(), missing.size(), MSG_NOSIGNAL);
      return;
    }
    const auto size = fs::file_size(file);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " +
                             std::string(file.extension() == ".html" ? "text/html" : "application/json") +
                             "\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n";
    (void)!::send(c, head.data(), head.size(), MSG_NOSIGNAL);
    for (off_t at = 0; at < static_cast<off_t>(size);)
      if (::sendfile(c, in, &at, size - static_cast<std::size_t>(at)) <= 0) break;
    ::close(in);
  }
  fs::path folder_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

int run_bare(const std::string& mode, const std::string& arg, const std::string& command) {
  test::TempDir root;
  const fs::path folder = root.path();
  Bare bare;
  std::ofstream(folder / "bare.html") << "<!doctype html><html><head><title>bare</title></head><body></body></html>";
  if (mode == "bare") fs::copy_file(arg, folder / "args.json");

  FileServer files(folder);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "kivo", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::kivo", G_CALLBACK(on_bare_message), &bare);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 800, 600);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  bare.view = view;
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(view, files.address("bare.html").c_str());
  if (!test::run_until([&] { return test::call_page(view, "return document.title === 'bare' && document.readyState === 'complete';") == json(true); }, 60s, 100))
    return refuse("the bare page did not load");
  json out;
  if (mode == "bare") {
    json loaded = test::call_page(view, R"JS(
      const r = await fetch("args.json");
      window.__benchArgs = await r.json();
      return true;)JS", 300s);
    if (loaded != json(true)) return refuse("the bare page could not read the arguments: " + loaded.dump());
    settle();
    // The text the page script makes of a call, sent as it sends it.
    out = measured(view, R"JS(
      const text = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef" +
                   JSON.stringify({ id: 1, op: "invoke", cmd: )JS" + json(command).dump() + R"JS(, args: window.__benchArgs });
      return await window.webkit.messageHandlers.kivo.postMessage(text))JS" + std::string(kOutcome) + ";");
  } else {
    const std::size_t bytes = std::stoull(arg);
    bare.script.reserve(bytes + 32);
    bare.script = "window.__got(\"";
    bare.script.append(bytes, 'A');
    bare.script += "\")";
    settle();
    out = measured(view, R"JS(
      const answer = await new Promise((resolve) => {
        window.__got = resolve;
        window.webkit.messageHandlers.kivo.postMessage("{}");
      });
      if (answer.length !== )JS" + arg + R"JS() throw new Error("another answer");
      return { ok: true };)JS");
  }
  if (out.contains("__error")) return refuse(out["__error"].get<std::string>());
  std::printf("%s\n", out.dump().c_str());
  gtk_widget_destroy(win);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: outside_gtk host|host-read|host-load|bare|bare-reply <file, bytes or folder> [command [folder]]\n");
    return 2;
  }
  const std::string mode = argv[1], arg = argv[2], command = argc > 3 ? argv[3] : "", folder = argc > 4 ? argv[4] : "";
  setenv("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:512,pulsesink:0,alsasink:0,openalsink:0", 1);
  test::Xvfb x;
  if (!x.ok()) return refuse("Xvfb did not start");
  if (!host::GtkHost::init_toolkit()) return refuse("GTK did not start");
  const int status = mode.starts_with("bare") ? run_bare(mode, arg, command) : run_host(mode, mode == "host-load" ? "" : arg, command, mode == "host-load" ? arg : folder);
  std::fflush(stdout);
  // What the program started ends with it.
  std::_Exit(status);
}
