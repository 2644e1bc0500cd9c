// kivo-kill-driver: single steps of the program on their own, for tests that
// kill them at a chosen system call (under strace) and then look at the disk.
//   kivo-kill-driver install-apply FOLDER PACKAGE   puts the package in place of FOLDER
//   kivo-kill-driver install-recover FOLDER         what a start does beside FOLDER
//   kivo-kill-driver export LIBRARY DEST NOTES TMP  writes a session package of LIBRARY
//                                                   to DEST, noting its partial file in NOTES
// Exits 0 on success, 1 with the error on standard error.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/temp_folders.hpp"
#include "session/export.hpp"
#include "session/package.hpp"
#include "update/install.hpp"

int main(int argc, char** argv) {
  using namespace kivo;
  auto done = [](const auto& r) {
    if (r) return 0;
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 1;
  };
  const std::string step = argc > 1 ? argv[1] : "";
  if (step == "install-apply" && argc == 4) return done(update::apply_package(argv[2], argv[3]));
  if (step == "install-recover" && argc == 3) {
    update::recover_install(std::filesystem::path(argv[2]));
    return 0;
  }
  if (step == "export" && argc == 6) {
    platform::IssuedTempFolders temp(argv[5]);
    temp.set_notes_folder(argv[4]);
    auto staging = temp.issue(session::kStagingPrefix);
    if (!staging) return done(staging);
    std::ofstream(*staging / "indexeddb.json") << "{}";
    session::ExportRequest request{argv[3], staging->string(), json::object()};
    return done(session::export_package(temp, argv[2], request, [](std::size_t, std::size_t) {}));
  }
  std::fprintf(stderr, "usage: see the head of kill_driver.cpp\n");
  return 2;
}
