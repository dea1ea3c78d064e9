// Starting sessions: refusals, admission, and what a start leaves behind.
#include <gtest/gtest.h>

#include "session/commands.hpp"
#include "session/harness.hpp"
#include "session/stop.hpp"

namespace rara::session::testing {
namespace {

TEST(StartSession, RunsAndStoresMeetingAndConsent) {
  Harness h;
  auto r = commands::start_session(h.env(), h.start_args());
  ASSERT_TRUE(r) << r.error();
  const std::string id = r->at("sessionId");
  // Searching backwards from position 0 can match at the very start alone, which makes this a
  // prefix test.
  EXPECT_EQ(id.rfind("rara-", 0), 0u);
  // The dumped text is compared instead of single values, so the order of the keys and the
  // explicit null are fixed as well.
  EXPECT_EQ(
      json::dump(*r),
      R"({"sessionId":")" + id +
          R"(","micActive":true,"systemActive":false,"persistenceAvailable":true,"persistenceError":null})");
  EXPECT_EQ(h.states(id), std::vector<std::string>{"running"});
  // The meeting row is there while the session still runs. Its end time and its complete mark stay
  // unset until a stop closes it.
  auto meetings = h.meetings();
  ASSERT_EQ(meetings.size(), 1u);
  EXPECT_EQ(meetings[0].id, id);
  EXPECT_EQ(meetings[0].locale, "de");
  EXPECT_TRUE(meetings[0].has_consent);
  EXPECT_FALSE(meetings[0].complete);
  EXPECT_FALSE(meetings[0].ended_at);
  // No window was pushed, so a start by itself must not call the recogniser.
  EXPECT_EQ(h.engine->call_log().size(), 0u);
}

TEST(StartSession, RefusesBadArgumentsBeforeAnythingRuns) {
  Harness h;
  // Without the args key the command itself complains. With an empty object the argument reader
  // does, and its message arrives behind the same command prefix.
  EXPECT_EQ(commands::start_session(h.env(), Json::object()).error(),
            "invalid args `args` for command `rara_start_session`: command rara_start_session "
            "missing required key args");
  EXPECT_EQ(commands::start_session(h.env(), Json{{"args", Json::object()}}).error(),
            "invalid args `args` for command `rara_start_session`: missing field `systemAudio`");
  EXPECT_TRUE(h.events.events().empty());
}

// The order of the checks matters: consent is judged before the slot. The first call is wrong on
// both counts and hears about consent, while the second has fresh consent and gets as far as the
// running session.
TEST(StartSession, RefusesStaleConsentEvenWhileASessionRuns) {
  Harness h;
  const std::string id = h.start();
  Json args = h.start_args();
  // Both times move together to one second after the epoch, so the announcement is not shown later
  // than it was acknowledged and the age is what gets refused.
  args["args"]["consent"]["acknowledgedAtMs"] = 1000;
  args["args"]["consent"]["announceShownAtMs"] = 1000;
  EXPECT_EQ(commands::start_session(h.env(), args).error(),
            "consent rejected: acknowledgement is stale — show the announcement again");
  EXPECT_EQ(commands::start_session(h.env(), h.start_args()).error(),
            "a capture session is already running — stop it first");
  // One row, that of the running session: neither refused start left a meeting behind.
  EXPECT_EQ(h.meetings().size(), 1u);
}

TEST(StartSession, RefusesWhileThePreviousSessionFinishes) {
  Harness h;
  const std::string id = h.start();
  // The blocked engine keeps one window unfinished, which holds the stop in its drain while the
  // second start is tried.
  h.engine->block();
  h.pipeline.push(0, 1000);
  ASSERT_TRUE(h.engine->wait_for_calls(1));
  std::thread stopper([&] { (void)stop_session(h.env(), id); });
  ASSERT_TRUE(h.events.wait_for(kSessionStateEvent, 2));  // running, finishing
  EXPECT_EQ(commands::start_session(h.env(), h.start_args()).error(),
            "the previous session is still finishing — wait for it to end, or object to it");
  // The release has to come before the join, because the stopping thread waits for the window the
  // engine holds.
  h.engine->release();
  stopper.join();
}

TEST(StartSession, ModelAndCaptureRefusalsLeaveTheSlotEmpty) {
  Harness h;
  EXPECT_EQ(commands::start_session(h.env(), h.start_args("base")).error(),
            "model `base` is not downloaded — download it before starting a session");
  EXPECT_EQ(commands::start_session(h.env(), h.start_args("huge")).error(),
            "unknown model `huge` — not in the ggml catalog");
  // With no default input and system audio not asked for, there is no device left to open.
  h.audio->set_default(capture::DeviceKind::Input, std::nullopt);
  EXPECT_EQ(commands::start_session(h.env(), h.start_args()).error(),
            "no audio stream could be created");
  // These checks cover all three refusals above, and the start below also needs the slot to be
  // free.
  EXPECT_EQ(h.slot.active, nullptr);
  EXPECT_TRUE(h.events.events().empty());
  EXPECT_TRUE(h.meetings().empty());
  // Only the system side opens: the session runs without a microphone.
  auto r = commands::start_session(h.env(), h.start_args("tiny", true));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->at("micActive"), false);
  EXPECT_EQ(r->at("systemActive"), true);
}

TEST(StartSession, WithoutAStoreRunsAndSaysItWillNotBeSaved) {
  Harness h(/*with_store=*/false);
  auto r = commands::start_session(h.env(), h.start_args());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->at("persistenceAvailable"), false);
  EXPECT_EQ(r->at("persistenceError"), "database file could not be opened");
}

TEST(StartSession, AMeetingRowThatCannotBeWrittenIsReportedAsNotSaved) {
  Harness h;
  {
    // The guard lives in its own block so that the store is unlocked before the session starts and
    // tries to write. The trigger makes inserts into the meetings table fail and leaves the
    // database otherwise usable.
    auto g = h.store->lock();
    ASSERT_TRUE(
        g->connection().exec("CREATE TRIGGER no_meetings BEFORE INSERT ON meetings BEGIN SELECT "
                             "RAISE(ABORT, 'disk says no'); END;"));
  }
  auto r = commands::start_session(h.env(), h.start_args());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->at("persistenceAvailable"), false);
  // The database's own message follows this text, so the fixed part is searched for and the rest
  // is left open.
  EXPECT_NE(r->at("persistenceError")
                .get<std::string>()
                .find("the meeting could not be stored — it will NOT be saved: "),
            std::string::npos);
}

}  // namespace
}  // namespace rara::session::testing
