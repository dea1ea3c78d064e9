/*
 * Checks how decoder segments, whose times count in steps of 10 ms from the start of a window,
 * become transcribed segments in absolute milliseconds. The window's end is worked out from its
 * sample count and then limits the mapped times, while texts are trimmed and cleaned and dropped
 * when nothing remains. Without usable timestamps the texts are joined into one segment that spans
 * the window.
 */
#include "stt/segment_mapping.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace rara::stt;

TEST(SegmentMapping, WindowEndComesFromTheSampleCount) {
  EXPECT_EQ(window_end_ms(5000, 16000), 6000u);
  // Sixteen samples make a millisecond and a partial one is dropped, so 15 samples add 0 ms and 17
  // add 1.
  EXPECT_EQ(window_end_ms(5000, 15), 5000u);
  EXPECT_EQ(window_end_ms(5000, 17), 5001u);
  // Adding 1000 ms would wrap around here, so the end must stop at the largest value.
  EXPECT_EQ(window_end_ms(std::numeric_limits<std::uint64_t>::max() - 1, 16000),
            std::numeric_limits<std::uint64_t>::max());
}

TEST(SegmentMapping, TimestampedSegmentsAreClampedIntoTheWindow) {
  // A 16000-sample window starting at 5000 ms ends at 6000 ms.
  const std::vector<WhisperSegment> segments = {
      {" first words here ", -3, 250},  // start 5000, end 7500 clamped to 6000
      {"later words", 80, 20},          // start 5800, end before start: 5800
      {"  ", 10, 20},                   // empty after trimming: dropped
      {"thanks for watching", 20, 30},  // cleaned away: dropped
      {"way past the end", 900, 950},   // start clamped to 6000
  };
  const auto out = map_segments(segments, 5000, window_end_ms(5000, 16000), true);
  const std::vector<TranscribedSegment> expected = {
      {"first words here", 5000, 6000, true},
      {"later words", 5800, 5800, true},
      {"way past the end", 6000, 6000, true},
  };
  EXPECT_EQ(out, expected);
}

TEST(SegmentMapping, WithoutTimestampsTextsJoinIntoOneSegmentOverTheWindow) {
  const std::vector<WhisperSegment> segments = {
      {" one two", 0, 0}, {" ", 0, 0}, {"three four ", 0, 0}};
  EXPECT_EQ(map_segments(segments, 1000, 3000, false),
            (std::vector<TranscribedSegment>{{"one two three four", 1000, 3000, false}}));
  // t1 > t0 but t1 not positive still counts as "no timestamps".
  EXPECT_EQ(map_segments({{"a b c", -5, 0}}, 1000, 3000, false),
            (std::vector<TranscribedSegment>{{"a b c", 1000, 3000, false}}));
  EXPECT_TRUE(map_segments({{"ah ah ah", 0, 0}}, 0, 1000, false).empty());
  EXPECT_TRUE(map_segments({}, 0, 1000, false).empty());
}

TEST(SegmentMapping, HugeDecoderTimesSaturate) {
  const auto max = std::numeric_limits<std::int64_t>::max();
  // Turning these times into milliseconds would overflow; both ends must still land on the
  // window's end, 200.
  const auto out = map_segments({{"still here", max - 1, max}}, 100, 200, false);
  EXPECT_EQ(out, (std::vector<TranscribedSegment>{{"still here", 200, 200, false}}));
}

}  // namespace
