/*
 * Exercises the high-pass filter, the loudness normaliser and the microphone chain that joins
 * them. A scripted meter stands in where a test needs an exact loudness, and the real meter is
 * driven with sines of calculated level. The filter and the normaliser rewrite the caller's
 * buffer, while the chain returns a new vector. All of them keep state between calls, so several
 * tests split their input to see what carries over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "capture/dsp_highpass.hpp"
#include "capture/dsp_loudness.hpp"
#include "capture/dsp_mic.hpp"
#include "core/log.hpp"
#include "speech.hpp"

namespace dsp = rara::capture::dsp;
using rara::log::CaptureSink;
using rara::log::Level;

namespace {

// A meter that answers a scripted loudness, or rejects every block.
class ScriptedMeter final : public dsp::LoudnessMeter {
 public:
  explicit ScriptedMeter(double lufs, bool reject = false) : lufs_(lufs), reject_(reject) {}
  rara::Result<rara::Unit> add_frames(std::span<const float> frames) override {
    ++blocks;
    last_block = frames.size();
    if (reject_) return rara::fail("meter refused");
    return rara::ok();
  }
  double integrated_loudness() override { return lufs_; }
  int blocks = 0;
  std::size_t last_block = 0;

 private:
  double lufs_;
  bool reject_;
};

// The normaliser takes ownership of the meter, so callers observe its effect only through gain()
// and the output samples.
dsp::LoudnessNormalizer scripted(double lufs, bool reject = false) {
  return dsp::LoudnessNormalizer(std::make_unique<ScriptedMeter>(lufs, reject));
}

}  // namespace

TEST(HighPass, ConstantInputDecaysByTheCoefficient) {
  dsp::HighPass hp;
  std::vector<float> x(5, 0.5f);
  hp.process(x);
  // With no earlier input, the first output is the whole step times the coefficient, about 0.4948.
  // The input then stays constant, so each later output is the previous one scaled, about 0.4897
  // next.
  EXPECT_EQ(x[0], 0.9896366f * 0.5f);
  for (std::size_t i = 1; i < x.size(); ++i) EXPECT_NEAR(x[i], x[i - 1] * 0.9896366f, 1e-7f);

  // The state carries over: two halves give what the whole gives.
  const auto signal = rara::capture::testing::sine(50, 48000, 1000);
  std::vector<float> whole = signal, first(signal.begin(), signal.begin() + 333),
                     second(signal.begin() + 333, signal.end());
  dsp::HighPass a, b;
  a.process(whole);
  b.process(first);
  b.process(second);
  first.insert(first.end(), second.begin(), second.end());
  // Compared bit for bit, so the split at 333 must not disturb even the last digit.
  EXPECT_EQ(whole, first);
}

// A muted microphone delivers exact zeros. Left alone the filter's tail
// settles on a subnormal (about -6.7e-44) for as long as the mute lasts,
// and every stage after it pays for that on each sample.
TEST(HighPass, SilenceAfterABurstEndsInExactZerosAndNeverASubnormal) {
  struct Chain {
    const char* name;
    std::function<std::vector<float>(std::span<const float>)> process;
  };
  // Both processors live outside the loops: the silent buffers must meet the state left by the
  // burst.
  dsp::HighPass hp;
  auto mic = dsp::MicDsp::create();
  // Without a meter the chain would be the high-pass alone, and the second case would test nothing
  // new.
  ASSERT_TRUE(mic.has_loudness());
  const Chain chains[] = {
      {"high-pass",
       [&](std::span<const float> x) {
         std::vector<float> y(x.begin(), x.end());
         hp.process(y);
         return y;
       }},
      {"microphone chain", [&](std::span<const float> x) { return mic.process(x); }},
  };
  auto burst = rara::capture::testing::sine(200, 48000, 24000, 0.8);
  burst.resize(burst.size() + 48000, 0.0f);  // then a second of zeros
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain.name);
    std::vector<float> out;
    // The 72000 samples divide into 150 buffers of 480, so subspan never reaches past the end.
    for (std::size_t i = 0; i < burst.size(); i += 480) {
      const auto y = chain.process(std::span<const float>(burst).subspan(i, 480));
      out.insert(out.end(), y.begin(), y.end());
    }
    // Covers the whole output, burst and decay included, since a subnormal would appear on the way
    // down to zero. The loop after it looks only at samples 48000 to 71999, the second half of the
    // silence.
    for (std::size_t i = 0; i < out.size(); ++i)
      ASSERT_NE(std::fpclassify(out[i]), FP_SUBNORMAL) << "sample " << i << ": " << out[i];
    // The tail has died away well within half a second of silence.
    for (std::size_t i = out.size() - 24000; i < out.size(); ++i)
      ASSERT_EQ(out[i], 0.0f) << "sample " << i;
  }
}

TEST(LoudnessNormalizer, DelaysByFourHundredSeventyNineSamplesAndLimits) {
  // An infinite negative loudness leaves the gain at 1, so only the delay and the limiter can
  // change a sample.
  auto norm = scripted(-std::numeric_limits<double>::infinity());
  std::vector<float> x(1000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.001f * static_cast<float>(i + 1);
  // One sample above the ceiling, one within it and one below its negative, placed side by side:
  // the middle one must come through unchanged, so limiting one sample does not turn down its
  // neighbours.
  x[10] = 2.0f;
  x[11] = -0.5f;
  x[12] = -3.0f;
  std::vector<float> y = x;
  norm.process(y);
  for (std::size_t i = 0; i < 479; ++i) ASSERT_EQ(y[i], 0.0f) << i;
  EXPECT_EQ(y[479], x[0]);
  EXPECT_FLOAT_EQ(y[479 + 10], dsp::LoudnessNormalizer::kCeiling);
  EXPECT_EQ(y[479 + 11], -0.5f);
  EXPECT_FLOAT_EQ(y[479 + 12], -dsp::LoudnessNormalizer::kCeiling);
  // 999 - 479 = 520. The last 479 input samples are still inside the delay line when the call
  // returns.
  EXPECT_EQ(y[999], x[520]);
  EXPECT_EQ(norm.gain(), 1.0f);
}

TEST(LoudnessNormalizer, GainFollowsTheMeasuredLoudness) {
  struct Case {
    double lufs;
    float gain;
  };
  // The gain in decibels is -23 minus the measured loudness: -33 gives +10 dB, a factor of about
  // 3.16, and -13 gives -10 dB, about 0.316. Put through the same formula, minus infinity would
  // give an infinite gain and NaN a NaN gain, so both must leave it at 1.
  const Case cases[] = {
      {-33.0, std::pow(10.0f, 10.0f / 20.0f)},
      {-13.0, std::pow(10.0f, -10.0f / 20.0f)},
      {-60.0, std::pow(10.0f, 37.0f / 20.0f)},  // no upper bound
      {0.0, 1.0f},                              // 0 LUFS or more leaves the gain alone
      {3.0, 1.0f},
      {-std::numeric_limits<double>::infinity(), 1.0f},
      {std::numeric_limits<double>::quiet_NaN(), 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lufs);
    auto norm = scripted(c.lufs);
    // One sample short of a block. The partial block has to survive until the next call, whose
    // single sample completes it.
    std::vector<float> x(511, 0.1f);
    norm.process(x);
    EXPECT_EQ(norm.gain(), 1.0f);  // not before a whole block of 512
    std::vector<float> one{0.1f};
    norm.process(one);
    EXPECT_EQ(norm.gain(), c.gain);
  }
}

TEST(LoudnessNormalizer, RejectedBlockKeepsTheGainAndWarns) {
  CaptureSink sink(Level::Warn);
  auto norm = scripted(-33.0, /*reject=*/true);
  // Two whole blocks of 512, hence the two identical warnings expected below. The meter would
  // answer -33 LUFS, so a gain of about 3.16 here would mean that a rejected block had been used.
  std::vector<float> x(1024, 0.1f);
  norm.process(x);
  EXPECT_EQ(norm.gain(), 1.0f);
  EXPECT_EQ(sink.messages(Level::Warn, "zuna_rara_lib::capture::dsp"),
            (std::vector<std::string>{"loudness meter rejected frames: meter refused",
                                      "loudness meter rejected frames: meter refused"}));
}

