// kivo-testhost: the whole core without windows, its pages served on loopback
// for a browser driven by tests. Not part of the kivodex program.
//   kivo-testhost --data-dir DIR [--assets DIR] [--port N] [--monitors N] [--remote]
// Talks to the harness that started it through stdin/stdout, one JSON object a
// line (see testhost/control.hpp); the first line is
//   {"type":"ready","port":P,"token":T,"origin":"http://127.0.0.1:P",...}
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/commands.hpp"
#include "app/headless.hpp"
#include "app/page_policy.hpp"
#include "context/context.hpp"
#include "context/scope.hpp"
#include "core/dispatcher.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "core/wire.hpp"
#include "platform/paths.hpp"
#include "remote/server.hpp"
#include "testhost/control.hpp"
#include "testhost/directory_assets.hpp"
#include "testhost/server.hpp"
#include "testhost/test_window_host.hpp"

namespace {

constexpr const char* kUsage =
    "usage: kivo-testhost --data-dir DIR [--assets DIR] [--port N] [--monitors N] [--remote]\n"
    "  --data-dir DIR  application data folder (required; use a temporary one)\n"
    "  --assets DIR    serve the pages from this folder instead of the built-in UI\n"
    "  --port N        port on 127.0.0.1 (default: a free one)\n"
    "  --monitors N    number of simulated monitors (default 1)\n"
    "  --remote        also run the phone remote server on 127.0.0.1 (a free port,\n"
    "                  told by a {\"type\":\"remote-port\",\"port\":P} line; not announced)\n";

// Ends the process from any point and any thread. std::_Exit runs no destructors and does not
// promise to flush stdio, so the two flushes are what gets the last lines out to the harness.
[[noreturn]] void finish(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Nothing the core started is stopped; it ends with the process.
  std::_Exit(status);
}

}  // namespace

