// kivo-invoke: runs one command through the real dispatcher and prints the reply.
//   kivo-invoke [--data-dir DIR] COMMAND [JSON-ARGS]
//   kivo-invoke --commands      prints the command and event tables as JSON:
//                               {"commands": [{name, kind, args, reply}], "events": [{name, from, payload}],
//                                "outputs": [{type, title, transparent, label}],
//                                "speechServices": [{id, keyName, addresses: [{setting, socket}]}],
//                                "menuGames": [{item, label, game}]}
//   --json                      prints a text reply as JSON too (for programs reading the reply)
//   --picked PATH, --save-picked PATH
//                               counts PATH as chosen by the operator in an open or a save dialog
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "app/events.hpp"
#include "app/headless.hpp"
#include "app/menu.hpp"
#include "core/dispatcher.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "core/speech_services.hpp"
#include "core/wire.hpp"
#include "output/outputs.hpp"
#include "platform/paths.hpp"

int main(int argc, char** argv) {
  using namespace kivo;
  std::optional<std::filesystem::path> data_dir;
  std::string command;
  std::string args_text = "{}";
  bool json_reply = false;
  std::vector<std::pair<std::string, bool>> picked;  // a path, and whether a save dialog chose it
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (a == "--json") {
      json_reply = true;
    } else if ((a == "--picked" || a == "--save-picked") && i + 1 < argc) {
      // Stands in for the operator's choice in an open or a save dialog.
      picked.emplace_back(argv[++i], a == "--save-picked");
    } else if (a == "-h" || a == "--help") {
      std::cout << "usage: kivo-invoke [--data-dir DIR] [--json] [--picked PATH] [--save-picked PATH] COMMAND [JSON-ARGS]\n"
                   "       kivo-invoke --commands\n";
      return 0;
    } else if (a == "--commands") {
      // The table alone: no folders or database are touched.
      QueueMainThread main;
      App app(AppPaths{}, main, 1);
      register_all_commands(app.dispatcher());
      json speech = json::array();
      for (const auto& service : speech_services()) {
        json addresses = json::array();
        for (const auto& address : service.addresses)
          addresses.push_back({{"setting", address.setting}, {"socket", address.socket}});
        speech.push_back({{"id", service.id}, {"keyName", service.id}, {"addresses", std::move(addresses)}});
      }
      json tables = {{"commands", app.dispatcher().describe()}, {"events", describe_events(event_table())},
                     {"outputs", output::describe_outputs()}, {"speechServices", std::move(speech)},
                     {"menuGames", describe_menu_games()}};
      std::cout << tables.dump(1) << "\n";
      return 0;
    } else {
      break;
    }
  }
  if (i >= argc) {
    std::cerr << "usage: kivo-invoke [--data-dir DIR] COMMAND [JSON-ARGS]\n";
    return 2;
  }
  command = argv[i++];
  if (i < argc) args_text = argv[i];

  log::set_stderr_level(log::Level::warn);
  QueueMainThread main;
  App app(platform::resolve_paths(data_dir), main);
  int status = 0;
  main.post([&] {
    if (auto r = prepare_headless(app); !r) {
      std::cerr << "error: " << r.error() << "\n";
      status = 101;
      main.quit();
      return;
    }
    // The arguments may build no more than the command's table allows.
    auto parsed = parse_json_bounded(args_text, app.dispatcher().message_limits(command, args_text.size()));
    if (!parsed) {
      std::cerr << "error: the arguments are not usable: " << parsed.error() << "\n";
      status = 2;
      main.quit();
      return;
    }
    for (const auto& p : picked) remember_picked_path(app, p.first, p.second);
    app.dispatcher().dispatch(command, std::move(*parsed), "main", [&](Result<json> r) {
      main.post([&, r = std::move(r)] {
        if (r) {
          // Bytes in a reply print in the wire form, {"$bytes": base64}.
          if (r->is_string() && !json_reply) std::cout << r->get<std::string>() << "\n";
          else std::cout << wire_text(*r) << "\n";
        } else {
          std::cerr << "error: " << r.error() << "\n";
          status = 1;
        }
        main.quit();
      });
    });
  });
  main.run();
  return status;
}
