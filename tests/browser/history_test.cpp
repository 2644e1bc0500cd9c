// The tab history rules and the web-address check, as tables of scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/history.hpp"

namespace kivo::browser {
namespace {

// Checks which texts pass as web addresses and how a tab's history changes as navigations,
// finished loads and steps are reported. The history cases are short scripts that run() plays on a
// fresh BrowserHistory before entries, index and flags are compared. What a navigation does hangs
// on the calls before it: it adds an entry after a finished load, replaces the current one while a
// load is pending, and is skipped when a step caused it.
constexpr const char* kHome = "https://home.example/";

// Input that is not an http or https address with a host becomes the home address. In those that
// pass, scheme and host go to lower case, while path, query and fragment keep theirs.
TEST(BrowserUrl, OnlyWebAddressesPassAndComeOutNormalised) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  https://example.org/a b  ", "https://example.org/a%20b"},
      {"HTTPS://EXAMPLE.ORG", "https://example.org/"},
      {"http://Example.org:8080/Path?Q=1#F", "http://example.org:8080/Path?Q=1#F"},
      {"http://user:pw@Host.example/x", "http://user:pw@host.example/x"},
      {"example.org", kHome},
      {"ftp://example.org/", kHome},
      {"", kHome},
      {"   ", kHome},
      {"file:///etc/passwd", kHome},
      {"javascript:alert(1)", kHome},
      {"about:blank", kHome},
      {"kivo://localhost/index.html", kHome},
      {"/relative/path", kHome},
      {"http://", kHome},
      {"https://:443/", kHome},
      {"http://exa mple.org/", kHome},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_browser_url(c.in, kHome), c.out) << c.in;
}

// A script of history operations and what the history holds afterwards.
// "+url": a navigation reported; "done": the page finished; "<" / ">": a step.
struct Script {
  const char* name;
  std::vector<std::string> ops;
  std::vector<std::string> entries;
  std::size_t index;
  Flags flags;  // of the last operation that gives them
};

// A step refused at either end gives no flags, so those of the operation before it stand.
Flags run(BrowserHistory& h, const std::vector<std::string>& ops) {
  Flags last;
  for (const auto& op : ops) {
    if (op == "done") clear_pending(h);
    else if (op == "<" || op == ">") {
      if (auto s = step(h, op == "<" ? -1 : 1)) last = s->flags;
    } else last = record(h, op.substr(1));
  }
  return last;
}

// The first flag tells that an entry lies before the index, the second that one lies after it. Two
// steps back from C in A, B, C reach index 0; once A has finished, D drops B and C and lands at
// index 1.
TEST(BrowserHistory, RecordReplaceSkipStep) {
  Script scripts[] = {
      {"first navigation", {"+A"}, {"A"}, 0, {false, false}},
      {"links from loaded pages add entries", {"+A", "done", "+B", "done", "+C"}, {"A", "B", "C"}, 2, {true, false}},
      {"a redirect before the page finished replaces", {"+A", "+A2"}, {"A2"}, 0, {false, false}},
      {"a redirect chain leaves one entry", {"+A", "done", "+B", "+B2", "+B3", "done"}, {"A", "B3"}, 1, {true, false}},
      {"the same address twice is one entry", {"+A", "done", "+A", "done", "+A"}, {"A"}, 0, {false, false}},
      {"back twice then a new page drops the forward entries",
       {"+A", "done", "+B", "done", "+C", "done", "<", "+B", "done", "<", "+A", "done", "+D"},
       {"A", "D"}, 1, {true, false}},
      {"a step's own navigation records nothing", {"+A", "done", "+B", "done", "<", "+A", "done"}, {"A", "B"}, 0,
       {false, true}},
      {"a navigation before the stepped-to page finished replaces it in place",
       {"+A", "done", "+B", "done", "+C", "done", "<", "+B", "done", "<", "+A", "+D"},
       {"D", "B", "C"}, 0, {false, true}},
      {"back at the first entry does nothing", {"+A", "done", "<"}, {"A"}, 0, {false, false}},
      {"forward at the last entry does nothing", {"+A", "done", "+B", "done", ">"}, {"A", "B"}, 1, {true, false}},
      {"back and forward again", {"+A", "done", "+B", "done", "<", "+A", "done", ">", "+B", "done"}, {"A", "B"}, 1,
       {true, false}},
  };
  for (const auto& s : scripts) {
    BrowserHistory h;
    Flags f = run(h, s.ops);
    EXPECT_EQ(h.entries, s.entries) << s.name;
    EXPECT_EQ(h.index, s.index) << s.name;
    EXPECT_EQ(f, s.flags) << s.name;
  }
}

TEST(BrowserHistory, RegistryStepsForgetsAndUndoesARefusedStep) {
  HistoryRegistry reg;
  EXPECT_FALSE(reg.step("none", -1)) << "no history: no step";
  reg.record("t", "A");
  reg.clear_pending("t");
  reg.record("t", "B");
  reg.clear_pending("t");

  // The step changes the history before the window has moved, so a caller whose window refuses
  // must hand the same step to undo().
  auto s = reg.step("t", -1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->target, "A");
  EXPECT_EQ(s->flags, (Flags{false, true}));
  // The window refused to go there: the history is as before the step.
  reg.undo("t", *s);
  auto h = reg.get("t");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->index, 1u);
  EXPECT_FALSE(h->skip_next);
  // So the next navigation is recorded, not skipped.
  EXPECT_EQ(reg.record("t", "C"), (Flags{true, false}));
  // B is still there because undo went back to index 1; recorded from index 0, C would have
  // dropped it.
  EXPECT_EQ(reg.get("t")->entries, (std::vector<std::string>{"A", "B", "C"}));

  reg.forget("t");
  EXPECT_FALSE(reg.get("t"));
  EXPECT_EQ(reg.record("t", "X"), (Flags{false, false})) << "a forgotten tab starts afresh";
}

}  // namespace
}  // namespace kivo::browser