// Status 2 means the command line was unusable, 101 that the start failed, and 0 a normal end or
// --help. The objects built here refer to one another and are used by a detached thread, so once
// that thread runs the function ends through finish() and not by returning.
int main(int argc, char** argv) {
  using namespace kivo;
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> assets_dir;
  unsigned short port = 0;
  int monitors = 1;
  bool remote = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the argument after the current option and moves `i` onto it, so the loop does not read
    // it as an option itself. With "--port 8080" the next turn starts after 8080; with "--port" as
    // the last argument the program ends with status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "kivo-testhost: " << a << " needs a value\n" << kUsage;
        finish(2);
      }
      return argv[++i];
    };
    // std::stoul and std::stoi throw on text that is no number or is out of range. "--port abc"
    // ends in the catch below with status 2.
    try {
      if (a == "--data-dir") data_dir = value();
      else if (a == "--assets") assets_dir = value();
      else if (a == "--port") port = static_cast<unsigned short>(std::stoul(value()));
      else if (a == "--monitors") monitors = std::stoi(value());
      else if (a == "--remote") remote = true;
      else if (a == "-h" || a == "--help") {
        std::cout << kUsage;
        return 0;
      } else {
        std::cerr << "kivo-testhost: unknown option " << a << "\n" << kUsage;
        return 2;
      }
    } catch (const std::exception&) {
      std::cerr << "kivo-testhost: bad value for " << a << "\n";
      return 2;
    }
  }
  if (!data_dir) {
    std::cerr << "kivo-testhost: --data-dir is required\n" << kUsage;
    return 2;
  }

  auto& out = testhost::announcer();
  // Added before the App is built, so that what is logged during the start also reaches the
  // harness as JSON lines.
  log::add_sink([&out](log::Level level, std::string_view module, std::string_view message) {
    out.send({{"type", "log"}, {"level", log::level_name(level)}, {"module", module}, {"message", message}});
  });

  std::error_code ec;
  std::filesystem::create_directories(*data_dir, ec);
  QueueMainThread main;
  App app(platform::resolve_paths(data_dir), main);

  // Owns the folder's table for the whole run: `assets` below is only a reference, and both the
  // page server and the phone remote are handed it.
  std::unique_ptr<testhost::DirectoryAssets> folder;
  if (assets_dir) folder = std::make_unique<testhost::DirectoryAssets>(*assets_dir);
  const context::AssetTable& assets = folder ? *folder : context::embedded_assets();
  auto ctx = context::build_context(assets, page_origins_at_start(app.paths()));
  if (!ctx) {
    std::cerr << "kivo-testhost: " << ctx.error() << "\n";
    finish(101);
  }
  testhost::Server server(app, assets, testhost::random_token(), ctx->security.csp);
  // One shared scope object goes to both the app and the page server, so the two work from the
  // same set of roots.
  auto scope = std::make_shared<context::AssetScope>(context::scope_roots(app.paths()));
  app.manage(scope);
  server.set_scope(scope);
  testhost::TestWindowHost windows(
      monitors, [&server](const std::string& label, const std::string& url) { return server.page_url(label, url); },
      [&out](const json& m) { out.send(m); },
      [&main, &out] {
        out.send({{"type", "quit"}});
        main.quit();
      });
  // The console as it stands after the start-up hand-over: shown, the splash gone.
  if (const WindowConfig* console = ctx->window(context::kMainLabel)) {
    // The context's entry is const, so a copy is marked visible and the context keeps its own
    // setting.
    WindowConfig shown = *console;
    shown.visible = true;
    windows.add_existing(shown);
  }
  app.set_windows(&windows);

  // Listening begins before the ready line is sent, so the harness can connect as soon as it has
  // read that line.
  try {
    server.start(port);
  } catch (const std::exception& e) {
    std::cerr << "kivo-testhost: cannot listen on 127.0.0.1:" << port << ": " << e.what() << "\n";
    finish(101);
  }

  // Only queued here; it runs once main.run() is reached below. The ready line is sent after
  // prepare_headless has succeeded, and a failure ends the process with 101 instead.
  main.post([&] {
    if (auto r = prepare_headless(app); !r) {
      std::cerr << "kivo-testhost: " << r.error() << "\n";
      finish(101);
    }
    // The port is asked of the server, not taken from the option, because without --port the
    // option's variable is still 0.
    out.send({{"type", "ready"},
              {"port", server.port()},
              {"token", server.token()},
              {"origin", server.origin()},
              {"pid", static_cast<long>(::getpid())},
              {"appData", app.paths().app_data.string()},
              {"documents", app.paths().documents.string()}});
    if (remote) {
      // The phone page comes from the same asset table as the other pages.
      app.events().listen("remote_port_changed", [&out](const json& port) {
        out.send({{"type", "remote-port"}, {"port", port}});
      });
      // From here to the end of the block `server` is the phone remote and hides the page server
      // of the same name. The listener above is registered before start(), so the port event
      // cannot be missed.
      auto& server = remote::remote_server(app);
      server.set_options({"127.0.0.1", &assets, /*announce=*/false});
      server.start();
    }
  });

  // Requests of the harness, one JSON object a line; end of input ends the host.
  std::thread([&] {
    // A request with no id, or a null one, gets no answer, not even for an error. The lambda holds
    // only a reference to `out`, so the copies taken by posted work stay usable after this loop
    // has moved on.
    auto reply = [&out](const json& id, Result<json> r) {
      if (id.is_null()) return;
      json m = {{"type", "reply"}, {"id", id}, {"ok", r.has_value()}};
      if (r) m["value"] = wire_value(std::move(*r));  // the harness reads the line as one value
      else m["error"] = r.error();
      out.send(m);
    };
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      // The command's name is picked out of the raw line first because read_call needs it together
      // with the text. Requests without "cmd", such as an emit, pass an empty name.
      const std::string_view command = json_top_level_text(line, "cmd").value_or("");
      auto parsed = app.dispatcher().read_call(command, line, true);
      json req = parsed ? std::move(parsed->message) : json();
      ArgTexts texts = parsed ? std::move(parsed->texts) : ArgTexts{};
      texts.own();  // the line is read over by the next one
      // A line that failed to parse has become a null value and ends here too. No id could be
      // relied on, so there is a warning and no reply.
      if (!req.is_object()) {
        log::warn("testhost", "ignored a control line that is no JSON object");
        continue;
      }
      json id = req.value("id", json(nullptr));
      std::string op = req.value("op", "");
      json payload = nullptr;
      if (auto p = req.find("payload"); p != req.end()) payload = std::move(*p);
      std::string event = req.value("event", "");
      if (op == "emit" || op == "emit_to") {
        std::string label = req.value("label", "");
        // Everything belonging to the request is captured by value: this thread may already be on
        // the next line when the main thread runs the work. An exception from emitting turns into
        // an error reply.
        main.post([&app, reply, id, op, event, label, payload] {
          try {
            if (op == "emit") app.events().emit(event, payload);
            else app.events().emit_to(label, event, payload);
            reply(id, json(nullptr));
          } catch (const std::exception& e) {
            reply(id, fail(e.what()));
          }
        });
      } else if (op == "listen") {
        try {
          // The reply follows the registration, so a harness that waits for it sees the events
          // emitted afterwards. Those lines carry the event's name and no request id.
          app.events().listen(event, [&out, event](const json& p) {
            out.send({{"type", "event"}, {"event", event}, {"payload", p}});
          });
          reply(id, json(nullptr));
        } catch (const std::exception& e) {
          reply(id, fail(e.what()));
        }
      } else if (op == "invoke") {
        std::string cmd = req.value("cmd", "");
        // The arguments are moved along, never copied: a large call costs what a page's does.
        json args = json::object();
        // Missing and null "args" both mean an empty object.
        if (auto a = req.find("args"); a != req.end() && !a->is_null()) args = std::move(*a);
        std::string window = req.value("window", "main");
        // Behind a shared pointer the posted lambda can be copied without copying the arguments.
        // They are moved out when it runs, so it is good for one run.
        auto call = std::make_shared<std::pair<json, ArgTexts>>(std::move(args), std::move(texts));
        main.post([&app, reply, id, cmd, call, window] {
          app.dispatcher().dispatch(cmd, std::move(call->first), window,
                                    [reply, id](Result<json> r) { reply(id, std::move(r)); }, false,
                                    std::move(call->second));
        });
      } else if (op == "drop") {
        // Stands in for files dropped on a desktop window: they count as chosen
        // by the operator, and the window hears its drop event.
        std::string label = req.value("label", "main");
        json paths = req.value("paths", json::array());
        main.post([&app, reply, id, label, paths] {
          try {
            if (!paths.is_array()) return reply(id, fail("paths must be a list"));
            // Paths are marked as picked before the event goes out, so a page that reacts to the
            // drop at once finds them already counted. Entries that are not text are not marked,
            // but stay in the event's list.
            for (auto& p : paths)
              if (p.is_string()) remember_picked_path(app, p.get<std::string>());
            app.events().emit_to(label, "drag_drop", {{"paths", paths}, {"position", {{"x", 0}, {"y", 0}}}});
            reply(id, json(nullptr));
          } catch (const std::exception& e) {
            reply(id, fail(e.what()));
          }
        });
      } else if (op == "dialog_answer") {
        // Stands in for the operator at the next open or save dialog.
        json paths = req.value("paths", json::array());
        if (!paths.is_array()) {
          reply(id, fail("paths must be a list"));
          continue;
        }
        // Entries that are not text are dropped: ["/a", 5] queues one pick. The answer is queued
        // on this thread before the reply, so a harness that waits for the reply can then open the
        // dialog.
        std::vector<std::string> picks;
        for (auto& p : paths)
          if (p.is_string()) picks.push_back(p.get<std::string>());
        windows.queue_file_dialog_answer(std::move(picks));
        reply(id, json(nullptr));
      } else if (op == "create_window" || op == "close_window") {
        // Stands in for the core asking for a window, to exercise the harness.
        WindowConfig config;
        config.label = req.value("label", "");
        config.url = req.value("url", "index.html");
        config.browser_tab = req.value("browserTab", false);
        main.post([&windows, reply, id, op, config] {
          if (op == "close_window") {
            windows.close(config.label);
            reply(id, json(nullptr));
          } else if (windows.create_window(config)) {
            reply(id, json(nullptr));
          } else {
            reply(id, fail("the window " + config.label + " exists already"));
          }
        });
      } else if (op == "quit") {
        // No reply is sent to a quit; leaving the loop takes the same way out as the end of input.
        break;
      } else {
        reply(id, fail("unknown op `" + op + "`"));
      }
    }
    // Posted, so that the loop is ended from the main thread, where the other posted work runs.
    main.post([&main] { main.quit(); });
  }).detach();

  // Runs the posted work until something calls quit(): a quit request, the end of input or the
  // window host's quit callback.
  main.run();
  finish(0);
}
