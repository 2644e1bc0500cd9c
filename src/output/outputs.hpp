#pragma once
// The output windows (audience, stage display, lower third), the record
// of which are open, and the status event the console lights its toggles from.
#include <array>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/result.hpp"

namespace kivo::output {

// Ctrl (Cmd) with a letter switches an output window in the console; its
// Displays menu item shows the same keys, and the console's shortcut table
// lists them with what they do.
struct OutputShortcut {
  char key;                // the letter, as the menu and the tooltips print it
  std::string_view also;   // a key without a modifier that switches it too, left to a live web page
  bool in_fields;          // acts while a text field has the key as well
  bool web_page_first;     // left to the page while a web page is live (the browser's own key)
  std::string_view action;  // the shortcut table's words for it
  std::string_view detail;  // and its note there, if any
};

// The console header's switch of an output window.
struct OutputToggle {
  std::string_view caption;
  std::string_view title;  // its tooltip, followed by the shortcut: "… (Ctrl+P)"
  std::string_view tone;   // its colour while the window is open, a tone of the console's style sheet
};

// The console status bar's light of an output window.
struct OutputIndicator {
  std::string_view caption;
  std::string_view title;
  std::string_view tone;
  bool switches;  // a button that switches the window, not a light alone
};

// The operator menu's button that closes the window.
struct OutputClose {
  std::string_view label;
  std::string_view title;
};

// The window as an NDI output: its choice in the channel type list, the
// name of its default output, and that output's place in the default list.
struct OutputNdi {
  std::string_view choice;
  std::string_view name;
  std::size_t order;
};

// One output window. Everything that is decided by the window, in the core
// and in the pages (which get the table in their contract), is read from its
// row, so that a window is added by adding a row.
struct OutputKind {
  std::string_view type;   // as the pages name it; its window label is "projection-" + type
  std::string_view title;  // the window title; the NDI capture finds the window by it
  bool transparent;        // alpha channel, no shadow; its NDI output keeps the alpha
  std::size_t slot;        // which extended monitor it moves to after a layout change
  // The audience projection: the window that an absent or unknown type names,
  // whose closing ends the live projection.
  bool audience;
  std::string_view page;     // which output page it shows
  std::string_view monitor;  // the display it opens on when no monitor has its role; "" the selected one
  std::string_view name;     // its name in the pages
  std::string_view role;     // its name as a monitor's role
  std::string_view noun;     // as a failed open names it: "Could not open the … output"
  OutputShortcut shortcut;
  std::string_view menu;  // its Displays menu item
  OutputToggle toggle;
  OutputIndicator indicator;
  OutputClose close;
  OutputNdi ndi;
};

// In the order every walk over the outputs takes.
inline constexpr std::array<OutputKind, 3> kOutputs{{
    {.type = "main",
     .title = "Kivo Projection",
     .transparent = false,
     .slot = 0,
     .audience = true,
     .page = "audience",
     .monitor = "",
     .name = "Projection",
     .role = "Audience",
     .noun = "projection",
     .shortcut = {.key = 'P',
                  .also = "F5",
                  .in_fields = true,
                  .web_page_first = false,
                  .action = "Toggle Main Projector",
                  .detail = ""},
     .menu = "Show Audience Screen",
     .toggle = {.caption = "AUDIENCE", .title = "Toggle Audience Projection", .tone = "primary"},
     .indicator = {.caption = "Main", .title = "Main Projection Output Status", .tone = "primary", .switches = false},
     .close = {.label = "END PROJECTION", .title = "Close Projection Window"},
     .ndi = {.choice = "Main Screen", .name = "Kivo Main", .order = 0}},
    {.type = "stage",
     .title = "Kivo Stage Display",
     .transparent = false,
     .slot = 1,
     .audience = false,
     .page = "stage-display",
     .monitor = "monitor-2",
     .name = "Stage Display",
     .role = "Stage Display",
     .noun = "stage",
     .shortcut = {.key = 'S',
                  .also = "",
                  .in_fields = true,
                  .web_page_first = false,
                  .action = "Toggle Stage Display",
                  .detail = ""},
     .menu = "Show Stage Screen",
     .toggle = {.caption = "CONFIDENCE", .title = "Toggle Staging Display", .tone = "amber"},
     .indicator = {.caption = "Stage", .title = "Stage Projection Output Status", .tone = "cyan", .switches = false},
     .close = {.label = "END DISPLAY", .title = "Close Display"},
     .ndi = {.choice = "Stage Monitor", .name = "Kivo Stage", .order = 2}},
    {.type = "lowerthird",
     .title = "Kivo Lower Third",
     .transparent = true,
     .slot = 2,
     .audience = false,
     .page = "lower-third",
     .monitor = "",
     .name = "Lower Third",
     .role = "Lower Third",
     .noun = "lower-third",
     .shortcut = {.key = 'L',
                  .also = "",
                  .in_fields = false,
                  .web_page_first = true,
                  .action = "Toggle Lower Thirds",
                  .detail = "While the browser is live, this focuses its address bar instead"},
     .menu = "Show Lower Third Screen",
     .toggle = {.caption = "BROADCAST", .title = "Toggle Lower Third Broadcast", .tone = "indigo"},
     .indicator = {.caption = "L3rd", .title = "Toggle Lower Third Broadcast Window", .tone = "indigo", .switches = true},
     .close = {.label = "END OVERLAY", .title = "Close Lower Third Overlay"},
     .ndi = {.choice = "Lower Third (Transparent)", .name = "Kivo Lower Third", .order = 1}},
}};

// One audience row, and every type, key and NDI place once.
consteval bool outputs_well_formed() {
  std::size_t audience = 0;
  for (std::size_t i = 0; i < kOutputs.size(); ++i) {
    audience += kOutputs[i].audience ? 1 : 0;
    if (kOutputs[i].ndi.order >= kOutputs.size()) return false;
    for (std::size_t j = i + 1; j < kOutputs.size(); ++j)
      if (kOutputs[i].type == kOutputs[j].type || kOutputs[i].shortcut.key == kOutputs[j].shortcut.key ||
          kOutputs[i].ndi.order == kOutputs[j].ndi.order)
        return false;
  }
  return audience == 1;
}
static_assert(outputs_well_formed(), "kOutputs needs one audience row and distinct types, keys and NDI places");

// The audience projection's row.
constexpr const OutputKind& audience_output() {
  for (const auto& k : kOutputs)
    if (k.audience) return k;
  return kOutputs[0];
}

// The web-process group of the output windows: they share one process, apart from the console's.
inline constexpr std::string_view kOutputProcessGroup = "outputs";

// Exact, case-sensitive; nullptr for any other text.
const OutputKind* find_output(std::string_view type);
// The window's row, or the audience projection's for any other text.
const OutputKind& output_or_audience(std::string_view type);
std::string output_label(std::string_view type);
// The window's item of the Displays menu, and the event the item raises.
std::string output_menu_item(std::string_view type);
std::string output_menu_event(std::string_view type);
// "CmdOrCtrl+" and the shortcut's letter, as the menu binds it.
std::string output_accelerator(const OutputKind& k);
// The output page: the app's index.html with the output type in the fragment.
std::string output_page_address(std::string_view type);

// The output types opened and not yet seen closed. Every access takes the
// lock for one insertion, removal or copy.
class OpenOutputs {
 public:
  void add(const std::string& type);
  void remove(const std::string& type);
  std::set<std::string> copy() const;

 private:
  mutable std::mutex mu_;
  std::set<std::string> types_;
};

// The application's registry, made on first use.
OpenOutputs& open_outputs(App& app);

// The table as the pages' contract prints it, one record per row in table order: the row's
// fields in camelCase, with its window label and its menu item and event.
json describe_outputs();

// {main, stage, lowerthird}: true for each open output.
json window_status(const std::set<std::string>& open);
// Its shape in the pages' contract: one boolean per output of the table.
TypeSpec window_status_type();
// Emits `window_status_update` to every page (a failed emit is dropped) and answers the status sent.
json broadcast_window_status(App& app);

// Delivers the event to each open output window, addressed to that window
// alone, in the order audience, stage, lower third: one copy per window.
// Window thread.
void emit_to_output_windows(App& app, std::string_view event, const json& value);

}  // namespace kivo::output
