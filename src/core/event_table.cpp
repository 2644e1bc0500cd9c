/*
 * Turns the event rows into a JSON array sorted by name, with each payload type written out by
 * describe_type.
 */
#include "core/event_table.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace kivo {

namespace {

std::string_view emitter_name(Emitter e) {
  switch (e) {
    case Emitter::core: return "core";
    case Emitter::page: return "page";
    case Emitter::both: return "both";
  }
  return "core";
}

}  // namespace

json describe_events(std::span<const EventDef> events) {
  std::vector<const EventDef*> rows;
  for (const auto& e : events) rows.push_back(&e);
  // Sorting puts equal names side by side, so comparing each row with the one before finds every
  // duplicate. Pointers are sorted because the caller's rows are const.
  std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->name < b->name; });
  json out = json::array();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0 && rows[i]->name == rows[i - 1]->name) throw std::logic_error("event listed twice: " + rows[i]->name);
    json row = {{"name", rows[i]->name},
                {"from", emitter_name(rows[i]->from)},
                {"payload", describe_type(rows[i]->payload)}};
    if (rows[i]->phone) row["phone"] = true;
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace kivo
