#pragma once
// The library's index files, bookmarks.json and media.json: the console's
// copies of its bookmark and media lists. A file that cannot be read as JSON
// (cut short, overwritten with other bytes, emptied, a folder in its place) is
// never taken for "no copy" and never written over: it is renamed beside
// itself ("bookmarks.damaged-2024-05-01-093000.json"), the console is told by
// the event `library_file_set_aside`, and only then is a new file written.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo {
class App;
}

namespace kivo::library {

// What a look at an index file found.
struct IndexLook {
  enum class State { absent, good, damaged };
  State state = State::absent;
  std::string text;    // good, when asked for: the file's text, checked JSON
  std::string reason;  // damaged: why it cannot be read, as a sentence ("It is not valid JSON.")
};

// Looks at `file` without changing it. A failure is an error that says
// nothing about the content (a file the program may not read, say).
// `keep`: answer the text too (else it is only checked). Either way the text is checked as it
// is read, bounded, and no tree of it is built.
Result<IndexLook> look_at_index(const std::filesystem::path& file, bool keep);

// Renames a damaged `file` beside itself under its dated name
// (platform::set_aside: "bookmarks.damaged-2024-05-01-093000.json", never over
// an earlier copy) and tells the console. Answers the new path.
Result<std::filesystem::path> set_aside(App& app, const std::filesystem::path& file, const std::string& reason);

// The index file's value, or null when there is none; the value is the file's text, checked and
// handed on unbuilt (wire_json_text). A damaged file is set
// aside and the reply is an error that says so: there was a copy, and it
// could not be read.
Result<json> load_index(App& app, const std::filesystem::path& file);

// Writes `value` in the indented form (write_indented_json), after setting
// aside a damaged file at `file`. A file this program wrote or read whole in
// this run and that nothing changed since is not read again.
Result<void> save_index(App& app, const std::filesystem::path& file, const json& value);
// The same for a list given as its JSON text (checked JSON), written without building it.
Result<void> save_index_text(App& app, const std::filesystem::path& file, std::string_view text);

}  // namespace kivo::library
