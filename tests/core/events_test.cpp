/*
 * Tests the rules for event names and the recording sink that other tests can use to observe
 * events.
 */
#include "core/events.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using rara::Json;
using rara::core::RecordingEventSink;

TEST(Events, NamesAllowLettersDigitsAndFewMarks) {
  // Letters and digits of other scripts count too, such as the Arabic-Indic digit in the last
  // name.
  for (const char* ok :
       {"rara://session-state", "rara://model-progress", "a_b:c/d-e", "日本語", "x٣"})
    EXPECT_TRUE(rara::core::is_valid_event_name(ok)) << ok;
  // "\xff" is not valid UTF-8 and is refused as well.
  for (const char* bad : {"", "has space", "dot.name", "rara://x?y", "\xff", "tab\t"})
    EXPECT_FALSE(rara::core::is_valid_event_name(bad)) << bad;
}

TEST(Events, RecordingSinkKeepsOrderAndRefusesBadNames) {
  RecordingEventSink sink;
  sink.emit("rara://a", Json{{"n", 1}});
  ASSERT_TRUE(sink.try_emit("rara://b", Json{{"n", 2}}));
  auto refused = sink.try_emit("bad name", Json());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("bad name"), std::string::npos);
  // The refused event leaves no record.
  EXPECT_EQ(sink.names(), (std::vector<std::string>{"rara://a", "rara://b"}));
  EXPECT_EQ(sink.events_named("rara://b").at(0).payload, (Json{{"n", 2}}));
  EXPECT_EQ(sink.count("rara://a"), 1u);
}

TEST(Events, WaitForSeesEventsFromOtherThreads) {
  RecordingEventSink sink;
  std::thread t([&] {
    for (int i = 0; i < 3; ++i) sink.emit("rara://tick", Json(i));
  });
  // Waits before the join, so the events may still be arriving.
  EXPECT_TRUE(sink.wait_for("rara://tick", 3));
  t.join();
  // A short limit keeps this expected timeout from slowing the run.
  EXPECT_FALSE(sink.wait_for("rara://never", 1, std::chrono::milliseconds(1)));
}

}  // namespace
