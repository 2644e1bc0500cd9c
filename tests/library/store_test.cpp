// The presentation, slide and bookmark store on a real kivo.db.
#include <gtest/gtest.h>

#include <set>

#include "library/library_app.hpp"

using namespace kivo;
using kivo::test::LibraryApp;

namespace {

// Runs the presentation, slide and bookmark commands through `invoke`, with a new LibraryApp for
// each test, and compares replies, error texts and the rows left behind. Presentations and slides
// sit in one table, and a slide belongs to a presentation by its id alone: the presentation's id,
// an underscore, then more. That is why `presentation_list` also gives slide ids, and the tests
// use it to see what a save or delete left. Where the commands cannot produce a state, such as a
// NULL column or a failing insert, the test runs SQL on the shared connection behind
// `t.state->lock()`.
std::set<std::string> as_set(const json& list) { return list.get<std::set<std::string>>(); }

// Saves the pairs as id and data, one command each. A failed ASSERT returns from this helper
// alone, so the calling test would go on with fewer rows.
void save_rows(LibraryApp& t, std::initializer_list<std::pair<const char*, const char*>> rows) {
  for (auto& [id, data] : rows) ASSERT_TRUE(t.invoke("presentation_save", {{"filename", id}, {"content", data}}));
}

}  // namespace

TEST(RecordStore, CommandsAndReplies) {
  LibraryApp t;
  struct Step {
    const char* command;
    json args;
    json reply;
  };
  // The steps share one store and run in order, so a reply depends on the writes above it. A
  // second save under one id replaces the first, deleting an id that is not there replies null
  // just like a real delete, and a bookmark saved with empty content reads back as "" where an
  // absent row reads as null.
  const Step steps[] = {
      {"presentation_read", {{"filename", "none"}}, nullptr},
      {"presentation_save", {{"filename", "p1"}, {"content", R"({"name":"first"})"}}, nullptr},
      {"presentation_save", {{"filename", "p1"}, {"content", R"({"name":"second"})"}}, nullptr},
      {"presentation_read", {{"filename", "p1"}}, R"({"name":"second"})"},
      {"slide_save_batch", {{"items", json::array({{{"filename", "p1_0"}, {"content", "s0"}}})}}, nullptr},
      {"slide_read", {{"filename", "p1_0"}}, "s0"},
      {"presentation_list", json::object(), json::array({"p1", "p1_0"})},
      {"presentation_get_all", json::object(), json::array({R"({"name":"second"})", "s0"})},
      {"slide_delete", {{"filename", "p1_0"}}, nullptr},
      {"slide_read", {{"filename", "p1_0"}}, nullptr},
      {"slide_delete", {{"filename", "never"}}, nullptr},
      {"bookmark_save", {{"filename", "songs:1"}, {"content", "b1"}}, nullptr},
      {"bookmark_save", {{"filename", "notes:2"}, {"content", ""}}, nullptr},
      {"bookmark_read", {{"filename", "notes:2"}}, ""},
      {"bookmark_list", json::object(), json::array({"notes:2", "songs:1"})},
      {"bookmark_get_all", json::object(), json::array({"", "b1"})},
      {"bookmark_delete", {{"filename", "songs:1"}}, nullptr},
      {"bookmark_delete", {{"filename", "songs:1"}}, nullptr},
      {"bookmark_list", json::object(), json::array({"notes:2"})},
      {"presentation_delete", {{"filename", "p1"}}, nullptr},
      {"presentation_list", json::object(), json::array()},
  };
  for (const auto& s : steps) {
    auto r = t.invoke(s.command, s.args);
    // The text after `<<` is evaluated only when the assertion fails, so `r.error()` is not
    // reached while `r` holds a value.
    ASSERT_TRUE(r) << s.command << " " << s.args.dump() << ": " << r.error();
    if (s.reply.is_array()) EXPECT_EQ(as_set(*r), as_set(s.reply)) << s.command;  // lists carry no order
    else EXPECT_EQ(*r, s.reply) << s.command << " " << s.args.dump();
  }
}

