// The transcript forwarder: live records, events and batched rows.
#include <gtest/gtest.h>

#include <thread>

#include "core/task.hpp"
#include "session/forwarder.hpp"
#include "session/harness.hpp"
#include "support/eventually.hpp"

namespace rara::session::testing {
namespace {

using rara::testing::eventually;

// Runs forward_transcript on a task of its own against the harness's store and events, but with a
// manual clock, so the flush tick comes only when a test advances it. No session is started: the
// tests feed the channel themselves. The clock is declared first, so it is built before the
// environment that uses it and destroyed after the task.
struct ForwarderRig {
  explicit ForwarderRig(Harness& h)
      : env(std::make_shared<SessionEnv>(SessionEnv{h.slot, h.env()->store, h.events, *h.audio,
                                                    h.env()->resolve_model, h.env()->load_engine,
                                                    h.env()->stt_threads, h.env()->pipeline,
                                                    h.env()->spawn_thread, clock, h.timings()})),
        objected(std::make_shared<std::atomic<bool>>(false)),
        live(std::make_shared<LiveTranscript>()) {
    // With no session started, nothing else creates the meeting that the rows are stored under.
    store::MeetingRecord m;
    m.id = "rara-1-0";
    m.title = "t";
    EXPECT_TRUE(h.store->lock()->upsert_meeting(m));
    persistence = std::make_shared<store::SessionPersistence>("rara-1-0", h.store, objected);
    auto [tx, rx] = core::channel<stt::TranscribedSegment>();
    sender = std::move(tx);
    task =
        core::spawn("forwarder",
                    [in = ForwarderInputs{env, "rara-1-0", objected, live, std::move(rx),
                                          persistence, std::make_shared<ForwarderControl>()}](
                        std::stop_token stop) mutable { forward_transcript(std::move(in), stop); });
    EXPECT_TRUE(clock.wait_for_waiters(1));  // past the first tick, waiting for input
  }
  // Numbering runs on across calls: after send(7), the next segment is "word 7", from 7000 to 7500
  // ms. The call only queues, so a test must wait for the events or rows before checking them.
  void send(int n, bool remote = false) {
    for (int i = 0; i < n; ++i) {
      sender.send(stt::TranscribedSegment{"word " + std::to_string(next), next * 1000u,
                                          next * 1000u + 500, remote});
      ++next;
    }
  }

