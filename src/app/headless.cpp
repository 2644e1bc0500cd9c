#include "app/headless.hpp"

#include "app/commands.hpp"
#include "core/dispatcher.hpp"

namespace kivo {

Result<void> prepare_headless(App& app) {
  register_all_commands(app.dispatcher());
  return {};
}

}  // namespace kivo
