/*
 * Checks who hears an event: native listeners, either global or tied to a window label, and the
 * page sink that receives the target along with the payload. The tests also fix which names are
 * accepted and what happens when listeners come and go during an emit. Each test has its own bus,
 * so listeners do not carry over.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/event_bus.hpp"

using namespace kivo;

TEST(EventBus, NameValidation) {
  for (const char* ok : {"ready", "remote_get_songs", "kivo:update-available", "a/b", "X9"})
    EXPECT_TRUE(EventBus::valid_name(ok)) << ok;
  for (const char* bad : {"", "has space", "dot.name", "semi;colon", "ümlaut"})
    EXPECT_FALSE(EventBus::valid_name(bad)) << bad;
  EventBus bus;
  EXPECT_THROW(bus.emit("bad name"), std::invalid_argument);
  EXPECT_THROW(bus.listen("bad name", [](const json&) {}), std::invalid_argument);
}

TEST(EventBus, OnceAndUnsubscribeDuringEmit) {
  EventBus bus;
  std::vector<std::string> heard;
  bus.once("ready", [&](const json&) { heard.push_back("once"); });
  // Declared ahead of the listener that removes it, since the id is known only once the later
  // listen() returns; the lambda reads it by reference at emit time.
  EventBus::ListenerId second = 0;
  bus.listen("ready", [&](const json&) {
    heard.push_back("first");
    bus.unlisten(second);  // removed before its turn: not called
    bus.listen("ready", [&](const json&) { heard.push_back("late"); });  // joins from the next emit
  });
  second = bus.listen("ready", [&](const json&) { heard.push_back("second"); });
  bus.emit("ready");
  EXPECT_EQ(heard, (std::vector<std::string>{"once", "first"}));
  heard.clear();
  bus.emit("ready");
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "late"}));
}

TEST(EventBus, EmitToReachesOnlyThatWindowAndNativeListeners) {
  EventBus bus;
  std::vector<std::string> pages;
  bus.add_page_sink([&](const EventTarget& to, const std::string& ev, const json& p) {
    std::string target = to.kind == EventTarget::Kind::all ? "*" : to.kind == EventTarget::Kind::except ? "*-" : "";
    for (std::size_t i = 0; i < to.labels.size(); ++i) target += (i ? "," : "") + to.labels[i];
    pages.push_back(target + ":" + ev + ":" + p.dump());
  });
  int global = 0, main_only = 0, stage_only = 0;
  bus.listen("ping", [&](const json&) { ++global; });
  bus.listen("ping", [&](const json&) { ++main_only; }, "main");
  bus.listen("ping", [&](const json&) { ++stage_only; }, "projection-stage");
  // The first emit reaches global and main, the second all three, giving 2, 2 and 1. The two calls
  // further down add 2, 1 and 2, for 4, 3 and 3.
  bus.emit_to("main", "ping", 1);
  bus.emit("ping", 2);
  EXPECT_EQ(global, 2);
  EXPECT_EQ(main_only, 2);
  EXPECT_EQ(stage_only, 1);
  // Several windows, or all but one: one call to the pages, each native listener once.
  bus.emit_to_each({"main", "projection-stage"}, "ping", 3);
  bus.emit_except("main", "ping", 4);
  EXPECT_EQ(global, 4);
  EXPECT_EQ(main_only, 3);
  EXPECT_EQ(stage_only, 3);
  EXPECT_EQ(pages, (std::vector<std::string>{"main:ping:1", "*:ping:2", "main,projection-stage:ping:3", "*-main:ping:4"}));
}
