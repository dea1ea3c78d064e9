/*
 * Checks the bookkeeping of audio windows waiting for transcription. The first tests call the pure
 * functions for speed, lost ranges, remaining time and progress with fixed numbers. The later ones
 * drive `SttBacklog` in the order its users do: push a window, take it with `next_window`, then
 * report it finished or failed, with closing the input or abandoning the backlog in between. A
 * window that was taken stays pending until it is reported.
 */
#include "stt/backlog.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace rara::stt;
using rara::capture::SpeechWindow;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Durations come from `start` and `end`, not from the sample count, so most tests leave the
// samples empty.
SpeechWindow window(std::uint64_t start, std::uint64_t end, std::size_t samples = 0) {
  return SpeechWindow{std::vector<float>(samples), start, end, false};
}

// The expected values follow 1 - 0.8^(ms / 7000): 7000 ms gives 0.2 and 14000 ms gives 1 - 0.64 =
// 0.36. From 28000 ms on the weight stays at 1 - 0.8^4 = 0.5904, so one very long window cannot
// replace the earlier speed entirely.
TEST(BacklogArithmetic, SmoothingWeightGrowsWithAudioAndStopsAt28s) {
  const std::pair<std::uint64_t, double> cases[] = {
      {1000, 0.0314},  {3500, 0.1056},  {7000, 0.2000}, {14000, 0.3600},
      {28000, 0.5904}, {60000, 0.5904}, {0, 0.0},
  };
  for (auto [ms, alpha] : cases) EXPECT_NEAR(smoothing_weight(ms), alpha, 5e-5) << ms;
}

TEST(BacklogArithmetic, SpeedUpdate) {
  // First sample sets the speed; later ones blend by the window's weight.
  EXPECT_EQ(updated_speed(std::nullopt, 0, 2000, 1000.0), 2.0);
  // 7000 ms of audio decoded in 3500 ms is speed 2.0, and a 7000 ms window weighs 0.2, so the
  // result is 1.2.
  EXPECT_NEAR(*updated_speed(1.0, 0, 7000, 3500.0), 0.8 * 1.0 + 0.2 * 2.0, 1e-12);
  // No length, no elapsed time or an infinite one: unchanged.
  EXPECT_EQ(updated_speed(1.5, 5000, 5000, 100.0), 1.5);
  EXPECT_EQ(updated_speed(1.5, 6000, 5000, 100.0), 1.5);
  EXPECT_EQ(updated_speed(std::nullopt, 0, 1000, 0.0), std::nullopt);
  EXPECT_EQ(updated_speed(1.5, 0, 1000, std::numeric_limits<double>::infinity()), 1.5);
}

TEST(BacklogArithmetic, LostRangesMergeWhenTheyTouchOrOverlap) {
  std::vector<MsRange> lost;
  merge_lost(lost, {1000, 2000});
  merge_lost(lost, {2000, 3000});
  EXPECT_EQ(lost, (std::vector<MsRange>{{1000, 3000}}));
  merge_lost(lost, {3500, 4000});
  EXPECT_EQ(lost, (std::vector<MsRange>{{1000, 3000}, {3500, 4000}}));
  // The new range begins after 3000, so the first entry stays as it is and only the last one grows
  // backwards.
  merge_lost(lost, {3200, 3800});  // starts before the last end: widens it
  EXPECT_EQ(lost, (std::vector<MsRange>{{1000, 3000}, {3200, 4000}}));
}

TEST(BacklogArithmetic, EtaRoundsHalfAwayFromZeroAndSaturates) {
  EXPECT_EQ(eta_for(10000, 0.5), 20000u);
  EXPECT_EQ(eta_for(5, 2.0), 3u);  // 2.5
  EXPECT_EQ(eta_for(7, 2.0), 4u);  // 3.5
  EXPECT_EQ(eta_for(0, 2.0), 0u);
  EXPECT_EQ(eta_for(kMax, 1e-300), kMax);
  EXPECT_EQ(eta_for(10000, std::nullopt), std::nullopt);
  EXPECT_EQ(eta_for(10000, 0.0), std::nullopt);
}

TEST(BacklogArithmetic, SaturatingHelpers) {
  EXPECT_EQ(saturating_add(kMax - 1, 5), kMax);
  EXPECT_EQ(saturating_mul(kMax / 2, 3), kMax);
  EXPECT_EQ(saturating_mul(0, kMax), 0u);
  EXPECT_EQ(range_ms(5, 3), 0u);
}

