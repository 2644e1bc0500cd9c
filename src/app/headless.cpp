#include "app/headless.hpp"

#include "app/commands.hpp"
#include "app/setup.hpp"
#include "core/dispatcher.hpp"

namespace kivo {

Result<void> prepare_headless(App& app) {
  register_all_commands(app.dispatcher());
  return prepare_core_state(app);
}

}  // namespace kivo
