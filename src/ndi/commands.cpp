/*
 * Exposes the NDI senders and source discovery as app commands. The handlers reach both through
 * one NdiState that the app holds, made on first use. Starting the outputs checks the request
 * first, then pairs each enabled output with a window capture and hands the batch to the senders;
 * start and stop take the same lock, so they cannot overlap. Status changes and source lists go
 * back as app events.
 */
#include "ndi/commands.hpp"

#include <set>

#include "core/app.hpp"
#include "core/log.hpp"
#include "ndi/platform.hpp"
#include "ndi/state.hpp"
#include "output/outputs.hpp"

namespace kivo {
namespace ndi {

// The state is read back after manage(), so the caller gets the instance the app holds rather than
// assuming it is the one built here.
std::shared_ptr<NdiState> ndi_state(App& app) {
  if (auto s = app.try_state<NdiState>()) return s;
  auto s = std::make_shared<NdiState>();
  s->windows = default_window_system();
  s->browsers = default_browser();
  app.manage(s);
  return app.try_state<NdiState>();
}

}  // namespace ndi

namespace {

using A = ArgType;
constexpr const char* kCommandsModule = "ndi";

Result<json> ndi_available(Call&) { return json(ndi::runtime() != nullptr); }

Result<json> ndi_start_all(Call& c) {
  struct Output {
    std::string id, name;
    bool enabled;
    std::string type;
    std::optional<std::string> resolution;
  };
  std::vector<Output> outputs;
  for (auto& f : c.records("outputs")) {
    Output o;
    o.id = f.text("id");
    o.name = f.text("name");
    o.enabled = f.boolean("enabled");
    o.type = f.text("type");
    o.resolution = f.opt_text("resolution");
    outputs.push_back(std::move(o));
  }
  const std::string stream = c.opt_text("streamName").value_or("Kivo");

  const ndi::Runtime* rt = ndi::runtime();
  if (!rt) return fail("NDI runtime (libndi) is not installed. Install the free NDI Tools/Runtime to broadcast.");
  // These pointers point into outputs, which must not grow or move from here on.
  std::vector<const Output*> enabled;
  for (const auto& o : outputs)
    if (o.enabled) enabled.push_back(&o);
  if (enabled.empty())
    return fail("No NDI output is enabled. Switch on at least one output before starting the broadcast.");
  // Names are compared as they will be sent and among enabled outputs alone: with no streamName,
  // two outputs called "Main" both become "Kivo (Main)" and the start is refused before a sender
  // is touched.
  std::set<std::string> seen;
  for (const auto* o : enabled) {
    std::string source = stream + " (" + o->name + ")";
    if (!seen.insert(source).second)
      return fail("Two NDI outputs would both be sent as \"" + source + "\". Give each output its own name.");
  }

  auto state = ndi::ndi_state(c.app());
  App* app = &c.app();
  std::vector<ndi::SenderSpec> specs;
  for (const auto* o : enabled) {
    // The window the output's type names (any other type sends the audience
    // projection); only a transparent window keeps its alpha channel.
    const output::OutputKind& kind = output::output_or_audience(o->type);
    std::string source = stream + " (" + o->name + ")";
    ndi::Size size = ndi::parse_resolution(o->resolution);
    json binding = {{"id", o->id}, {"name", source}, {"windowTitle", std::string(kind.title)}};
    // Runs inside capture_frame(), long after this handler has returned, so binding is captured by
    // copy; app is a plain pointer and must outlive the captures.
    auto status = [app, binding](bool live) {
      json payload = binding;
      payload["live"] = live;
      // A failed emit is logged and swallowed here, as it would otherwise escape through
      // capture_frame() and cost the frame.
      try {
        app->events().emit("ndi_output_status", payload);
      } catch (...) {
        log::dropped("ndi", "[NDI] Emitting ndi_output_status", log::Level::debug);
      }
    };
    log::info(kCommandsModule, "[NDI] Output \"{}\" \u2190 window \"{}\" at {}x{}{}", source, kind.title, size.width,
              size.height, kind.transparent ? " (alpha preserved)" : "");
    // The capture gets the factory, not a window system: its first capture_frame() call makes the
    // instance on the thread that will use it.
    specs.push_back({source, std::make_shared<ndi::WindowCapture>(std::string(kind.title), size, kind.transparent, status,
                                                                  state->windows)});
  }
  // Taken after the specs are built, so a concurrent ndi_stop_all waits for the start itself and
  // not for the preparation.
  std::lock_guard serial(state->serial);
  auto failures = state->senders.start(*rt, std::move(specs), 30);
  // One failed output is enough to fail the command; the answer joins the texts with "; ".
  if (!failures.empty()) {
    std::string text = "These NDI outputs did not start: ";
    for (std::size_t i = 0; i < failures.size(); ++i) text += (i ? "; " : "") + failures[i];
    return fail(text);
  }
  return json(nullptr);
}

Result<json> ndi_stop_all(Call& c) {
  auto state = ndi::ndi_state(c.app());
  std::lock_guard serial(state->serial);
  state->senders.stop();
  log::info(kCommandsModule, "[NDI] All senders stopped");
  return json(nullptr);
}

Result<json> ndi_discovery_start(Call& c) {
  auto state = ndi::ndi_state(c.app());
  App* app = &c.app();
  // The state owns the discovery, whose thread keeps this callback. A shared pointer here would
  // let the state keep itself alive, and its destructor would not run.
  std::weak_ptr<ndi::NdiState> weak = state;
  return state->discovery.start(
      state->browsers, [app](const json& sources) { app->events().emit("ndi_sources_updated", sources); },
      [weak] {
        auto s = weak.lock();
        return s ? s->senders.names() : std::vector<std::string>{};
      });
}

Result<json> ndi_discovery_stop(Call& c) {
  ndi::ndi_state(c.app())->discovery.stop();
  return json(nullptr);
}

Result<json> ndi_get_sources(Call& c) { return ndi::ndi_state(c.app())->discovery.sources(); }

}  // namespace

// Names, types and optional flags here must agree with what the handlers read: resolution and
// streamName are marked false because ndi_start_all fetches them with opt_text.
std::vector<CommandDef> ndi_commands() {
  return {
      {"ndi_available", Kind::window_thread, ndi_available, ArgList{}, TypeSpec{A::boolean}},
      {"ndi_start_all", Kind::async_task, ndi_start_all,
       ArgList{{"outputs",
                A::list,
                true,
                "",
                {{"id", A::text},
                 {"name", A::text},
                 {"enabled", A::boolean},
                 {"type", A::text},
                 {"resolution", A::text, false}}},
               {"streamName", A::text, false}},
       TypeSpec{A::null}},
      {"ndi_stop_all", Kind::async_task, ndi_stop_all, ArgList{}, TypeSpec{A::null}},
      {"ndi_discovery_start", Kind::window_thread, ndi_discovery_start, ArgList{}, TypeSpec{A::null}},
      {"ndi_discovery_stop", Kind::async_task, ndi_discovery_stop, ArgList{}, TypeSpec{A::null}},
      {"ndi_get_sources", Kind::window_thread, ndi_get_sources, ArgList{}, ndi::ndi_source_list_type()},
  };
}

}  // namespace kivo