TEST(RecordStore, ArgumentAndStoredValueErrors) {
  LibraryApp t;
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"presentation_save", {{"filename", "p"}},
       "invalid args `content` for command `presentation_save`: command presentation_save missing required key content"},
      {"bookmark_read", {{"filename", 7}},
       "invalid args `filename` for command `bookmark_read`: invalid type: integer `7`, expected a string"},
      {"slide_get_all_for", json::object(),
       "invalid args `presentationId` for command `slide_get_all_for`: command slide_get_all_for missing required key "
       "presentationId"},
      {"slide_save_batch", {{"items", "x"}},
       "invalid args `items` for command `slide_save_batch`: invalid type: string \"x\", expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = t.invoke(c.command, c.args);
    ASSERT_FALSE(r) << c.command;
    EXPECT_EQ(r.error(), c.error);
  }
  // A row written by another program with a NULL data column is an error, not "".
  t.state->lock()->exec("INSERT INTO presentations (id, data) VALUES ('n', NULL)");
  auto read = t.invoke("presentation_read", {{"filename", "n"}});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Invalid column type Null at index: 0, name: data");
  // One unreadable row fails the whole reply instead of being left out, while listing the ids
  // still works with that row in place.
  EXPECT_FALSE(t.invoke("presentation_get_all"));
  EXPECT_TRUE(t.invoke("presentation_list"));
}

