/*
 * Checks how speech segments are attributed and handed on. A segment's time range is weighed
 * against 600 ms records of microphone and system energy, and the side with more energy by overlap
 * decides the remote flag on the SpeechWindow that send_segments puts into the channel. Segments
 * that are too short, or that find the receiver closed, are dropped with a debug line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <vector>

#include "capture/numeric.hpp"
#include "capture/segments.hpp"
#include "core/log.hpp"

using namespace rara::capture;
using rara::log::CaptureSink;
using rara::log::Level;

namespace {

// Lays the pairs end to end from time zero: pair k covers k * 600 to k * 600 + 600 ms, so the
// third spans 1200 to 1800.
std::deque<WindowEnergy> windows(std::vector<std::pair<float, float>> mic_sys) {
  std::deque<WindowEnergy> out;
  std::uint64_t k = 0;
  for (auto [mic, sys] : mic_sys) {
    out.push_back(WindowEnergy{k * 600, k * 600 + 600, mic, sys});
    ++k;
  }
  return out;
}

VadSegment segment(double start, double end, std::size_t samples) {
  return VadSegment{std::vector<float>(samples, 0.1f), start, end};
}

}  // namespace

TEST(Attribution, WeighsWindowsByOverlap) {
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> energies;  // per window: mic, system
    std::uint64_t start, end;
    bool remote;
  };
  // Remote needs strictly more system energy: equal sums, or no overlap at all, count as the
  // microphone.
  const std::vector<Case> cases{
      {"microphone silent", {{0, 1}, {0, 2}}, 0, 1200, true},
      {"microphone only", {{1, 0}, {1, 0}}, 0, 1200, false},
      {"equal sums", {{1, 1}}, 0, 600, false},
      {"no overlapping record", {{0, 5}}, 1200, 1800, false},
      // 600–1200 counts window 1 alone: its boundaries with 0 and 2 weigh nothing.
      {"boundaries count nothing", {{0, 9}, {1, 0}, {0, 9}}, 600, 1200, false},
      // 100 ms of window 0 (mic 6 → 1) against all of window 1 (system 1.5).
      {"partial share", {{6, 0}, {0, 1.5f}}, 500, 1200, true},
      {"partial share, other way", {{6, 0}, {0, 0.9f}}, 500, 1200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(system_dominates(windows(c.energies), c.start, c.end), c.remote);
  }
}

// Casting a NaN or an out-of-range double to an integer is undefined in C++, so the conversion has
// to clamp; 2^64 is the first double too large for the type.
TEST(Attribution, TimesConvertWithSaturation) {
  EXPECT_EQ(f64_to_u64(-5.0), 0u);
  EXPECT_EQ(f64_to_u64(std::nan("")), 0u);
  EXPECT_EQ(f64_to_u64(1e30), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(f64_to_u64(18446744073709551616.0), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(f64_to_u64(1234.9), 1234u);
  EXPECT_EQ(sat_sub(3, 5), 0u);
}

TEST(SendSegments, DropsShortOnesAndSendsTheRestInOrder) {
  CaptureSink sink(Level::Debug);
  auto [tx, rx] = rara::core::channel<SpeechWindow>();
  std::vector<VadSegment> list;
  list.push_back(segment(0, 49.9, 799));
  list.push_back(segment(100, 150, 800));
  // Takes 500 ms of window 1 and 100 ms of window 2, both system only, hence remote; the segment
  // before it lies in window 0, microphone only.
  list.push_back(segment(700, 1300, 9600));
  send_segments(windows({{1, 0}, {0, 1}, {0, 1}}), tx, std::move(list));
  EXPECT_TRUE(sink.contains(Level::Debug, "dropping short VAD segment (799 samples < 800)"));
  auto first = rx.try_recv();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->samples.size(), 800u);
  EXPECT_EQ(first->start_ms, 100u);
  EXPECT_EQ(first->end_ms, 150u);
  EXPECT_FALSE(first->remote);
  auto second = rx.try_recv();
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->remote);
  EXPECT_FALSE(rx.try_recv().has_value());
}

TEST(SendSegments, ClosedReceiverDropsEachSegmentWithALine) {
  CaptureSink sink(Level::Debug);
  auto [tx, rx] = rara::core::channel<SpeechWindow>();
  rx.close();
  std::vector<VadSegment> list;
  // 8000 samples clear the minimum of 800, so only the closed receiver can drop them, and one
  // failed send must not end the loop.
  for (int i = 0; i < 3; ++i) list.push_back(segment(i * 1000, i * 1000 + 500, 8000));
  send_segments({}, tx, std::move(list));
  EXPECT_EQ(sink.messages(Level::Debug, "zuna_rara_lib::capture::pipeline"),
            std::vector<std::string>(3, "segment receiver closed; dropping segment"));
}