TEST(BacklogProgress, PendingWorkEtaAndConvergence) {
  BacklogState s;
  s.queue.push_back(window(0, 4000));
  s.queue.push_back(window(5000, 4000));  // negative length counts 0
  s.in_flight = MsRange{10000, 16000};
  s.speed = 0.5;
  s.windows_done = 3;
  s.windows_failed = 1;
  s.lost = {{100, 200}};
  // Pending audio is 4000 + 0 + 6000 = 10000 ms, the in-flight window included, and at speed 0.5
  // that takes 20000 ms.
  auto p = progress_of(s);
  EXPECT_EQ(p.pending_windows, 3u);
  EXPECT_EQ(p.pending_audio_ms, 10000u);
  EXPECT_EQ(p.eta_ms, 20000u);
  EXPECT_FALSE(p.converging);
  EXPECT_EQ(p.lost, s.lost);
  EXPECT_EQ(p.windows_done, 3u);
  EXPECT_EQ(p.windows_failed, 1u);

  // At speed 0.5 the backlog grows while audio keeps arriving, but once the input is closed any
  // measured speed will finish it. Without a speed nothing can be promised, even with the input
  // closed.
  s.input_closed = true;
  EXPECT_TRUE(progress_of(s).converging);
  s.input_closed = false;
  s.speed = 1.5;
  EXPECT_TRUE(progress_of(s).converging);

  s.speed.reset();
  s.input_closed = true;
  p = progress_of(s);
  EXPECT_EQ(p.eta_ms, std::nullopt);
  EXPECT_FALSE(p.converging);
  EXPECT_TRUE(p.input_closed);

  s.queue.clear();
  s.in_flight = MsRange{0, kMax};
  s.queue.push_back(window(0, 10));
  EXPECT_EQ(progress_of(s).pending_audio_ms, kMax);
}

TEST(SttBacklog, AbandonAnswersTheSpanOfWhatWasDropped) {
  SttBacklog empty;
  EXPECT_EQ(empty.abandon(), std::nullopt);

  SttBacklog b;
  ASSERT_TRUE(b.push(window(4000, 6000, 32000)));
  ASSERT_TRUE(b.next_window().has_value());  // (4000, 6000) now in flight
  ASSERT_TRUE(b.push(window(7000, 9000)));
  ASSERT_TRUE(b.push(window(9500, 9800)));
  // One span from the start of the in-flight window to the end of the last queued one, including
  // the pauses at 6000 to 7000 and 9000 to 9500.
  EXPECT_EQ(b.abandon(), (MsRange{4000, 9800}));
  b.inspect([](const BacklogState& s) {
    EXPECT_TRUE(s.abandoned);
    EXPECT_TRUE(s.queue.empty());
    EXPECT_FALSE(s.in_flight.has_value());
  });
  // Again: abandoned stays set, nothing left to answer.
  EXPECT_EQ(b.abandon(), std::nullopt);
  // The intake's next window is refused, the worker finds nothing.
  EXPECT_FALSE(b.push(window(10000, 11000)));
  EXPECT_EQ(b.next_window(), std::nullopt);
}

TEST(SttBacklog, FailuresAfterAbandonAreNeitherCountedNorLost) {
  SttBacklog b;
  b.push(window(0, 1000));
  b.push(window(1000, 2000));
  b.next_window();
  b.fail_window(0, 1000);
  b.next_window();
  b.abandon();
  // This window was in flight when the backlog was abandoned, so `abandon` already answered for
  // it. It still raises `windows_done` to 2, but adds no failure and no lost range.
  b.fail_window(1000, 2000);
  const auto p = b.progress();
  EXPECT_EQ(p.windows_done, 2u);
  EXPECT_EQ(p.windows_failed, 1u);
  EXPECT_EQ(p.lost, (std::vector<MsRange>{{0, 1000}}));
}

TEST(SttBacklog, WorkerTakesQueuedWindowsBeforeSeeingTheClosedInput) {
  SttBacklog b;
  b.push(window(0, 1000));
  b.push(window(1000, 2000));
  b.close_input();
  auto first = b.next_window();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->start_ms, 0u);
  EXPECT_EQ(b.progress().pending_windows, 2u);  // one queued + one in flight
  b.finish_window(0, 1000, 500.0);
  auto second = b.next_window();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->start_ms, 1000u);
  b.finish_window(1000, 2000, 500.0);
  EXPECT_EQ(b.next_window(), std::nullopt);
  const auto p = b.progress();
  EXPECT_EQ(p.windows_done, 2u);
  EXPECT_EQ(p.pending_windows, 0u);
  EXPECT_EQ(p.eta_ms, 0u);
  EXPECT_TRUE(p.converging);
}

}  // namespace
