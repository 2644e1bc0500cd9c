#pragma once
// The application events that cross between the pages and the core, in one
// table beside the command table: the name on the event bus, who emits it,
// and what its payload holds. The pages' event constants are generated from
// it, so a page can name no event that is not listed here.
#include <span>
#include <string>

#include "core/dispatcher.hpp"

namespace kivo {

enum class Emitter { core, page, both };

struct EventDef {
  std::string name;
  Emitter from;
  TypeSpec payload;
  // What a phone sent: the core has checked it against the payload's row, and
  // the pages check it again where they listen.
  bool phone = false;
};

// The table as data, sorted by name:
// [{name, from: "core" | "page" | "both", payload: {type, nullable, fields?}, phone?: true}].
json describe_events(std::span<const EventDef> events);

}  // namespace kivo
