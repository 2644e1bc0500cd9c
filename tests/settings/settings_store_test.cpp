/*
 * Checks settings_get and settings_set against the real database schema: what is stored, how keys
 * are told apart, and how wrong arguments are refused. Each test opens its own app and database,
 * sends commands through the dispatcher, and goes to SQL directly where the commands cannot show
 * or create the state.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/database_state.hpp"
#include "settings/test_db.hpp"
#include "support/test_app.hpp"

using namespace kivo;

namespace {

struct Step {
  const char* command;
  json args;
  bool ok;
  json reply;         // the reply, when ok
  const char* error;  // the error text, when not
};

TEST(SettingsStore, TableOfCases) {
  test::CommandApp t;
  auto db = test::open_test_database(t);
  // The steps build on each other, so their order matters. An unset key reads as null, while a
  // stored empty string reads back as an empty string. Keys are case-sensitive, and the empty key
  // is an ordinary one. After the three refused writes, port must still read 8080.
  const Step steps[] = {
      {"settings_get", {{"key", "never_set"}}, true, nullptr, ""},
      {"settings_set", {{"key", "empty"}, {"value", ""}}, true, nullptr, ""},
      {"settings_get", {{"key", "empty"}}, true, "", ""},
      {"settings_set", {{"key", "app_general"}, {"value", R"({"theme":"default-dark"})"}}, true, nullptr, ""},
      {"settings_set", {{"key", "app_general"}, {"value", R"({"theme":"light"})"}}, true, nullptr, ""},
      {"settings_get", {{"key", "app_general"}}, true, R"({"theme":"light"})", ""},
      {"settings_set", {{"key", "Port"}, {"value", "9000"}}, true, nullptr, ""},
      {"settings_set", {{"key", "port"}, {"value", "8080"}}, true, nullptr, ""},
      {"settings_get", {{"key", "Port"}}, true, "9000", ""},
      {"settings_get", {{"key", "port"}}, true, "8080", ""},
      {"settings_set", {{"key", ""}, {"value", "empty key"}}, true, nullptr, ""},
      {"settings_get", {{"key", ""}}, true, "empty key", ""},
      {"settings_set", {{"key", "port"}, {"value", 5}}, false, nullptr,
       "invalid args `value` for command `settings_set`: invalid type: integer `5`, expected a string"},
      {"settings_set", {{"key", "port"}, {"value", {{"a", 1}}}}, false, nullptr,
       "invalid args `value` for command `settings_set`: invalid type: map, expected a string"},
      {"settings_set", {{"key", "port"}}, false, nullptr,
       "invalid args `value` for command `settings_set`: command settings_set missing required key value"},
      {"settings_get", {{"key", "port"}}, true, "8080", ""},
      {"settings_get", json::object(), false, nullptr,
       "invalid args `key` for command `settings_get`: command settings_get missing required key key"},
  };
  int i = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "step " << i++ << ": " << s.command << " " << s.args.dump());
    auto r = t.invoke(s.command, s.args);
    // Stops at the first wrong outcome, since later steps rely on what earlier ones stored.
    ASSERT_EQ(r.has_value(), s.ok) << (r ? r->dump() : r.error());
    if (s.ok) EXPECT_EQ(*r, s.reply);
    else EXPECT_EQ(r.error(), s.error);
  }
  auto guard = db->lock();
  // Two writes to app_general must leave one row: the second replaces the first.
  EXPECT_EQ(guard->scalar_i64("SELECT count(*) FROM settings WHERE key = 'app_general'"), 1);
  EXPECT_EQ(guard->scalar_i64("SELECT count(*) FROM settings WHERE key IN ('port', 'Port')"), 2);
}

TEST(SettingsStore, NullValueReadsAsNull) {
  test::CommandApp t;
  auto db = test::open_test_database(t);
  // settings_set accepts nothing but strings, so a NULL value has to be inserted with SQL.
  db->lock()->exec("INSERT INTO settings (key, value) VALUES ('legacy', NULL)");
  auto r = t.invoke("settings_get", {{"key", "legacy"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
}

TEST(SettingsStore, SeveralMegabytesRoundTrip) {
  test::CommandApp t;
  auto db = test::open_test_database(t);
  // JSON text of about 6 MB with every printable ASCII character, quotes, escapes and non-ASCII text.
  json doc = json::array();
  std::string printable;
  // Covers codes 32 to 126. Stopping before 127 also keeps a signed char from overflowing.
  for (char ch = 32; ch < 127; ++ch) printable.push_back(ch);
  for (int i = 0; i < 40000; ++i)
    doc.push_back({{"index", i}, {"text", printable + " \"Grüß Gott\" \\n 主 🎵"}, {"nested", {{"n", i * 7}}}});
  std::string value = doc.dump();
  // Keeps the test honest about size if the generated text above is ever shortened.
  ASSERT_GT(value.size(), 5'000'000u);
  ASSERT_TRUE(t.invoke("settings_set", {{"key", "projector_style"}, {"value", value}}));
  auto r = t.invoke("settings_get", {{"key", "projector_style"}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(r->is_string());
  EXPECT_EQ(r->get<std::string>().size(), value.size());
  // EXPECT_TRUE on the comparison keeps a mismatch from printing megabytes of text, which
  // EXPECT_EQ would do.
  EXPECT_TRUE(r->get<std::string>() == value);
}

}  // namespace
