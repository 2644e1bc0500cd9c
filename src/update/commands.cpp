/*
 * Lists the update commands for the dispatcher, pairing a name with the kind of thread or task, a
 * handler, the arguments and the result type. The handlers hold no state: they call the updater
 * with the call's app, and those that start work answer null on success.
 */
#include "update/commands.hpp"

#include "update/updater.hpp"

namespace kivo {

std::vector<CommandDef> update_commands() {
  return {
      {"kivo_force_update_check", Kind::async_task,
       [](Call& c) -> Result<json> {
         // A check that fails still answers null here, since the pulse records the failure instead
         // of returning it; kivo_update_status shows it.
         auto r = update::update_check_pulse(c.app(), c.boolean("silent"));
         if (!r) return fail(r.error());
         return json(nullptr);
       },
       ArgList{{"silent", ArgType::boolean}}, TypeSpec{ArgType::null}},
      {"kivo_update_status", Kind::window_thread,
       [](Call& c) -> Result<json> { return to_json(update::last_check(c.app())); }, ArgList{},
       TypeSpec{ArgType::record,
                false,
                {{"state", ArgType::text}, {"version", ArgType::text, false}, {"error", ArgType::text, false}}}},
      {"kivo_download_update", Kind::async_task,
       [](Call& c) -> Result<json> {
         auto r = update::download_update(c.app());
         if (!r) return fail(r.error());
         return json(nullptr);
       },
       ArgList{}, TypeSpec{ArgType::null}},
      {"kivo_install_update", Kind::async_task,
       [](Call& c) -> Result<json> {
         auto r = update::install_update(c.app());
         if (!r) return fail(r.error());
         return json(nullptr);
       },
       ArgList{}, TypeSpec{ArgType::null}},
  };
}

}  // namespace kivo
