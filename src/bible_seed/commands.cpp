/*
 * Builds the two status commands, both answered on the window thread. The first copies the probed
 * flags into bible::AssetsStatus, the record that has a JSON form; the second reports the current
 * import, and its reply type allows null.
 */
#include "bible_seed/commands.hpp"

#include "bible/records.hpp"
#include "bible_seed/assets_status.hpp"
#include "bible_seed/seed_run.hpp"

namespace kivo {

std::vector<CommandDef> bible_seed_commands() {
  return {
      {"assets_status", Kind::window_thread,
       [](Call& call) -> Result<json> {
         auto installed = bible_seed::assets_installed(call.app());
         bible::AssetsStatus status;
         status.bibles = installed.bibles;
         status.whisper_model = installed.whisper_model;
         return bible::to_json(status);
       },
       ArgList{}, TypeSpec{ArgType::record, false, {{"bibles", ArgType::boolean}, {"whisperModel", ArgType::boolean}}}},
      {"bible_import_status", Kind::window_thread,
       [](Call& call) -> Result<json> { return bible_seed::current_import(call.app()); }, ArgList{},
       bible::import_progress_type(true)},
  };
}

}  // namespace kivo
