#pragma once
// The three output windows (audience, stage display, lower third), the record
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

struct OutputKind {
  std::string_view type;   // as the pages name it
  std::string_view title;  // the window title; the NDI capture finds the window by it
  bool transparent;        // alpha channel, no shadow
  std::size_t slot;        // which extended monitor it moves to after a layout change
};

// In the order every walk over the outputs takes.
inline constexpr std::array<OutputKind, 3> kOutputs{{
    {"main", "Kivo Projection", false, 0},
    {"stage", "Kivo Stage Display", false, 1},
    {"lowerthird", "Kivo Lower Third", true, 2},
}};

// The web-process group of the output windows: they share one process, apart from the console's.
inline constexpr std::string_view kOutputProcessGroup = "outputs";

// Exact, case-sensitive; nullptr for any other text.
const OutputKind* find_output(std::string_view type);
std::string output_label(std::string_view type);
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

// The table as the pages' contract prints it: [{type, title, transparent, label}] in table order.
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
