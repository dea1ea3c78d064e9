// Stopping and draining: errors, clean stops, progress, gaps and stalls,
// each checked in the events, the answer and the database.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "session/commands.hpp"
#include "session/harness.hpp"
#include "session/objection.hpp"
#include "session/stop.hpp"
#include "support/eventually.hpp"
#include "support/slow_storage.hpp"

namespace rara::session::testing {
namespace {

TEST(StopSession, RefusesWhatItCannotStop) {
  Harness h;
  // The same call has two refusals: with an empty slot the id does not matter, and with a session
  // running an id that differs from it is unknown.
  EXPECT_EQ(stop_session(h.env(), "rara-1-0").error(), "no active capture session");
  const std::string id = h.start();
  EXPECT_EQ(stop_session(h.env(), "rara-9-9").error(), "unknown session `rara-9-9`");
  EXPECT_EQ(commands::stop_session(h.env(), Json{{"sessionId", 5}}).error(),
            "invalid args `sessionId` for command `rara_stop_session`: invalid type: integer `5`, "
            "expected a string");
  // A refused stop must not take the session out of the slot, otherwise the correct id below would
  // find nothing to stop.
  EXPECT_NE(h.slot.active, nullptr);
  EXPECT_TRUE(stop_session(h.env(), id));
}

TEST(StopSession, ACleanStopSendsOnlyStoppedAndClosesTheMeeting) {
  Harness h;
  const std::string id = h.start();
  h.pipeline.push(0, 1000);
  h.pipeline.push(2000, 2500, /*remote=*/true);
  // Both segments are out before the stop, so no recognition is pending and the meeting can close
  // as complete.
  ASSERT_TRUE(h.events.wait_for(kTranscriptSegmentEvent, 2));
  auto r = stop_session(h.env(), id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->complete);
  ASSERT_EQ(r->segments.size(), 2u);
  EXPECT_EQ(r->segments[1].channel, "remote");
  EXPECT_EQ(h.settled_states(id), (std::vector<std::string>{"running", "stopped"}));
  EXPECT_EQ(h.slot.active, nullptr);
  auto meetings = h.meetings();
  ASSERT_EQ(meetings.size(), 1u);
  EXPECT_TRUE(meetings[0].complete);
  EXPECT_TRUE(meetings[0].ended_at);
  EXPECT_EQ(h.rows(id).size(), 2u);
}

TEST(StopSession, DrainsPendingWindowsWithProgressEvents) {
  Harness h;
  h.timings().drain_tick = std::chrono::milliseconds(30);
  const std::string id = h.start();
  // Blocking before the push makes sure the first window is caught inside the engine and cannot
  // slip through before the stop.
  h.engine->block();
  h.pipeline.push(0, 1000);
  h.pipeline.push(1000, 3000);
  ASSERT_TRUE(h.engine->wait_for_calls(1));
  // Both windows must be in the backlog before the drain takes its snapshot.
  ASSERT_TRUE(rara::testing::eventually(
      [&] { return h.slot.active->backlog->progress().pending_windows == 2; }));
  // The stop does not return until the drain is over, so it needs its own thread while this one
  // watches the events and releases the engine.
  auto stopping = std::async(std::launch::async, [&] { return stop_session(h.env(), id); });
  ASSERT_TRUE(h.events.wait_for(kDrainProgressEvent, 1));
  // The audio is the sum of both windows, 1000 + 2000 = 3000 ms. The window already inside the
  // engine counts in full until its result is there.
  const Json first = h.events.events_named(kDrainProgressEvent)[0].payload;
  // No window has been transcribed yet: no speed, so no estimate.
  EXPECT_EQ(first, (Json{{"sessionId", id},
                         {"pendingWindows", 2},
                         {"pendingAudioMs", 3000},
                         {"etaMs", nullptr},
                         {"converging", false}}));
  h.engine->release();
  auto r = stopping.get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->complete);
  EXPECT_EQ(r->segments.size(), 2u);
  EXPECT_EQ(h.states(id), (std::vector<std::string>{"running", "finishing", "stopped"}));
  const auto progress = h.events.events_named(kDrainProgressEvent);
  EXPECT_EQ(progress.back().payload.at("pendingWindows"), 0);  // the last one follows the drain
}

TEST(StopSession, LostWindowsBecomeGapRecordsAndRows) {
  Harness h;
  const std::string id = h.start();
  // The failure is queued before the windows, so the first call takes it and the second window is
  // recognised normally.
  h.engine->push_reply(std::unexpected(stt::SttError::state_lost()));
  h.pipeline.push(0, 1000);
  h.pipeline.push(1000, 2000);
  ASSERT_TRUE(h.events.wait_for(kTranscriptSegmentEvent, 1));
  auto r = stop_session(h.env(), id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->complete);
  ASSERT_EQ(r->segments.size(), 2u);
  // The gap stands second although it covers the earlier time, 0 to 1000 ms against 1000 to 2000
  // ms for the speech: the answer is not sorted by start. Its channel is "mixed", not that of the
  // lost window.
  const Json gap = to_json(r->segments[1]);
  EXPECT_EQ(
      json::dump(gap),
      R"({"sessionId":")" + id +
          R"(","startMs":0,"endMs":1000,"channel":"mixed","text":"","kind":"gap","reason":"sttFailed"})");
  // A lost window is announced as "stalled" even when the session goes on and recognises the next
  // one.
  EXPECT_EQ(h.settled_states(id), (std::vector<std::string>{"running", "stalled", "stopped"}));
  const auto rows = h.rows(id);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].kind, store::SegmentKind::Gap);
  EXPECT_EQ(rows[1].reason, store::GapReason::SttFailed);
  EXPECT_FALSE(h.meetings()[0].complete);
}

