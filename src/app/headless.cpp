/*
 * Registers the commands, then prepares the core state; a failure there is passed on by its
 * message.
 */
#include "app/headless.hpp"

#include "app/commands.hpp"
#include "app/setup.hpp"
#include "core/dispatcher.hpp"

namespace kivo {

Result<void> prepare_headless(App& app) {
  register_all_commands(app.dispatcher());
  auto r = prepare_core_state(app);
  if (!r) return fail(r.error().message);
  return {};
}

}  // namespace kivo
