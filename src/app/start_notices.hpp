#pragma once
// What the start did that the operator must hear about: a damaged database set
// aside and what came back from it, a file moved out of the library folder's
// place, a settings record that could not be read. The start collects them
// before any page runs; the console asks for them once it is up
// (`startup_get_notices`) and shows each until the operator closes it. Each
// names, in words, what happened and where the old file now is.
#include <filesystem>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "db/recovery.hpp"
#include "platform/library_paths.hpp"
#include "settings/records.hpp"

namespace kivo {

struct StartNotice {
  std::string title;
  std::string message;
  std::filesystem::path kept_as;  // where the old file is now (empty when none was kept)
};

void add_start_notice(App& app, StartNotice notice);
std::vector<StartNotice> start_notices(App& app);

// The words of each notice.
StartNotice damaged_database_notice(const db::DamagedDatabase& damaged, bool kjv_in_place);
StartNotice moved_aside_notice(const platform::MovedAside& moved);
StartNotice unreadable_record_notice(const settings::SetAsideRecord& record);

std::vector<CommandDef> start_notice_commands();

}  // namespace kivo