TEST(RecordStore, SlidesOfAPresentationMatchByPrefix) {
  LibraryApp t;
  // Most rows marked "x" are traps for a prefix search done with SQL LIKE, where "_" stands for
  // one character, "%" for a run of them, and ASCII case is ignored in SQLite. The pattern `p1_%`
  // would also match p10, p1X, P1X and P1_0; `p%_%` would match pA_0, and `a_b_%` would match
  // aXb_0.
  save_rows(t, {{"p1", "P"}, {"p1_0", "a"}, {"p1_1", "b"}, {"p1_", "c"}, {"p10", "x"}, {"P1X", "x"}, {"p1X", "x"},
                {"P1_0", "x"}, {"p%", "x"}, {"p%_0", "d"}, {"pA_0", "x"}, {"a_b_0", "e"}, {"aXb_0", "x"}});
  struct Case {
    const char* presentation;
    std::set<std::string> slides;
  };
  // The expected texts are the data of rows whose id starts with the given id plus "_". For p1
  // that is "p1_", which finds p1_0, p1_1 and the bare p1_. For "p_" it is "p__" and for the empty
  // id "_", and no row starts with either.
  const Case cases[] = {
      {"p1", {"a", "b", "c"}},  // never p1 itself, p10, P1X or P1_0
      {"p%", {"d"}},            // "%" and "_" in the id are plain characters
      {"p_", {}},
      {"a_b", {"e"}},
      {"", {}},
      {"q", {}},
  };
  for (const auto& c : cases) {
    auto r = t.invoke("slide_get_all_for", {{"presentationId", c.presentation}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(as_set(*r), c.slides) << c.presentation;
  }
}

TEST(RecordStore, DeletingAPresentationDeletesItsSlides) {
  LibraryApp t;
  save_rows(t, {{"p1", "P"}, {"p1_0", "a"}, {"p1_1", "b"}, {"p10", "x"}, {"p10_0", "y"}, {"P1X", "z"}});
  // The delete takes p1 itself and the rows starting with "p1_". The three survivors would match
  // `p1_%` as a LIKE pattern, so they show that the delete compares the prefix as plainly as the
  // slide search does.
  ASSERT_TRUE(t.invoke("presentation_delete", {{"filename", "p1"}}));
  auto ids = t.invoke("presentation_list");
  EXPECT_EQ(as_set(*ids), (std::set<std::string>{"p10", "p10_0", "P1X"}));
}

TEST(RecordStore, SlideBatchIsAllOrNothing) {
  LibraryApp t;
  auto batch = [&](json items) { return t.invoke("slide_save_batch", {{"items", std::move(items)}}); };
  auto ids = [&] { return as_set(*t.invoke("presentation_list")); };

  // An empty batch is a success that stores nothing, not an error.
  EXPECT_EQ(*batch(json::array()), nullptr);
  EXPECT_TRUE(ids().empty());

  // Items are stored in order and a repeated id is allowed: p_0 is first "zero", then "again", and
  // the later one stays.
  auto ok = batch(json::array({{{"filename", "p_0"}, {"content", "zero"}},
                               {{"filename", "p_1"}},  // no content: the empty text
                               {{"filename", "p_0"}, {"content", "again"}}}));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*t.invoke("slide_read", {{"filename", "p_0"}}), "again");
  EXPECT_EQ(*t.invoke("slide_read", {{"filename", "p_1"}}), "");

  // Elements that cannot be stored are refused before anything is written.
  struct Bad {
    json element;
    const char* error;
  };
  // The element under test comes second, after a good one, so "item 1" in the messages counts from
  // zero. Content may be missing, as p_1 showed, but if given it must be text; an object is
  // refused.
  const Bad bad[] = {
      {{{"content", "c"}}, "Slide batch item 1 has no file name; nothing was saved"},
      {{{"filename", ""}, {"content", "c"}}, "Slide batch item 1 has no file name; nothing was saved"},
      {{{"filename", 3}, {"content", "c"}}, "Slide batch item 1 has no file name; nothing was saved"},
      {json::array({"q_9", "c"}), "Slide batch item 1 has no file name; nothing was saved"},
      {"q_9", "Slide batch item 1 has no file name; nothing was saved"},
      {{{"filename", "q_9"}, {"content", {{"html", "<p>"}}}},
       "Slide batch item 1 has content that is not text; nothing was saved"},
  };
  for (const auto& b : bad) {
    auto r = batch(json::array({{{"filename", "q_0"}, {"content", "first"}}, b.element}));
    ASSERT_FALSE(r) << b.element.dump();
    EXPECT_EQ(r.error(), b.error);
  }
  // q_0 was good and came first in each refused batch, yet it is not here: the check covers the
  // whole list before the first write.
  EXPECT_EQ(ids(), (std::set<std::string>{"p_0", "p_1"}));

  // A statement that fails half-way rolls the whole batch back.
  t.state->lock()->exec(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON presentations WHEN new.id = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'boom is not allowed'); END");
  // RAISE(ABORT) by itself undoes just the failing insert, so the two items before "boom" go away
  // only if the batch runs in a transaction that is rolled back. One of them is a new row and the
  // other replaces p_0, so both kinds of change are covered.
  auto half = batch(json::array({{{"filename", "r_0"}, {"content", "a"}},
                                 {{"filename", "p_0"}, {"content", "replaced"}},
                                 {{"filename", "boom"}, {"content", "b"}},
                                 {{"filename", "r_1"}, {"content", "c"}}}));
  ASSERT_FALSE(half);
  EXPECT_EQ(half.error(), "boom is not allowed");
  EXPECT_EQ(ids(), (std::set<std::string>{"p_0", "p_1"}));
  // The replaced text is back to what it was before the batch, not merely the set of ids.
  EXPECT_EQ(*t.invoke("slide_read", {{"filename", "p_0"}}), "again");
}

// The batch writes through a connection of its own, so the shared one stays
// usable by other commands meanwhile and sees the rows once it is done.
TEST(RecordStore, SlideBatchUsesItsOwnConnection) {
  LibraryApp t;
  json items = json::array();
  // The ids run from big_0 to big_4999, all different and all under the prefix "big_", so the
  // count at the end must be 5000.
  for (int i = 0; i < 5000; ++i) items.push_back({{"filename", "big_" + std::to_string(i)}, {"content", "x"}});
  // Held in an optional so that it can be released by `reset()` before the end of the scope, ahead
  // of the command that reads the rows back.
  std::optional<DatabaseState::Guard> held(t.state->lock());  // the shared connection is busy...
  // `launch::async` matters: a deferred task would run inside `get()` on the thread that holds the
  // guard. If the batch did need the shared connection, `get()` would not return, and the test
  // would hang rather than report a failure.
  auto pending = std::async(std::launch::async, [&] { return t.invoke("slide_save_batch", {{"items", items}}); });
  auto r = pending.get();  // ...and the batch still completes
  held.reset();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(t.invoke("slide_get_all_for", {{"presentationId", "big"}})->size(), 5000u);
}
