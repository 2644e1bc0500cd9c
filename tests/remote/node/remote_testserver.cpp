// kivo-remote-testserver: the core's phone remote server for the Node socket
// tests, on 127.0.0.1. One JSON object a line on stdout and stdin.
//   kivo-remote-testserver --data-dir DIR          the whole remote server of an application
//   kivo-remote-testserver --echo                  the socket layer alone, with test events
//   kivo-remote-testserver --data-dir DIR --quiet  as the first, but events and log lines are not
//                                                  written out (for benchmarks: only "ready" and replies)
// stdout: {"type":"ready","port":P}, {"type":"event","event","payload","target"},
//         {"type":"log","level","message"}, {"type":"reply","id","ok","value"|"error"}
// stdin:  {"op":"invoke","id","cmd","args","window"} · {"op":"emit","event","payload"}
//         {"op":"broadcast","event","payload"} (echo: to the room "all") · {"op":"quit"}
// The clock's scale comes from KIVO_TIME_SCALE.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "app/headless.hpp"
#include "core/dispatcher.hpp"
#include "core/log.hpp"
#include "remote/http_server.hpp"
#include "remote/pairing.hpp"
#include "remote/server.hpp"
#include "remote/sio.hpp"
#include "../remote_env.hpp"

using namespace kivo;

