// Stored writes that fail while a session runs: the session goes on, the
// stop answers as usual, and the page hears once that the saved copy is short.
#include <gtest/gtest.h>

#include "core/log.hpp"
#include "session/harness.hpp"
#include "session/stop.hpp"
#include "support/eventually.hpp"

namespace rara::session::testing {
namespace {

using rara::testing::eventually;

constexpr std::string_view kCommands = "zuna_rara_lib::commands";

// Recognised text long enough that each row needs pages of its own.
stt::TranscribeResult long_text(std::size_t call, std::span<const float> samples) {
  std::string text;
  for (int i = 0; i < 600; ++i)
    text += "call" + std::to_string(call) + "word" + std::to_string(i) + " ";
  return std::vector<stt::WhisperSegment>{
      {text, 0, static_cast<std::int64_t>(samples.size() / 160)}};
}

// Queues the window of second `i` and waits until it is shown.
void push_window(Harness& h, std::uint64_t i) {
  h.pipeline.push(i * 1000, i * 1000 + 500);
  ASSERT_TRUE(h.events.wait_for(kTranscriptSegmentEvent, i + 1));
}

TEST(WriteFailure, AFullDatabaseMidSessionIsReportedToThePageOnce) {
  Harness h;
  // Each row is stored on the next tick, before the test queues another.
  h.timings().forwarder_flush_period = std::chrono::milliseconds(20);
  h.engine->set_reply(long_text);
  const std::string id = h.start();
  for (std::uint64_t i = 0; i < 3; ++i) {
    push_window(h, i);
    ASSERT_TRUE(eventually([&] { return h.rows(id).size() == i + 1; }));
  }

  // From now on the database may not grow: SQLite answers as on a full disk.
  ASSERT_TRUE(h.store->lock()->connection().exec("PRAGMA max_page_count = 1"));
  log::CaptureSink logs(log::Level::Error);
  push_window(h, 3);
  ASSERT_TRUE(h.events.wait_for(kPersistenceFailedEvent, 1));
  push_window(h, 4);
  ASSERT_TRUE(eventually([&] { return logs.messages(log::Level::Error, kCommands).size() == 2; }));

  auto r = stop_session(h.env(), id);
  ASSERT_TRUE(r) << r.error();
  // The answer and the states are those of any clean stop.
  EXPECT_TRUE(r->complete);
  EXPECT_EQ(r->segments.size(), 5u);
  EXPECT_EQ(h.settled_states(id), (std::vector<std::string>{"running", "stopped"}));

  const std::string reason =
      "1 transcript segment(s) could not be stored \u2014 the saved transcript is now short: "
      "database error: database or disk is full";
  const auto failed = h.events.events_named(kPersistenceFailedEvent);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].payload, (Json{{"sessionId", id}, {"reason", reason}}));
  EXPECT_EQ(
      logs.messages(log::Level::Error, kCommands),
      (std::vector<std::string>{"session " + id + ": " + reason, "session " + id + ": " + reason}));

  // What was stored before stays, and the meeting is closed as short.
  EXPECT_EQ(h.rows(id).size(), 3u);
  const auto meetings = h.meetings();
  ASSERT_EQ(meetings.size(), 1u);
  EXPECT_FALSE(meetings[0].complete);
  EXPECT_TRUE(meetings[0].ended_at);
}

TEST(WriteFailure, AMeetingThatCannotBeClosedIsReportedBeforeTheStopAnswers) {
  Harness h;
  const std::string id = h.start();
  h.pipeline.push(0, 1000);
  ASSERT_TRUE(h.events.wait_for(kTranscriptSegmentEvent, 1));
  ASSERT_TRUE(h.store->lock()->connection().exec(
      "CREATE TRIGGER full BEFORE UPDATE ON meetings "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"));

  auto r = stop_session(h.env(), id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->complete);
  ASSERT_EQ(r->segments.size(), 1u);
  // Recorded before the stop returned: the page has it before the answer,
  // after the end of the session.
  const auto names = h.events.names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names.back(), kPersistenceFailedEvent);
  EXPECT_EQ(names[names.size() - 2], kSessionStateEvent);
  EXPECT_EQ(h.events.events_named(kPersistenceFailedEvent).at(0).payload,
            (Json{{"sessionId", id},
                  {"reason",
                   "the stored meeting could not be closed: database error: database or disk "
                   "is full"}}));
  EXPECT_EQ(h.rows(id).size(), 1u);
}

}  // namespace
}  // namespace rara::session::testing
