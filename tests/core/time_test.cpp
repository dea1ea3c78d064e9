/*
 * Checks the clocks and the ticker built on them. A ManualClock moves only when the test advances
 * it, so deadlines are tested without real waiting. The sleeper runs on a second thread, and the
 * test waits until it is registered with the clock before advancing, since an earlier advance
 * would only shift the deadline.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/clock.hpp"
#include "core/ticker.hpp"

namespace {

using namespace rara::core;
using namespace std::chrono_literals;

TEST(ManualClock, SleepEndsOnlyWhenAdvancedPastTheDeadline) {
  ManualClock clock(1000);
  SteadyTime start = clock.monotonic();
  std::atomic<bool> woke{false};
  bool reached = false;
  std::thread sleeper([&] {
    reached = clock.sleep_for(10s);
    woke = true;
  });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(9s);
  // A real pause that gives a sleeper woken too early the time to show it.
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(woke);
  clock.advance(1s);
  sleeper.join();
  EXPECT_TRUE(reached);
  EXPECT_EQ(clock.monotonic() - start, 10s);
  // Wall time advances with the monotonic time: 1000 ms at the start plus 10 s gives 11000.
  EXPECT_EQ(clock.wall_ms(), 11000);
  clock.set_wall_ms(5);
  EXPECT_EQ(clock.wall_ms(), 5);
}

TEST(Clock, StopInterruptsASleep) {
  for (Clock* clock : std::initializer_list<Clock*>{&system_clock(), new ManualClock()}) {
    std::stop_source stop;
    bool reached = true;
    std::thread sleeper([&] { reached = clock->sleep_for(1h, stop.get_token()); });
    // Nothing advances the manual clock and the real one would need an hour, so only the stop can
    // end the sleep.
    std::this_thread::sleep_for(2ms);
    stop.request_stop();
    sleeper.join();
    EXPECT_FALSE(reached);
    // The system clock is shared and not owned here; only the ManualClock made for this loop is
    // deleted.
    if (clock != &system_clock()) delete clock;
  }
}

TEST(Clock, SystemClockSleepsAndReadsTime) {
  Clock& clock = system_clock();
  SteadyTime before = clock.monotonic();
  EXPECT_TRUE(clock.sleep_for(2ms));
  EXPECT_GE(clock.monotonic() - before, 2ms);
  // The bound also checks the unit, since a reading in seconds would be about a thousand times too
  // small.
  EXPECT_GT(clock.wall_ms(), 1'600'000'000'000);
}

// Runs one tick on another thread; the test decides when the clock moves.
class TickerTest : public ::testing::Test {
 protected:
  void tick_after_advance(Ticker& ticker, SteadyDuration advance_by) {
    std::thread t([&] { EXPECT_TRUE(ticker.tick()); });
    ASSERT_TRUE(clock.wait_for_waiters(1));
    clock.advance(advance_by);
    t.join();
  }
  ManualClock clock;
};

TEST_F(TickerTest, FirstTickAtOnceThenOnePerPeriod) {
  SteadyTime start = clock.monotonic();
  Ticker ticker(1s, clock);
  EXPECT_TRUE(ticker.tick());  // no advance needed
  EXPECT_EQ(ticker.next_due(), start + 1s);
  tick_after_advance(ticker, 1s);
  EXPECT_EQ(ticker.next_due(), start + 2s);
}

TEST_F(TickerTest, LateTickIsDelayedNotMadeUpInABurst) {
  SteadyTime start = clock.monotonic();
  Ticker ticker(1s, clock);
  ASSERT_TRUE(ticker.tick());
  // The consumer was busy for 3.5 periods.
  clock.advance(3500ms);
  EXPECT_TRUE(ticker.tick());  // the late tick fires at once...
  // Counted from when the late tick fired: 3.5 s plus one period is 4.5 s. The ticks missed at 2 s
  // and 3 s are dropped.
  EXPECT_EQ(ticker.next_due(), start + 4500ms);
  // ...and the next one waits a whole period instead of catching up.
  tick_after_advance(ticker, 1s);
  EXPECT_EQ(ticker.next_due(), start + 5500ms);
}

TEST_F(TickerTest, StopEndsTheWait) {
  Ticker ticker(1s, clock);
  ASSERT_TRUE(ticker.tick());
  std::stop_source stop;
  // Stopped before the call, so the tick returns false although its due time has not come and the
  // clock does not move.
  stop.request_stop();
  EXPECT_FALSE(ticker.tick(stop.get_token()));
}

}  // namespace
