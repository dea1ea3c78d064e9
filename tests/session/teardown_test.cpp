// Sessions ended from outside: objection, capture failure, page reload and
// window destroy, each checked in the events and the database.
#include <gtest/gtest.h>

#include <thread>

#include "session/commands.hpp"
#include "session/harness.hpp"
#include "session/objection.hpp"
#include "session/orphans.hpp"

namespace rara::session::testing {
namespace {

TEST(Objection, EndsALiveSessionAndPurgesItsStoredCopy) {
  Harness h;
  const std::string id = h.start();
  h.pipeline.push(0, 1000);
  ASSERT_TRUE(h.events.wait_for(kTranscriptSegmentEvent, 1));
  EXPECT_EQ(object_session(h.env(), "RARA" + id.substr(4)).error(),
            "unknown session `RARA" + id.substr(4) + "`");
  auto r = commands::object_session(h.env(), Json{{"sessionId", id}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::dump(*r), R"({"transcript":"destroyed","reason":null})");
  EXPECT_EQ(h.states(id), (std::vector<std::string>{"running", "stopped"}));
  EXPECT_TRUE(h.meetings().empty());
  EXPECT_EQ(h.audio->open_streams(), 0u);
  EXPECT_EQ(object_session(h.env(), id).error(), "no active capture session");
}

TEST(Objection, AReaderHoldingTheLogLeavesBytesBehindAndSaysSo) {
  Harness h;
  const std::string id = h.start();
  h.pipeline.push(0, 1000);
  ASSERT_TRUE(h.events.wait_for(kTranscriptSegmentEvent, 1));
  auto reader = store::sqlite::Connection::open((h.dir / "transcripts.db").string());
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->exec("BEGIN; SELECT count(*) FROM meetings;"));
  auto r = object_session(h.env(), id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->transcript, PurgeVerdict::BytesRemain);
  ASSERT_TRUE(r->reason);
  EXPECT_NE(r->reason->find("purge incomplete: 1 row(s) were deleted"), std::string::npos)
      << *r->reason;
  ASSERT_TRUE(reader->exec("COMMIT;"));
}

TEST(Objection, WithoutAStoreTheCopyCountsAsDestroyed) {
  Harness h(/*with_store=*/false);
  const std::string id = h.start();
  auto r = object_session(h.env(), id);
  ASSERT_TRUE(r);
  EXPECT_EQ(json::dump(to_json(*r)), R"({"transcript":"destroyed","reason":null})");
}

TEST(CaptureFailure, EndsTheSessionAsFailedAndPurgesIt) {
  Harness h;
  const std::string id = h.start();
  ASSERT_TRUE(h.audio->raise_error("Fake Microphone", "device unplugged"));
  ASSERT_TRUE(h.events.wait_for(kSessionStateEvent, 2));
  const auto states = h.events.events_named(kSessionStateEvent);
  EXPECT_EQ(
      json::dump(states[1].payload),
      R"({"sessionId":")" + id + R"(","state":"failed","micActive":true,"systemActive":false})");
  EXPECT_TRUE(h.meetings().empty());
  // The slot is free again only once the teardown is over, which the event follows.
  EXPECT_EQ(h.slot.active, nullptr);
}

TEST(WindowHooks, AReloadPurgesAndAWindowDestroyKeepsTheMeetingAsIncomplete) {
  Harness h;
  std::string id = h.start();
  h.pipeline.push(0, 1000);
  ASSERT_TRUE(h.events.wait_for(kTranscriptSegmentEvent, 1));
  end_session_on_window_close(h.env(), /*window_closed=*/false);
  EXPECT_EQ(h.states(id), (std::vector<std::string>{"running", "stopped"}));
  EXPECT_TRUE(h.meetings().empty());

  id = h.start();
  h.pipeline.push(0, 1000);
  ASSERT_TRUE(h.events.wait_for(kTranscriptSegmentEvent, 2));
  std::this_thread::yield();
  end_session_on_window_close(h.env(), /*window_closed=*/true);
  EXPECT_EQ(h.states(id), (std::vector<std::string>{"running", "stopped"}));
  auto meetings = h.meetings();
  ASSERT_EQ(meetings.size(), 1u);
  EXPECT_EQ(meetings[0].id, id);
  EXPECT_TRUE(meetings[0].ended_at);
  EXPECT_FALSE(meetings[0].complete);

  // Nothing in the slot: nothing happens.
  const auto before = h.events.events().size();
  end_session_on_window_close(h.env(), true);
  EXPECT_EQ(h.events.events().size(), before);
}

// Rows already on the page are in the kept copy, also those the forwarder
// still held for its next batch; a reload's purge leaves nothing of them.
TEST(WindowHooks, AWindowDestroyWritesTheRowsTheForwarderStillHeld) {
  Harness h;
  h.timings().forwarder_flush_period = std::chrono::hours(1);  // rows stay held
  const std::string id = h.start();
  h.pipeline.push(0, 1000);
  h.pipeline.push(1000, 2000, /*remote=*/true);
  ASSERT_TRUE(h.events.wait_for(kTranscriptSegmentEvent, 2));
  end_session_on_window_close(h.env(), /*window_closed=*/true);
  EXPECT_EQ(h.rows(id).size(), 2u);
  const auto meetings = h.meetings();
  ASSERT_EQ(meetings.size(), 1u);
  EXPECT_TRUE(meetings[0].ended_at);
  EXPECT_FALSE(meetings[0].complete);
}

// The slot's owner may go away with a session still in it. The session's
// tasks end before the slot does: nothing wakes up later to read it.
TEST(SessionSlot, DestroyingTheSlotEndsTheSessionsTasksFirst) {
  Harness h;
  core::ManualClock clock(core::system_clock().wall_ms());
  auto slot = std::make_unique<SessionSlot>();
  const SessionEnv& base = *h.env();
  auto env = std::make_shared<SessionEnv>(
      SessionEnv{*slot, base.store, h.events, *h.audio, base.resolve_model, base.load_engine,
                 base.stt_threads, base.pipeline, base.spawn_thread, clock, base.timings});
  auto started = commands::start_session(env, h.start_args());
  ASSERT_TRUE(started) << started.error();
  // The watcher and the forwarder each wait for their next tick.
  ASSERT_TRUE(clock.wait_for_waiters(2));
  slot.reset();
  EXPECT_EQ(clock.waiters(), 0u);
  EXPECT_EQ(h.audio->open_streams(), 0u);
  // A task left behind would wake now and read the freed slot.
  clock.advance(std::chrono::seconds(10));
}

}  // namespace
}  // namespace rara::session::testing
