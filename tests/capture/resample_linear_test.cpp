/*
 * Pins down resample_linear, which converts a block of samples from one rate to another. Lowering
 * the rate averages the neighbours around each output position, while raising it interpolates
 * between two samples without smoothing them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "capture/resample_linear.hpp"

using rara::capture::dsp::resample_linear;

TEST(ResampleLinear, EdgeCases) {
  const std::vector<float> s{0.1f, 0.2f, 0.3f, 0.4f};
  EXPECT_TRUE(resample_linear({}, 48000, 16000).empty());
  EXPECT_EQ(resample_linear(s, 44100, 44100), s);
  // A zero rate has no ratio: nothing comes out instead of a huge or endless buffer.
  EXPECT_TRUE(resample_linear(s, 0, 48000).empty());
  EXPECT_TRUE(resample_linear(s, 48000, 0).empty());
}

TEST(ResampleLinear, DownsamplingSmoothsWithAFiveSampleMean) {
  const float a = 0.3f, b = -0.6f, c = 0.9f;
  const auto out = resample_linear(std::vector<float>{a, b, c}, 48000, 16000);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0], (a + b + c) / 3.0f);

  std::vector<float> ramp(28800);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 97) / 97.0f;
  const auto down = resample_linear(ramp, 48000, 16000);
  ASSERT_EQ(down.size(), 9600u);
  // Output i centres on input 3i and the mean shrinks at the edge: i = 0 averages samples 0 to 2
  // and divides by 3, while i = 9599 centres on 28797 and still has all five, 28795 to 28799.
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{500}, std::size_t{9599}}) {
    const std::size_t k = 3 * i;
    const std::size_t lo = k >= 2 ? k - 2 : 0, hi = std::min(k + 2, ramp.size() - 1);
    float sum = 0.0f;
    for (std::size_t j = lo; j <= hi; ++j) sum += ramp[j];
    EXPECT_FLOAT_EQ(down[i], sum / static_cast<float>(hi - lo + 1)) << i;
  }
}

TEST(ResampleLinear, UpsamplingInterpolatesWithoutSmoothing) {
  EXPECT_EQ(resample_linear(std::vector<float>{0.7f}, 16000, 48000),
            (std::vector<float>{0.7f, 0.7f, 0.7f}));
  // Output i reads input position i / 3, so up[1] lies a third of the way from 0.0 to 0.3.
  const auto up = resample_linear(std::vector<float>{0.0f, 0.3f}, 16000, 48000);
  ASSERT_EQ(up.size(), 6u);
  EXPECT_FLOAT_EQ(up[0], 0.0f);
  EXPECT_FLOAT_EQ(up[1], 0.1f);
  EXPECT_FLOAT_EQ(up[2], 0.2f);
  EXPECT_FLOAT_EQ(up[3], 0.3f);
  EXPECT_FLOAT_EQ(up[5], 0.3f);  // past the last pair: the last sample
  EXPECT_EQ(resample_linear(std::vector<float>(441), 44100, 48000).size(), 480u);
}