  core::ManualClock clock;
  std::shared_ptr<SessionEnv> env;
  SharedFlag objected;
  std::shared_ptr<LiveTranscript> live;
  std::shared_ptr<store::SessionPersistence> persistence;
  core::Sender<stt::TranscribedSegment> sender;
  core::Task<Unit> task;
  std::uint64_t next = 0;
};

TEST(Forwarder, StoresInBatchesOfEightOrOnTheFiveSecondTick) {
  Harness h;
  ForwarderRig rig(h);
  rig.send(7);
  ASSERT_TRUE(h.events.wait_for(kTranscriptSegmentEvent, 7));
  // The forwarder must be waiting on the clock again before the time moves, or the advance could
  // come before the wait it is meant to end.
  ASSERT_TRUE(rig.clock.wait_for_waiters(1));
  EXPECT_TRUE(h.rows("rara-1-0").empty());  // seven rows wait for the tick

  rig.clock.advance(std::chrono::seconds(5));
  EXPECT_TRUE(eventually([&] { return h.rows("rara-1-0").size() == 7; }));

  rig.send(8, /*remote=*/true);  // the eighth row of a batch flushes at once
  EXPECT_TRUE(eventually([&] { return h.rows("rara-1-0").size() == 15; }));

  rig.send(3);
  // Closing the channel ends the task, and the three rows short of a full batch are stored on the
  // way out: 7 + 8 + 3 = 18.
  rig.sender.reset();  // the worker ended: final flush
  EXPECT_TRUE(rig.task.join().is_finished());
  const auto rows = h.rows("rara-1-0");
  ASSERT_EQ(rows.size(), 18u);
  EXPECT_EQ(rows[0].text, "word 0");
  EXPECT_EQ(rows[0].channel, store::SegmentChannel::Self_);
  EXPECT_EQ(rows[7].channel, store::SegmentChannel::Remote);
  EXPECT_EQ(rig.live->segments.size(), 18u);
  EXPECT_EQ(
      json::dump(h.events.events_named(kTranscriptSegmentEvent)[0].payload),
      R"({"sessionId":"rara-1-0","startMs":0,"endMs":500,"channel":"self","text":"word 0","kind":"speech","reason":null})");
}

// Waiting for two events first makes sure that those segments were handled before the flag is set,
// so only the third meets the objection. The sender stays open, so the task has to end without the
// channel closing.
TEST(Forwarder, NothingIsShownOrStoredAfterAnObjection) {
  Harness h;
  ForwarderRig rig(h);
  rig.send(2);
  ASSERT_TRUE(h.events.wait_for(kTranscriptSegmentEvent, 2));
  rig.objected->store(true);
  rig.send(1);
  EXPECT_TRUE(rig.task.join().is_finished());
  EXPECT_EQ(h.events.count(kTranscriptSegmentEvent), 2u);
  EXPECT_EQ(rig.live->segments.size(), 2u);
  EXPECT_TRUE(h.rows("rara-1-0").empty());  // the final batch was skipped
}

// A stop or an objection reads the live transcript while the forwarder may
// still append to it.
TEST(Forwarder, TheLiveTranscriptCanBeReadWhileItGrows) {
  // The reader thread alone touches `seen` and `in_order` until it is joined, so they need no lock
  // of their own. It may stop before it has seen the last segments, which is why the full count is
  // checked separately at the end.
  Harness h;
  ForwarderRig rig(h);
  constexpr std::size_t kSegments = 64;
  std::atomic<bool> done{false};
  std::size_t seen = 0;
  bool in_order = true;
  std::thread reader([&] {
    while (!done.load()) {
      // Appending can move the vector's storage, so the lock is held for the whole pass, and the
      // place reached is kept as an index, not an iterator.
      std::lock_guard lock(rig.live->mutex);
      const auto& segments = rig.live->segments;
      for (; seen < segments.size(); ++seen)
        in_order = in_order && segments[seen].text == "word " + std::to_string(seen);
    }
  });
  rig.send(kSegments);
  const bool shown = h.events.wait_for(kTranscriptSegmentEvent, kSegments);
  done = true;
  reader.join();
  // Checked only after the join: a failed assertion returns at once, and destroying a thread that
  // is still joinable ends the whole test program.
  ASSERT_TRUE(shown);
  EXPECT_TRUE(in_order);
  rig.sender.reset();
  EXPECT_TRUE(rig.task.join().is_finished());
  EXPECT_EQ(rig.live->segments.size(), kSegments);
}

// A gap loses its text, is stored as Mixed even though its record says "self", and gets SttStalled
// when it names no reason. Speech marked "mixed" yields no row.
TEST(Forwarder, RowsFollowTheirRecords) {
  TranscriptSegment gap{"s", "self", "ignored", 5, 9, SegmentKind::Gap, std::nullopt};
  auto row = segment_row_from(gap);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text, "");
  EXPECT_EQ(row->channel, store::SegmentChannel::Mixed);
  EXPECT_EQ(row->gap_reason, GapReason::SttStalled);
  TranscriptSegment mixed{"s", "mixed", "x", 0, 1, SegmentKind::Speech, std::nullopt};
  EXPECT_FALSE(segment_row_from(mixed));
  TranscriptSegment far{"s",         "remote", "x", UINT64_MAX, UINT64_MAX, SegmentKind::Speech,
                        std::nullopt};
  // Row times are signed, so a larger unsigned value is held at the maximum; a plain cast would
  // turn UINT64_MAX into -1.
  EXPECT_EQ(segment_row_from(far)->start_ms, INT64_MAX);
}

}  // namespace
}  // namespace rara::session::testing
