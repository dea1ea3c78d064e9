// The check-in task's schedule, on a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "checkin/checkin.hpp"
#include "checkin_fixture.hpp"
#include "core/log.hpp"
#include "support/http_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rara::checkin::CheckinSettings;
using rara::checkin::ReleaseChannel;
using rara::core::SteadyTime;
using rara::testing::HttpReply;
using rara::testing::HttpServer;
using rara::testing::kManifest;
using rara::testing::LoggedRequest;

// A manual clock that also notes every deadline a sleeper waits for.
class RecordingClock : public rara::core::ManualClock {
 public:
  // Notes the deadline before handing over to the base class, so a test that has seen n deadlines
  // knows the task has finished what came before its nth wait. The own lock is released before the
  // wait starts; held any longer, it would block wait_for_deadlines for the whole sleep.
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                  SteadyTime deadline, std::stop_token stop,
                  const std::function<bool()>& ready) override {
    {
      std::lock_guard guard(mutex_);
      deadlines_.push_back(deadline);
    }
    changed_.notify_all();
    return ManualClock::wait_until(lock, cv, deadline, stop, ready);
  }

  // Waits (real time, bounded) until n deadlines were asked for.
  std::vector<SteadyTime> wait_for_deadlines(std::size_t n) {
    // Returns a copy made under the lock. After 30 seconds of real time it returns whatever was
    // recorded, so callers check the size before they index.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 30s, [&] { return deadlines_.size() >= n; });
    return deadlines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_, in the order the waits were entered; entries are never removed.
  std::vector<SteadyTime> deadlines_;
};

// The settings keep only a pointer to the clock, so the clock must outlive the task that uses
// them.
CheckinSettings loop_settings(const HttpServer& server, const fs::path& dir,
                              rara::core::Clock& clock) {
  CheckinSettings s = rara::testing::loopback_settings(server.base_url(), dir);
  s.clock = &clock;
  return s;
}