TEST(LoudnessNormalizer, RealMeterDrivesSinesOfKnownLevelToMinus23Lufs) {
  // A mono 1 kHz sine of peak A measures about 20·log10(A/√2) LUFS.
  struct Case {
    double lufs;
    double expected_gain_db;
  };
  const Case cases[] = {{-33.0, 10.0}, {-13.0, -10.0}, {-60.0, 37.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lufs);
    auto norm = dsp::LoudnessNormalizer::create();
    ASSERT_TRUE(norm.has_value());
    // The relation above solved for the peak: -33 LUFS needs about 0.0317 and -13 LUFS about
    // 0.317.
    const double amplitude = std::sqrt(2.0) * std::pow(10.0, c.lufs / 20.0);
    auto x = rara::capture::testing::sine(1000, 48000, 48000 * 4, amplitude);
    norm->process(x);
    EXPECT_NEAR(20.0 * std::log10(norm->gain()), c.expected_gain_db, 0.3);
    // Holds for every output sample, including those produced before the gain has settled.
    for (float v : x) ASSERT_LE(std::fabs(v), dsp::LoudnessNormalizer::kCeiling);
  }
  // Digital silence never passes the gates: the gain stays 1.
  auto silent = dsp::LoudnessNormalizer::create();
  std::vector<float> zeros(48000 * 3, 0.0f);
  silent->process(zeros);
  EXPECT_EQ(silent->gain(), 1.0f);
}

TEST(MicDsp, WithoutAMeterOnlyHighPasses) {
  CaptureSink sink(Level::Warn);
  // A failed meter is passed in as a value; create turns it into a warning and still returns a
  // working chain.
  auto mic =
      dsp::MicDsp::create(rara::fail(std::string("failed to create loudness meter: no memory")));
  EXPECT_FALSE(mic.has_loudness());
  EXPECT_TRUE(sink.contains(
      Level::Warn,
      "loudness normalizer unavailable, continuing without: failed to create loudness "
      "meter: no memory"));
  const auto x = rara::capture::testing::sine(300, 48000, 2000);
  std::vector<float> expected = x;
  dsp::HighPass hp;
  hp.process(expected);
  // Exact equality also shows that the 479-sample delay goes away with the normaliser.
  EXPECT_EQ(mic.process(x), expected);
}

TEST(MicDsp, ChainHighPassesThenDelaysThroughTheNormaliser) {
  auto mic = dsp::MicDsp::create();
  ASSERT_TRUE(mic.has_loudness());
  const std::vector<float> x(700, 0.25f);
  const auto y = mic.process(x);
  ASSERT_EQ(y.size(), x.size());
  for (std::size_t i = 0; i < 479; ++i) ASSERT_EQ(y[i], 0.0f);
  EXPECT_EQ(y[479], 0.9896366f * 0.25f);  // first high-passed sample at gain 1
}
