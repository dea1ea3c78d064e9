// A saved meeting's purge from outside the session (the page, another
// caller) while the session still writes it: refused with nothing deleted,
// because the session's later writes would bring the meeting back.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "core/log.hpp"
#include "session/harness.hpp"
#include "session/orphans.hpp"
#include "session/stop.hpp"
#include "store/commands.hpp"
#include "support/eventually.hpp"

namespace rara::session::testing {
namespace {

using Answer = Result<Json, std::string>;

Answer purge(Harness& h, const std::string& id) {
  return store::commands::purge_meeting(store::StoreSlot{h.store}, Json{{"meetingId", id}});
}

std::string refusal(const std::string& id) {
  return "meeting `" + id +
         "` is still being recorded \u2014 it can be deleted once its session has ended; object "
         "to the session to destroy its transcript now";
}

TEST(PurgeOfARunningMeeting, IsRefusedWhileLiveAndFinishingAndWorksOnceItEnded) {
  Harness h;
  h.timings().drain_tick = std::chrono::milliseconds(30);
  const std::string id = h.start();
  h.engine->block();
  h.pipeline.push(0, 1000);
  ASSERT_TRUE(h.engine->wait_for_calls(1));

  // Live.
  log::CaptureSink logs(log::Level::Warn);
  EXPECT_EQ(purge(h, id), Answer(fail(refusal(id))));
  EXPECT_TRUE(logs.contains(
      log::Level::Warn, "store: meeting " + id + " was not deleted: its session is still running"));
  ASSERT_EQ(h.meetings().size(), 1u);

  // Finishing: the stop waits for the recogniser.
  auto stopping = std::async(std::launch::async, [&] { return stop_session(h.env(), id); });
  ASSERT_TRUE(h.events.wait_for(kDrainProgressEvent, 1));
  EXPECT_EQ(purge(h, id), Answer(fail(refusal(id))));
  h.engine->release();
  auto stopped = stopping.get();
  ASSERT_TRUE(stopped) << stopped.error();

  // Ended and closed: the meeting is the user's to delete, and stays gone.
  ASSERT_EQ(h.meetings().size(), 1u);
  EXPECT_TRUE(h.meetings()[0].ended_at);
  auto purged = purge(h, id);
  ASSERT_TRUE(purged) << purged.error();
  EXPECT_EQ(*purged,
            (Json{{"existed", true}, {"bytesDestroyed", true}, {"residueReason", nullptr}}));
  EXPECT_TRUE(h.meetings().empty());
}

// The session's store handle can outlive the end: a store job winding down
// on another thread still holds it. The end itself hands the meeting over,
// and a write through such a handle afterwards brings nothing back.
TEST(PurgeOfAnEndedMeeting, WorksAtOnceWhileALateJobStillHoldsTheSessionsHandle) {
  using End = std::function<void(Harness&, const std::string&)>;
  const std::vector<std::pair<std::string, End>> endings{
      {"stop", [](Harness& h, const std::string& id) { ASSERT_TRUE(stop_session(h.env(), id)); }},
      {"window closed",
       [](Harness& h, const std::string&) { end_session_on_window_close(h.env(), true); }},
  };
  for (const auto& [name, end] : endings) {
    SCOPED_TRACE(name);
    Harness h;
    const std::string id = h.start();
    h.pipeline.push(0, 1000);
    ASSERT_TRUE(h.events.wait_for(kTranscriptSegmentEvent, 1));
    std::shared_ptr<store::SessionPersistence> late;
    {
      auto guard = h.slot.mutex.lock();
      late = h.slot.active->persistence;
    }
    ASSERT_NE(late, nullptr);

    end(h, id);
    ASSERT_EQ(h.meetings().size(), 1u);
    auto purged = purge(h, id);
    ASSERT_TRUE(purged) << purged.error();
    EXPECT_EQ(purged->at("existed"), true);

    const store::SegmentRow row{
        "late", 0, 500, SegmentKind::Speech, store::SegmentChannel::Self_, std::nullopt};
    auto appended = store::append_segments({row}, *late);
    ASSERT_TRUE(appended) << appended.error().display();
    EXPECT_EQ(appended->status, store::JobStatus::Skipped);
    store::MeetingRecord closing{std::nullopt, id, "late", std::nullopt, 1};
    auto closed = store::store_meeting_at_stop_job(closing, *late);
    ASSERT_TRUE(closed) << closed.error().display();
    EXPECT_EQ(closed->status, store::JobStatus::Skipped);
    EXPECT_TRUE(store::store_meeting_at_teardown_job(closing, *late));
    EXPECT_TRUE(h.meetings().empty());
  }
}

TEST(PurgeOfARunningMeeting, OtherMeetingsCanBeDeletedMeanwhile) {
  Harness h;
  const std::string first = h.start();
  ASSERT_TRUE(stop_session(h.env(), first));
  const std::string second = h.start();
  ASSERT_NE(first, second);
  auto purged = purge(h, first);
  ASSERT_TRUE(purged) << purged.error();
  EXPECT_EQ(purged->at("existed"), true);
  ASSERT_EQ(h.meetings().size(), 1u);
  EXPECT_EQ(h.meetings()[0].id, second);
  ASSERT_TRUE(stop_session(h.env(), second));
}

}  // namespace
}  // namespace rara::session::testing
