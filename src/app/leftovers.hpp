#pragma once
// What runs that ended abruptly (a kill, a crash, a power cut) left behind,
// found and removed at start, before anything of this run is written:
//   - programs a run started that outlived it (the recognizer's helpers);
//   - the session, conversion and speech folders in the temporary folder;
//   - an update swap cut short beside the user's installation, finished or undone;
//   - the temporary files of interrupted writes in the app data folder and
//     the library, and the noted ones beside exported packages (only when no
//     other run of the program is running, since it could be writing them).
// Only the program's own names are ever removed.
#include "core/app.hpp"

namespace kivo {

void sweep_leftovers(App& app);

}  // namespace kivo
