#include "stt/load_fit.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace rara::stt {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(FitDecodeThreads, TakesTheFreeProcessorsWithinTheFloorAndTheChosenCount) {
  struct Case {
    std::size_t chosen, processors;
    std::optional<double> others;
    std::size_t expected;
  };
  const Case cases[] = {
      {8, 8, std::nullopt, 8},                   // no reading yet: the idle machine's choice
      {8, 8, 0.0, 8},          {8, 8, 0.4, 8},   // a little background noise changes nothing
      {8, 8, 4.0, 4},                            // half the machine busy
      {8, 8, 2.6, 5},                            // rounded to the nearest
      {8, 8, 3.5, 5},                            // a half rounds up
      {8, 8, 7.9, 4},                            // a full machine: the floor
      {8, 8, 8.0, 4},          {8, 16, 4.0, 8},  // more free than chosen: never above the choice
      {6, 8, 3.0, 5},          {2, 8, 7.0, 2},   // below the floor already: left alone
  };
  for (const auto& c : cases)
    EXPECT_EQ(fit_decode_threads(c.chosen, c.processors, c.others), c.expected)
        << c.chosen << " chosen, " << c.processors << " processors, "
        << (c.others ? *c.others : -1.0) << " busy";
}

LoadReading reading(std::uint64_t busy, std::uint64_t total, milliseconds own, milliseconds at) {
  return {{busy, total}, own, std::chrono::steady_clock::time_point(at)};
}

TEST(OthersBusy, IsTheMachinesBusyProcessorsLessThisProcesss) {
  const auto start = reading(1000, 10000, milliseconds(0), milliseconds(0));
  struct Case {
    LoadReading after;
    std::optional<double> expected;
  };
  const Case cases[] = {
      // Half of 8 processors busy for a second, 1.5 s of it ours.
      {reading(1400, 10800, milliseconds(1500), seconds(1)), 2.5},
      // All of the busy time ours: nobody else.
      {reading(1400, 10800, milliseconds(4000), seconds(1)), 0.0},
      // More of ours than the machine counted (tick rounding): never below 0.
      {reading(1400, 10800, milliseconds(5000), seconds(1)), 0.0},
      {reading(1800, 10800, milliseconds(0), seconds(1)), 8.0},
      {reading(1000, 10000, milliseconds(0), seconds(1)), std::nullopt},       // no ticks passed
      {reading(1400, 10800, milliseconds(0), milliseconds(0)), std::nullopt},  // no time passed
  };
  for (const auto& c : cases) {
    const auto others = others_busy(start, c.after, 8);
    ASSERT_EQ(others.has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_DOUBLE_EQ(*others, *c.expected);
    }
  }
}

// Polls until `done` holds; the deadline is only a safety net.
template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

TEST(LoadWatch, KeepsTheLastIntervalsFigureAndDropsItWhenAReadingFails) {
  std::atomic<int> taken{0};
  std::atomic<bool> failing{false};
  // Every interval: a second, half of 8 processors busy, half a second ours.
  LoadWatch watch(
      8,
      [&]() -> std::optional<LoadReading> {
        if (failing) return std::nullopt;
        const int k = taken++;
        return reading(400u * k, 800u * k, milliseconds(500 * k), seconds(k));
      },
      milliseconds(1));
  ASSERT_TRUE(eventually([&] { return watch.others_busy().has_value(); }));
  EXPECT_DOUBLE_EQ(*watch.others_busy(), 3.5);
  failing = true;
  EXPECT_TRUE(eventually([&] { return !watch.others_busy().has_value(); }));
}

TEST(LoadWatch, EndsAtOnceWhateverItsPeriod) {
  std::atomic<int> reads{0};
  {
    LoadWatch watch(
        8, [&]() -> std::optional<LoadReading> { return ++reads, std::nullopt; },
        std::chrono::hours(1));
    ASSERT_TRUE(eventually([&] { return reads > 0; }));
  }  // a destructor that waited for the period would hold the test for an hour
  EXPECT_EQ(reads, 1);
}

TEST(LoadWatch, ReadsThisMachine) {
  ASSERT_TRUE(read_load().has_value());
  LoadWatch watch(std::thread::hardware_concurrency(), read_load, milliseconds(20));
  ASSERT_TRUE(eventually([&] { return watch.others_busy().has_value(); }));
  EXPECT_GE(*watch.others_busy(), 0.0);
  EXPECT_LE(*watch.others_busy(), std::thread::hardware_concurrency());
}

}  // namespace
}  // namespace rara::stt
