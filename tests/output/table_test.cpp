// The output windows' table is the core's only list of the windows: the window permissions, the
// Displays menu, its events and the window status come from its rows, and no other source file
// writes a row's window title, label or menu item by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app/events.hpp"
#include "app/menu.hpp"
#include "context/acl.hpp"
#include "output/displays.hpp"
#include "output/outputs.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using context::PageOrigin;

// The expected set is built from the table, the console's label plus one label per row, so a new
// row is covered without touching this test. Comparing whole sets catches an extra window in the
// capability as well as a missing one; order and repeats do not count.
TEST(OutputTable, TheCapabilityCoversTheConsoleAndEveryOutputWindowAlone) {
  std::set<std::string> expected{output::kConsoleLabel};
  for (const auto& k : output::kOutputs) expected.insert(output::output_label(k.type));
  const auto& cap = context::app_capability();
  EXPECT_EQ(std::set<std::string>(cap.windows.begin(), cap.windows.end()), expected);
  // The list of windows is checked above; this asks the actual permission check for the same
  // labels.
  for (const auto& label : expected) EXPECT_TRUE(context::check_call("plugin:event|listen", label, PageOrigin::app)) << label;
  // Labels of no row: another case, a type the table does not hold, "all".
  for (const char* label : {"projection-Main", "projection-all", "projection-", "projection-main2", "splashscreen"})
    EXPECT_FALSE(context::check_call("plugin:event|listen", label, PageOrigin::app)) << label;
}

TEST(OutputTable, TheDisplaysMenuHasOneItemPerRowAndItsEventsAreInTheTable) {
  auto menu = build_app_menu();
  // The menu is dereferenced on the next line, so a failed build has to end the test here.
  ASSERT_TRUE(menu);
  auto displays = std::find_if(menu->begin(), menu->end(), [](const Submenu& s) { return s.id == "displays"; });
  ASSERT_NE(displays, menu->end());
  // Must stop on a difference, as the loop below uses one index for both the rows and the menu
  // entries. That also fixes the order of the items to the order of the rows.
  ASSERT_EQ(displays->entries.size(), output::kOutputs.size());
  std::set<std::string> events;
  for (const auto& e : event_table()) events.insert(e.name);
  for (std::size_t i = 0; i < output::kOutputs.size(); ++i) {
    const auto& k = output::kOutputs[i];
    const auto& item = displays->entries[i];
    EXPECT_EQ(item.label, k.menu);
    EXPECT_EQ(item.id, output::output_menu_item(k.type));
    EXPECT_EQ(item.accelerator, output::output_accelerator(k));
    // The console keyboard switches the window on its shortcut; the menu leaves the key to it.
    EXPECT_TRUE(accelerator_left_to_page(item.accelerator)) << item.accelerator;
    // Goes the way a click goes, from the item's id to the event, and then checks that the event
    // is also known to the event table.
    auto event = menu_event(item.id);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, output::output_menu_event(k.type));
    EXPECT_TRUE(events.contains(event->name)) << event->name;
  }
  // The counterexample: an ordinary menu shortcut is not left to the page, so the check in the
  // loop is not met by just any accelerator.
  EXPECT_FALSE(accelerator_left_to_page("CmdOrCtrl+O"));
}

TEST(OutputTable, TheStatusAndThePagesTableHoldEveryRowInOrder) {
  // Reports the last row as open, along with "other", which is no row. The size check below shows
  // that the unknown type adds no key.
  json status = output::window_status({std::string(output::kOutputs.back().type), "other"});
  ASSERT_EQ(status.size(), output::kOutputs.size());
  json described = output::describe_outputs();
  ASSERT_EQ(described.size(), output::kOutputs.size());
  for (std::size_t i = 0; i < output::kOutputs.size(); ++i) {
    const auto& k = output::kOutputs[i];
    // True for the last row alone; the closed outputs are present as false, not left out.
    EXPECT_EQ(status[std::string(k.type)], i + 1 == output::kOutputs.size());
    EXPECT_EQ(described[i]["type"], k.type);
    EXPECT_EQ(described[i]["title"], k.title);
    EXPECT_EQ(described[i]["label"], output::output_label(k.type));
    EXPECT_EQ(described[i]["shortcut"]["key"], std::string(1, k.shortcut.key));
    EXPECT_EQ(described[i]["menu"]["event"], output::output_menu_event(k.type));
    // Compares addresses: the lookup has to return the row of the table itself, not an equal copy.
    EXPECT_EQ(&output::output_or_audience(k.type), &k);
  }
  // The lookup is case-sensitive, and a type it does not know falls back to the audience output.
  EXPECT_EQ(&output::output_or_audience("Main"), &output::audience_output());
  EXPECT_TRUE(output::audience_output().audience);
}

// Returns the file's bytes as they are, since binary mode leaves line endings alone.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(OutputTable, NoOtherSourceWritesARowsTitleLabelOrMenuItem) {
  const fs::path src = fs::path(KIVO_SOURCE_DIR) / "src";
  const fs::path table = src / "output" / "outputs.hpp";
  // The texts are stored with their quotes, so a match is a complete string literal. A title
  // inside a longer literal or in a comment without quotes does not count.
  std::set<std::string> texts;
  for (const auto& k : output::kOutputs)
    for (std::string t : {std::string(k.title), output::output_label(k.type), output::output_menu_item(k.type),
                          output::output_menu_event(k.type), std::string(k.menu), std::string(k.toggle.caption),
                          std::string(k.close.label), std::string(k.ndi.choice)})
      texts.insert("\"" + t + "\"");
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    // The table's own header is skipped, since that is where the texts belong. This test is not
    // searched either, because the walk starts at src.
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp") || entry.path() == table) continue;
    const std::string code = read_all(entry.path());
    for (const auto& t : texts)
      if (code.find(t) != std::string::npos) found[fs::relative(entry.path(), src).string()] += t;
  }
  // All finds go into one text, sorted by file, so a failure names every offending file at once.
  std::string listed;
  for (const auto& [file, what] : found) listed += file + " writes " + what + "\n";
  EXPECT_EQ(listed, "");
}

}  // namespace
}  // namespace kivo
