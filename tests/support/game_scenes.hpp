// The game scenes (game_scenes.json) in the program's own windows, for the desktop tests and the
// games bench: each game on screen with nobody playing, set by page-side steps (game_scenes.js) run
// in the console one at a time, each tried again until it finds what it acts on.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace kivo::test {

struct GameScene {
  std::string id, label;
  json steps;
  // What the console's preview panel and the audience window show once the scene is set.
  std::string console, audience, audience_text;
  // A clock on the scene changes every second.
  bool ticks = false;
  // The game's play screen (the scene before it is the game's first screen and leads to it).
  bool play = false;
};

inline std::string read_text(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<GameScene> game_scenes() {
  std::vector<GameScene> out;
  json all = json::parse(read_text(KIVO_SOURCE_DIR "/tests/support/game_scenes.json"), nullptr, false);
  if (!all.is_object()) return out;
  for (auto& s : all.value("scenes", json::array()))
    out.push_back({s.value("id", ""), s.value("label", ""), s.value("steps", json::array()), s.value("console", ""), s.value("audience", ""),
                   s.value("audienceText", ""), s.value("ticks", false), s.value("play", false)});
  return out;
}

// A page-script body that calls one function of the scenes' page side with `args` and returns its answer.
inline std::string game_side(const std::string& name, const json& args = json::array()) {
  static const std::string side = read_text(KIVO_SOURCE_DIR "/tests/support/game_scenes.js");
  return "return await (" + side + ")." + name + "(..." + args.dump() + ");";
}

// The console's scope and the audience's, as the page side names them.
inline const char* kConsoleScope = ".kivo-preview-panel ";
inline const char* kAudienceScope = "";

// Runs a page-script body in the window of a label; its answer.
using PageCall = std::function<json(const std::string& body, const std::string& label)>;
// Lets the program run for a while.
using Spin = std::function<void(std::chrono::milliseconds)>;

// Until `body` answers true in `label`, tried every 100 ms within `limit`.
inline bool until_true(const PageCall& call, const Spin& spin, const std::string& body, const std::string& label, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (call(body, label) == json(true)) return true;
    spin(std::chrono::milliseconds(100));
  }
  return false;
}

// Sets a scene: its steps in the console, then both windows showing it. Empty when it is set, else
// what did not happen. `audience` is the label of the audience window.
inline std::string set_scene(const GameScene& scene, const PageCall& call, const Spin& spin, const std::string& audience, std::chrono::seconds limit) {
  for (auto& step : scene.steps)
    if (!until_true(call, spin, game_side("step", json::array({step})), "main", limit)) return "the step " + step.dump() + " found nothing to act on";
  if (!until_true(call, spin, game_side("step", json::array({{{"wait", scene.console}}})), "main", limit)) return "the console does not show " + scene.console;
  json wait = {{"wait", scene.audience}};
  if (!scene.audience_text.empty()) wait["text"] = scene.audience_text;
  if (!until_true(call, spin, game_side("step", json::array({wait})), audience, limit)) return "the audience does not show " + scene.audience;
  return {};
}

// Waits until the game rests on the console and the audience. Empty when it does, else which did not.
inline std::string wait_for_rest(const PageCall& call, const Spin& spin, const std::string& audience, std::chrono::seconds limit) {
  if (!until_true(call, spin, game_side("atRest", json::array({kConsoleScope})), "main", limit)) return "the console's game never came to rest";
  if (!until_true(call, spin, game_side("atRest", json::array({kAudienceScope})), audience, limit)) return "the audience's game never came to rest";
  return {};
}

}  // namespace kivo::test