TEST(StopSession, AStalledDrainKeepsWhatWasShownAndAbandonsTheRest) {
  Harness h;
  h.timings().drain_tick = std::chrono::milliseconds(20);
  // The limit is ten ticks of 20 ms, short enough for the test and long enough for several ticks
  // to pass without progress.
  h.timings().drain_stall_limit = std::chrono::milliseconds(200);
  const std::string id = h.start();
  h.pipeline.push(0, 1000);
  ASSERT_TRUE(h.events.wait_for(kTranscriptSegmentEvent, 1));
  h.engine->block();
  h.pipeline.push(4000, 6000);
  h.pipeline.push(7000, 9000);
  // Calls are counted from the start of the session: the first belongs to the window already
  // shown, the second to the one now held.
  ASSERT_TRUE(h.engine->wait_for_calls(2));
  auto r = stop_session(h.env(), id);
  // Released after the stop has returned, so it was the stall limit that ended the drain. It also
  // comes before the assertion, so a failed stop does not leave the engine blocked while the
  // harness is torn down.
  h.engine->release();
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->complete);
  ASSERT_EQ(r->segments.size(), 2u);
  EXPECT_EQ(r->segments[0].text, "window 1");
  EXPECT_EQ(r->segments[1].reason, GapReason::SttStalled);
  // One gap covers both abandoned windows, from the start of the first at 4000 to the end of the
  // last at 9000, including the quiet second between them.
  EXPECT_EQ(r->segments[1].start_ms, 4000u);
  EXPECT_EQ(r->segments[1].end_ms, 9000u);
  EXPECT_EQ(h.states(id), (std::vector<std::string>{"running", "finishing", "stalled", "stopped"}));
  // The row shown before the stall was flushed, not dropped with the forwarder.
  const auto rows = h.rows(id);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, "window 1");
  EXPECT_EQ(rows[1].reason, store::GapReason::SttStalled);
}

// Stops a session while the engine holds its one window: the stop drains
// until the engine is released.
std::future<Result<StopSessionResult>> stop_while_recognising(Harness& h, const std::string& id) {
  h.engine->block();
  h.pipeline.push(0, 1000);
  // The ASSERT macros return without a value and cannot be used in a function that returns a
  // future, hence EXPECT.
  EXPECT_TRUE(h.engine->wait_for_calls(1));
  // The id is copied because the thread runs on after this function returns. The harness is used
  // by reference and must outlive the future, whose destructor waits for the stop, so callers
  // release the engine first.
  auto stopping = std::async(std::launch::async, [&h, id] { return stop_session(h.env(), id); });
  EXPECT_TRUE(h.events.wait_for(kSessionStateEvent, 2));  // running, finishing
  return stopping;
}

TEST(StopSession, AnObjectionWhileFinishingWinsOverTheStop) {
  Harness h;
  const std::string id = h.start();
  auto stopping = stop_while_recognising(h, id);
  EXPECT_EQ(stop_session(h.env(), id).error(),
            "session `" + id + "` is finishing — wait for it to end, or object to it");
  // The engine is still blocked here, so the objection has to purge the transcript without waiting
  // for recognition to end.
  auto objection = object_session(h.env(), id);
  ASSERT_TRUE(objection) << objection.error();
  EXPECT_EQ(objection->transcript, PurgeVerdict::Destroyed);
  h.engine->release();
  EXPECT_EQ(
      stopping.get().error(),
      "session `" + id + "` was objected to while it was finishing — the transcript was discarded");
  // Stop and objection both end this session, yet "stopped" is sent once.
  EXPECT_EQ(h.states(id), (std::vector<std::string>{"running", "finishing", "stopped"}));
  EXPECT_TRUE(h.meetings().empty());
}

// What ends the program waits for a stop from its admission until its
// meeting is closed, also once the stop has taken its session out of the
// slot and writes to storage that takes its time.
TEST(StopSession, AStopIsUnderWayFromItsAdmissionUntilItsMeetingIsClosed) {
  using namespace std::chrono_literals;
  // Declared before the harness, so it is in place when the database is opened and is removed
  // after the database has gone.
  rara::testing::SlowStorage slow;
  Harness h;
  const std::string id = h.start();
  auto stopping = stop_while_recognising(h, id);
  // The engine still holds the window, so the short deadline passes with the stop under way and
  // the wait reports false.
  EXPECT_FALSE(h.slot.stops.wait_until(std::chrono::steady_clock::now() + 20ms));

  // Slowed down just now, so that the start stays quick while the closing writes stretch the time
  // between the emptied slot and the closed meeting.
  slow.set_write_delay(200ms);
  h.engine->release();
  ASSERT_TRUE(rara::testing::eventually([&] {
    auto guard = h.slot.mutex.lock();
    return h.slot.active == nullptr;
  }));
  // The database is read before the future is collected. Getting the answer first would itself
  // wait for the stop and hide a wait that returned too early.
  ASSERT_TRUE(h.slot.stops.wait_until(std::chrono::steady_clock::now() + 60s));
  // Read past the store's lock: the close had ended when the wait did.
  const auto closed = rara::testing::committed_meeting(h.dir / "transcripts.db", id);
  ASSERT_TRUE(closed.has_value());
  EXPECT_TRUE(closed->ended_at.has_value());
  EXPECT_TRUE(closed->complete);
  EXPECT_EQ(closed->segments, 1u);
  auto r = stopping.get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->complete);
}

}  // namespace
}  // namespace rara::session::testing
