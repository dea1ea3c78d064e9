// A saved meeting's purge from outside the session (the page, another
// caller) while the session still writes it: refused with nothing deleted,
// because the session's later writes would bring the meeting back.
#include <gtest/gtest.h>

#include <future>

#include "core/log.hpp"
#include "session/harness.hpp"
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