TEST(CheckinLoop, FirstAfterThirtySecondsThenSixHoursAfterEachCheckInEnds) {
  RecordingClock clock;
  std::mutex mutex;
  std::vector<SteadyTime> request_times;
  // Declared after the clock, the mutex and the vector because its handler holds references to all
  // three; it is destroyed before them.
  HttpServer server;
  // Each answer takes five seconds of the manual clock.
  server.route(kManifest, HttpServer::Handler([&](const LoggedRequest&) {
                 {
                   // Notes the arrival time before the clock moves, and the inner block frees the
                   // lock before the advance. The 503 reply also shows that a refused check-in
                   // does not alter the period.
                   std::lock_guard lock(mutex);
                   request_times.push_back(clock.monotonic());
                 }
                 clock.advance(5s);
                 return HttpReply::with_body("", 503);
               }));
  rara::testing::CheckinDir dir;
  const SteadyTime start = clock.monotonic();

  auto task = rara::checkin::spawn_checkin_task(loop_settings(server, dir.path(), clock));

  auto deadlines = clock.wait_for_deadlines(1);
  ASSERT_EQ(deadlines.size(), 1u);
  EXPECT_EQ(deadlines[0], start + 30s);
  // At this point the task has reached its first wait, so an empty list proves that nothing is
  // sent at start-up.
  EXPECT_TRUE(server.requests().empty());

  clock.advance(30s);
  ASSERT_TRUE(server.wait_for_requests(1));
  // Waiting for the second deadline before moving the clock again matters: the deadline is
  // computed from the current time, and an early advance would shift it.
  deadlines = clock.wait_for_deadlines(2);
  ASSERT_EQ(deadlines.size(), 2u);
  // The request arrives at 30 s and its answer ends at 35 s, so the next one is due at 35 + 21600
  // = 21635 s. Counting from the start of the check-in would give 21630 s.
  EXPECT_EQ(deadlines[1], start + 35s + 21600s) << "the period runs from the end of the check-in";

  clock.advance(21600s);
  ASSERT_TRUE(server.wait_for_requests(2));
  deadlines = clock.wait_for_deadlines(3);
  ASSERT_EQ(deadlines.size(), 3u);
  // The second check-in runs from 21635 s to 21640 s, which puts the third at 43240 s.
  EXPECT_EQ(deadlines[2], start + 35s + 21600s + 5s + 21600s);

  task.request_stop();
  EXPECT_TRUE(task.join().is_cancelled());
  std::lock_guard lock(mutex);
  EXPECT_EQ(request_times, (std::vector<SteadyTime>{start + 30s, start + 35s + 21600s}));
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(CheckinLoop, FailedCheckInsKeepTheSchedule) {
  RecordingClock clock;
  rara::testing::CheckinDir dir;
  HttpServer server;
  auto settings = loop_settings(server, dir.path(), clock);
  // The check-in ends before any request is made and uses no manual time, so the next deadline is
  // 30 + 21600 s, without the five seconds of the test above.
  settings.app_dir = []() -> rara::Result<fs::path> { return rara::fail("no home"); };
  // Set up before the task is spawned, so that messages from the task's thread are captured from
  // the start.
  rara::log::CaptureSink sink(rara::log::Level::Debug);
  const SteadyTime start = clock.monotonic();

  auto task = rara::checkin::spawn_checkin_task(settings);
  clock.wait_for_deadlines(1);
  clock.advance(30s);
  auto deadlines = clock.wait_for_deadlines(2);
  ASSERT_EQ(deadlines.size(), 2u);
  EXPECT_EQ(deadlines[1], start + 30s + 21600s);
  clock.advance(21600s);
  // The third deadline shows that the second check-in is over, so both messages have been logged
  // before the stop.
  clock.wait_for_deadlines(3);

  task.request_stop();
  EXPECT_TRUE(task.join().is_cancelled());
  EXPECT_EQ(sink.messages(rara::log::Level::Debug, rara::checkin::kLogTarget),
            std::vector<std::string>(2, "checkin: no app config dir, skipping"));
}

TEST(CheckinLoop, StopDuringEitherWaitEndsTheTaskWithoutACheckIn) {
  // The first round stops the task in the 30-second wait, the second in the six-hour wait that
  // follows one check-in.
  for (bool after_first : {false, true}) {
    RecordingClock clock;
    HttpServer server;
    server.route(kManifest, HttpReply::with_body(""));
    rara::testing::CheckinDir dir;

    auto task = rara::checkin::spawn_checkin_task(loop_settings(server, dir.path(), clock));
    clock.wait_for_deadlines(1);
    if (after_first) {
      clock.advance(30s);
      ASSERT_TRUE(server.wait_for_requests(1));
      // Without this the stop could arrive while the first check-in is still running, and the long
      // wait would go untested.
      clock.wait_for_deadlines(2);
    }
    task.request_stop();
    auto outcome = task.join();  // no clock advance: the stop alone ends the wait

    EXPECT_TRUE(outcome.is_cancelled()) << after_first;
    EXPECT_EQ(server.requests().size(), after_first ? 1u : 0u);
  }
}

TEST(CheckinLoop, RegisterStartsNothingOutsideAReleaseBuild) {
  RecordingClock clock;
  HttpServer server;
  rara::testing::CheckinDir dir;
  auto settings = loop_settings(server, dir.path(), clock);
  settings.release_test = [] { return ReleaseChannel::NotRelease; };
  rara::log::CaptureSink sink(rara::log::Level::Debug);

  EXPECT_FALSE(rara::checkin::register_checkin(settings));
  EXPECT_EQ(sink.messages(rara::log::Level::Debug, rara::checkin::kLogTarget),
            std::vector<std::string>{"checkin: not a release build, no register check-in"});
  // No sleeper on the clock and no identifier file: neither the task's first wait nor any part of
  // a check-in has happened.
  EXPECT_EQ(clock.waiters(), 0u);
  EXPECT_FALSE(fs::exists(dir.path() / "install-id"));
}

TEST(CheckinLoop, RegisterStartsTheTaskInAReleaseBuild) {
  RecordingClock clock;
  HttpServer server;
  server.route(kManifest, HttpReply::with_body(""));
  rara::testing::CheckinDir dir;

  auto task = rara::checkin::register_checkin(loop_settings(server, dir.path(), clock));
  // The result can be empty, as the test above shows, so it is checked before it is dereferenced.
  ASSERT_TRUE(task);
  clock.wait_for_deadlines(1);
  clock.advance(30s);
  EXPECT_TRUE(server.wait_for_requests(1));
  task->request_stop();
  EXPECT_TRUE(task->join().is_cancelled());
}

}  // namespace
