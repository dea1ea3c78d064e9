/*
 * Checks integer and float sample conversion at the ends of each range, then the reduction of
 * interleaved frames to one channel. The downmix cases run from one table and compare the length
 * before the samples.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "capture/convert.hpp"

namespace dsp = rara::capture::dsp;

TEST(SampleConversion, IntegerFormatsUseTheirDivisors) {
  EXPECT_FLOAT_EQ(dsp::to_f32(std::int8_t{-128}), -128.0f / 127.0f);
  EXPECT_FLOAT_EQ(dsp::to_f32(std::int8_t{127}), 1.0f);
  EXPECT_FLOAT_EQ(dsp::to_f32(std::int16_t{-32768}), -32768.0f / 32767.0f);
  EXPECT_FLOAT_EQ(dsp::to_f32(std::int16_t{32767}), 1.0f);
  // INT32_MAX needs 31 bits and a float holds 24, so it rounds up to 2^31. The check on the next
  // line therefore allows a hair above 1.
  EXPECT_EQ(dsp::to_f32(std::int32_t{INT32_MIN}), -1.0f);
  EXPECT_LT(dsp::to_f32(std::int32_t{INT32_MAX}), 1.0f + 1e-6f);
  EXPECT_EQ(dsp::to_f32(0.25f), 0.25f);
  const std::vector<std::int16_t> in{0, 16384, -16384};
  EXPECT_EQ(dsp::convert_to_f32<std::int16_t>(in),
            (std::vector<float>{0.0f, 16384.0f / 32767.0f, -16384.0f / 32767.0f}));
}

TEST(Downmix, FramesBecomeHalfTheSumOfTheFirstTwoChannels) {
  struct Case {
    const char* name;
    std::vector<float> in;
    std::uint16_t channels;
    std::vector<float> out;
  };
  // A channel missing from the last frame counts as zero and the sum is still halved: 0.8 alone
  // gives 0.4.
  const std::vector<Case> cases{
      {"mono passes", {0.1f, -0.2f, 0.3f}, 1, {0.1f, -0.2f, 0.3f}},
      {"zero channels pass", {0.1f, 0.2f}, 0, {0.1f, 0.2f}},
      {"stereo", {1.0f, 0.0f, 0.5f, 0.5f, -1.0f, 1.0f}, 2, {0.5f, 0.5f, 0.0f}},
      {"six channels use the first two",
       {0.2f, 0.4f, 9.0f, 9.0f, 9.0f, 9.0f, 1.0f, 1.0f, 9.0f, 9.0f, 9.0f, 9.0f},
       6,
       {0.3f, 1.0f}},
      {"short last frame", {1.0f, 1.0f, 0.5f, 0.25f, 0.8f}, 2, {1.0f, 0.375f, 0.4f}},
      {"three channels, two-sample tail", {0.2f, 0.2f, 5.0f, 0.6f, 0.2f}, 3, {0.2f, 0.4f}},
      {"empty", {}, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = dsp::downmix(c.in, c.channels);
    // Stops here on a length mismatch, because the loop below indexes both vectors.
    ASSERT_EQ(got.size(), c.out.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.out[i]) << i;
  }
}
