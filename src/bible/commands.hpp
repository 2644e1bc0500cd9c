#pragma once
// The Bible library's commands: versions, books, chapters, verses, search,
// navigation, page import, removal and file save.
#include <string>
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

std::vector<CommandDef> bible_commands();

namespace bible {
// The FTS5 phrase for a search text: every double quote doubled, the whole
// quoted, so the text can never act as query syntax.
std::string fts_phrase(std::string_view query);
}  // namespace bible

}  // namespace kivo