namespace {

// Guards std::cout: lines come from the stdin thread, the socket callbacks and the event sinks,
// and one line must not break into another.
std::mutex out_mu;

// Each line is flushed at once, because the reader on the other end of the pipe waits for it.
// Invalid UTF-8 in a string is replaced rather than making dump() throw.
void out(const json& line) {
  std::lock_guard lk(out_mu);
  std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n" << std::flush;
}

// Ends the process without destructors or exit handlers, so threads that are still running, such
// as the detached stdin reader, never see destroyed objects.
[[noreturn]] void finish(int status) {
  std::fflush(stdout);
  std::_Exit(status);
}

// The socket layer alone: events that show what it does.
void run_echo(remote::net::thread_pool& pool) {
  // Setup order: the socket handlers are registered before the HTTP server starts, so the first
  // client already finds them. The function leaves through finish() and does not return to main().
  auto sockets = remote::SocketServer::create(pool, remote::SocketOptions{});
  sockets->on_connection([sockets](const std::shared_ptr<remote::Socket>& s) {
    s->join("all");
    out({{"type", "connect"}, {"id", s->id()}, {"auth", s->auth()}});
    // With the arguments ["a", 1] the ack carries [["a", 1]], a single argument holding the whole
    // list, while the emitted "echo" carries just "a", or null when there were no arguments.
    s->on("echo", [s](const json& args, const remote::Socket::Ack& ack) {
      if (ack) ack(json::array({args}));  // the arguments, as one array
      s->emit("echo", args.empty() ? json(nullptr) : args[0]);
    });
    s->on("auth", [s](const json&, const remote::Socket::Ack& ack) {
      if (ack) ack(json::array({s->auth()}));
    });
    s->on("describe", [](const json& args, const remote::Socket::Ack& ack) {
      // What arrived, with binary attachments given by their sizes.
      json shape = json::array();
      // Binary data is looked for in two places: the argument itself and its "file" member. The
      // arguments [{"file": <3 bytes>}, 5] are acknowledged as [[{"fileBytes": 3}, 5]]; other
      // values pass unchanged.
      for (const auto& a : args) {
        if (a.is_binary()) shape.push_back({{"bytes", a.get_binary().size()}});
        else if (a.is_object() && a.contains("file") && a["file"].is_binary())
          shape.push_back({{"fileBytes", a["file"].get_binary().size()}});
        else shape.push_back(a);
      }
      if (ack) ack(json::array({shape}));
    });
    // The id is copied into the handler, so the line can be written without asking the socket for
    // it.
    s->on_disconnect([id = s->id()](const std::string& reason) {
      out({{"type", "disconnect"}, {"id", id}, {"reason", reason}});
    });
  });
  auto http = std::make_shared<remote::HttpServer>(
      pool, remote::HttpServer::Options{"127.0.0.1", 10, std::chrono::milliseconds(500)},
      [sockets](const std::shared_ptr<remote::Connection>& c) {
        const std::string path = c->path();
        if (path == "/socket.io/" || path == "/socket.io") return sockets->handle_http(c);
        c->reply(remote::text_reply(remote::bhttp::status::not_found, "Not Found", c->request()));
      });
  // The bind result arrives through a callback. Waiting on the future keeps `bound` alive until
  // the callback has set it, and "ready" is written with the port really bound; without a port the
  // process exits with 1.
  std::promise<std::optional<std::uint16_t>> bound;
  http->start(0, [&](std::optional<std::uint16_t> p) { bound.set_value(p); });
  auto port = bound.get_future().get();
  if (!port) finish(1);
  out({{"type", "ready"}, {"port", *port}});
  std::string line;
  while (std::getline(std::cin, line)) {
    // Parsing without exceptions turns a malformed line into a discarded value, which is not an
    // object and is skipped like a bare number or array.
    json m = json::parse(line, nullptr, false);
    if (!m.is_object()) continue;
    const std::string op = m.value("op", "");
    if (op == "broadcast") {
      const auto n = sockets->broadcast("all", m.value("event", "x"), m.value("payload", json(nullptr)));
      out({{"type", "broadcasted"}, {"reached", n}});
    } else if (op == "sessions") {
      out({{"type", "sessions"}, {"count", sockets->socket_ids().size()}});
    } else if (op == "quit") {
      // End of input leaves the loop too, so the process ends when its parent closes the pipe.
      break;
    }
  }
  finish(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> data_dir;
  bool echo = false;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // As the last word, "--data-dir" has no value and falls through to the usage message and
    // status 2.
    if (a == "--data-dir" && i + 1 < argc) data_dir = argv[++i];
    else if (a == "--echo") echo = true;
    else if (a == "--quiet") quiet = true;
    else {
      std::cerr << "usage: kivo-remote-testserver (--data-dir DIR [--quiet] | --echo)\n";
      return 2;
    }
  }
  log::set_stderr_level(log::Level::error);
  // --echo wins over --data-dir when both are given.
  if (echo) {
    remote::net::thread_pool pool(4);
    run_echo(pool);
  }
  if (!data_dir) {
    std::cerr << "kivo-remote-testserver: --data-dir or --echo is needed\n";
    return 2;
  }

  // All four folders lie under DIR, so runs with different DIRs do not share files.
  AppPaths paths;
  paths.home = *data_dir / "home";
  paths.app_data = *data_dir / "appdata";
  paths.documents = *data_dir / "home" / "Documents";
  paths.resources = *data_dir / "resources";
  for (auto* d : {&paths.home, &paths.app_data, &paths.documents, &paths.resources})
    std::filesystem::create_directories(*d);
  // Declared before the application that is given it; work posted to it waits until run() is
  // called below.
  QueueMainThread main;
  App app(paths, main, 4);
  if (auto r = prepare_headless(app); !r) {
    std::cerr << r.error() << "\n";
    return 1;
  }
  if (!quiet) {
    log::add_sink([](log::Level level, std::string_view module, std::string_view message) {
      if (module == "remote") out({{"type", "log"}, {"level", log::level_name(level)}, {"message", message}});
    });
    // The target is written as a label only when the event goes to exactly one: a list of just
    // "main" gives "main", while two labels or any other kind give null.
    app.events().add_page_sink([](const EventTarget& to, const std::string& event, const json& payload) {
      json target = to.kind == EventTarget::Kind::only && to.labels.size() == 1 ? json(to.labels.front()) : json(nullptr);
      out({{"type", "event"}, {"event", event}, {"payload", payload}, {"target", target}});
    });
  }
  // The server is handed a pointer to this table, so it is static and lasts as long as the
  // process.
  static test::MapAssets pages(std::map<std::string, std::string>{{"/remote/index.html", "<html>phone</html>"}});
  auto& server = remote::remote_server(app);
  server.set_options({"127.0.0.1", &pages, /*announce=*/false});
  // Registered before start() is posted, so the first port cannot be missed. Being a one-time
  // handler, it writes no second "ready" if the port changes later.
  app.events().once("remote_port_changed", [](const json& port) { out({{"type", "ready"}, {"port", port}}); });

  // Reading stdin blocks, so it has its own thread and leaves the main one free to run the queue.
  std::thread input([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      json m = json::parse(line, nullptr, false);
      if (!m.is_object()) continue;
      const std::string op = m.value("op", "");
      if (op == "quit") break;
      if (op == "emit") {
        app.events().emit(m.value("event", "x"), m.value("payload", json(nullptr)));
      } else if (op == "invoke") {
        json id = m.value("id", json(nullptr));
        std::string cmd = m.value("cmd", "");
        json args = m.value("args", json::object());
        std::string window = m.value("window", "main");
        // Commands are dispatched from the main queue, not from this thread. The values are
        // captured by copy because the loop's variables are gone by the time the task runs; the id
        // goes back in the reply so that the caller can match it.
        main.post([&app, id, cmd, args, window] {
          app.dispatcher().dispatch(cmd, args, window, [id](Result<json> r) {
            json reply = {{"type", "reply"}, {"id", id}, {"ok", r.has_value()}};
            if (r) reply["value"] = *r;
            else reply["error"] = r.error();
            out(reply);
          });
        });
      }
    }
    finish(0);
  });
  // A thread blocked in getline cannot be joined in time, so it is let go and finish() ends it
  // with the process.
  input.detach();
  // Only queued here: the server starts once run() takes up the queue on this thread.
  main.post([&] { server.start(); });
  main.run();
  finish(0);
}
