/*
 * Turns the kOutputs table into what the rest of the program needs: row lookups, names derived
 * from an output's type, and the JSON and type description for the pages. It also keeps the
 * registry of open outputs and sends events. Two sources tell what is open: the status broadcast
 * reads the registry, while emit_to_output_windows asks the window host which labels exist.
 */
#include "output/outputs.hpp"

#include <memory>

#include "core/log.hpp"
#include "core/window_host.hpp"

namespace kivo::output {

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// freed.
const OutputKind* find_output(std::string_view type) {
  for (const auto& k : kOutputs)
    if (k.type == type) return &k;
  return nullptr;
}

// "Stage" with a capital misses the exact match and gives the "main" row, as an empty type does.
const OutputKind& output_or_audience(std::string_view type) {
  const OutputKind* k = find_output(type);
  return k ? *k : audience_output();
}

std::string output_label(std::string_view type) { return "projection-" + std::string(type); }

// The item's id uses hyphens and its event underscores: "stage" gives "menu:toggle-stage-window"
// here and "menu_toggle_stage_window" below.
std::string output_menu_item(std::string_view type) { return "menu:toggle-" + std::string(type) + "-window"; }

std::string output_menu_event(std::string_view type) { return "menu_toggle_" + std::string(type) + "_window"; }

// The literal is made a std::string first, since adding a char to a bare literal would move the
// pointer instead of appending the letter.
std::string output_accelerator(const OutputKind& k) { return std::string("CmdOrCtrl+") + k.shortcut.key; }

// The console is always a page of the app origin's root, so the output page
// is addressed relative to that origin; every host resolves it there.
std::string output_page_address(std::string_view type) {
  return "index.html#projection?type=" + std::string(type);
}

// Types are a set, not a count: after two adds of one type, a single remove clears it.
void OpenOutputs::add(const std::string& type) {
  std::lock_guard lk(mu_);
  types_.insert(type);
}

void OpenOutputs::remove(const std::string& type) {
  std::lock_guard lk(mu_);
  types_.erase(type);
}

// Callers get their own copy and can walk it without holding the lock.
std::set<std::string> OpenOutputs::copy() const {
  std::lock_guard lk(mu_);
  return types_;
}

OpenOutputs& open_outputs(App& app) {
  static std::mutex make_mu;
  // Lookup and creation happen under one lock, so two first callers cannot each make a registry.
  std::lock_guard lk(make_mu);
  auto r = app.try_state<OpenOutputs>();
  if (!r) {
    r = std::make_shared<OpenOutputs>();
    app.manage(r);
  }
  return *r;
}

json describe_outputs() {
  json out = json::array();
  // The slot stays out of the records. The shortcut's key is wrapped in a string so that it goes
  // out as "P" and not as a character code.
  for (const auto& k : kOutputs)
    out.push_back({{"type", k.type},
                   {"title", k.title},
                   {"transparent", k.transparent},
                   {"label", output_label(k.type)},
                   {"audience", k.audience},
                   {"page", k.page},
                   {"monitor", k.monitor},
                   {"name", k.name},
                   {"role", k.role},
                   {"noun", k.noun},
                   {"shortcut",
                    {{"key", std::string(1, k.shortcut.key)},
                     {"also", k.shortcut.also},
                     {"inFields", k.shortcut.in_fields},
                     {"webPageFirst", k.shortcut.web_page_first},
                     {"action", k.shortcut.action},
                     {"detail", k.shortcut.detail}}},
                   {"menu", {{"label", k.menu}, {"item", output_menu_item(k.type)}, {"event", output_menu_event(k.type)}}},
                   {"toggle", {{"caption", k.toggle.caption}, {"title", k.toggle.title}, {"tone", k.toggle.tone}}},
                   {"indicator",
                    {{"caption", k.indicator.caption},
                     {"title", k.indicator.title},
                     {"tone", k.indicator.tone},
                     {"switches", k.indicator.switches}}},
                   {"close", {{"label", k.close.label}, {"title", k.close.title}}},
                   {"ndi", {{"choice", k.ndi.choice}, {"name", k.ndi.name}, {"order", k.ndi.order}}}});
  return out;
}

json window_status(const std::set<std::string>& open) {
  json j = json::object();
  // Walking the table gives a closed output an explicit false and ignores unknown types in the
  // set: {"stage"} yields main false, stage true, lowerthird false.
  for (const auto& k : kOutputs) j[std::string(k.type)] = open.contains(std::string(k.type));
  return j;
}

TypeSpec window_status_type() {
  std::vector<ArgSpec> fields;
  // Built from the same table as window_status, so the declared fields and the sent ones stay in
  // step.
  for (const auto& k : kOutputs) fields.push_back({std::string(k.type), ArgType::boolean});
  return TypeSpec{ArgType::record, false, std::move(fields)};
}

json broadcast_window_status(App& app) {
  // The status is taken before the emit, so the registry's lock is free while the event goes out,
  // and the caller gets the status even when the emit throws.
  json status = window_status(open_outputs(app).copy());
  try {
    app.events().emit("window_status_update", status);
  } catch (const std::exception& e) {
    log::warn("window_cmds", "[window] status broadcast failed: {}", e.what());
  }
  return status;
}

void emit_to_output_windows(App& app, std::string_view event, const json& value) {
  WindowHost* host = app.windows();
  if (!host) return;
  std::vector<std::string> open;
  for (const auto& k : kOutputs)
    if (std::string label = output_label(k.type); host->exists(label)) open.push_back(std::move(label));
  if (open.empty()) return;
  try {
    // One emit for all of them: the value is copied once, not once per window.
    app.events().emit_to_each(std::move(open), event, value);
  } catch (const std::exception&) {
    // A failed emit is dropped.
  }
}

}  // namespace kivo::output
