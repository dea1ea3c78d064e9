#include <gtest/gtest.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "capture/sinc_resampler.hpp"
#include "speech.hpp"

namespace dsp = rara::capture::dsp;
using rara::capture::testing::rms;
using rara::capture::testing::sine;

namespace {

std::vector<float> through_sinc(std::uint32_t rate, const std::vector<float>& in) {
  auto r = dsp::SincResampler::create(dsp::capture_sinc_settings(rate));
  EXPECT_TRUE(r.has_value());
  std::vector<float> out;
  for (std::size_t i = 0; i + 512 <= in.size(); i += 512) {
    auto chunk = (*r)->process(std::span<const float>(in).subspan(i, 512));
    EXPECT_TRUE(chunk.has_value());
    out.insert(out.end(), chunk->begin(), chunk->end());
  }
  return out;
}

std::vector<float> through_libsamplerate(std::uint32_t rate, const std::vector<float>& in) {
  const double ratio = 48000.0 / rate;
  std::vector<float> out(static_cast<std::size_t>(in.size() * ratio) + 64);
  SRC_DATA data{};
  data.data_in = in.data();
  data.input_frames = static_cast<long>(in.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = ratio;
  EXPECT_EQ(src_simple(&data, SRC_SINC_BEST_QUALITY, 1), 0);
  out.resize(static_cast<std::size_t>(data.output_frames_gen));
  return out;
}

// RMS of the difference over the part both have, away from the edges where
// the two converters start and stop differently.
double difference_rms(const std::vector<float>& a, const std::vector<float>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  const std::size_t lo = 2000, hi = n - 2000;
  double sum = 0.0;
  for (std::size_t i = lo; i < hi; ++i) sum += (static_cast<double>(a[i]) - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum / static_cast<double>(hi - lo));
}

}  // namespace

TEST(SincSettings, ChosenByRatio) {
  struct Case {
    std::uint32_t rate;
    std::size_t len;
    dsp::SincInterpolation interpolation;
  };
  const Case cases[] = {
      {8000, 512, dsp::SincInterpolation::Cubic},   {16000, 512, dsp::SincInterpolation::Cubic},
      {24000, 512, dsp::SincInterpolation::Cubic},  {32000, 384, dsp::SincInterpolation::Cubic},
      {44100, 256, dsp::SincInterpolation::Linear}, {88200, 384, dsp::SincInterpolation::Linear},
      {96000, 512, dsp::SincInterpolation::Cubic},  {192000, 512, dsp::SincInterpolation::Cubic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto s = dsp::capture_sinc_settings(c.rate);
    EXPECT_DOUBLE_EQ(s.ratio, 48000.0 / c.rate);
    EXPECT_EQ(s.sinc_len, c.len);
    EXPECT_EQ(s.oversampling, c.len);
    EXPECT_EQ(s.interpolation, c.interpolation);
    EXPECT_EQ(s.chunk, 512u);
    EXPECT_DOUBLE_EQ(s.cutoff, 0.95);
  }
}

TEST(SincResampler, RefusesBadSettingsAndChunks) {
  EXPECT_FALSE(dsp::SincResampler::create(dsp::capture_sinc_settings(0)).has_value());
  auto bad = dsp::capture_sinc_settings(44100);
  bad.sinc_len = 255;
  EXPECT_FALSE(dsp::SincResampler::create(bad).has_value());

  auto r = dsp::SincResampler::create(dsp::capture_sinc_settings(44100));
  ASSERT_TRUE(r.has_value());
  auto wrong = (*r)->process(std::vector<float>(511));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), "expected a chunk of 512 frames, got 511");
}

TEST(SincResampler, OutputTracksTheRatioOverAStream) {
  for (std::uint32_t rate : {16000u, 44100u, 96000u}) {
    SCOPED_TRACE(rate);
    const std::vector<float> in(512 * 400, 0.1f);
    const auto out = through_sinc(rate, in);
    const double expected = in.size() * 48000.0 / rate;
    // Only the filter's look-ahead (half its length) is still held back.
    EXPECT_LE(out.size(), expected);
    EXPECT_GE(out.size(), expected - 300.0 * 48000.0 / rate - 2);
    // DC passes at unity once the silence before the stream has left the filter.
    EXPECT_NEAR(out[out.size() / 2], 0.1f, 1e-4f);
  }
}

TEST(SincResampler, MatchesLibsamplerateOnSinesInThePassband) {
  struct Case {
    std::uint32_t rate;
    double freq;
  };
  const Case cases[] = {{16000, 440},  {16000, 6500},  {22050, 1000}, {32000, 12000},
                        {44100, 3000}, {44100, 18000}, {96000, 5000}, {96000, 20000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, tone " << c.freq);
    const auto in = sine(c.freq, c.rate, c.rate * 2);
    const double diff = difference_rms(through_sinc(c.rate, in), through_libsamplerate(c.rate, in));
    // Against a 0.35 RMS tone: better than -90 dB.
    EXPECT_LT(diff, 1e-5) << diff;
  }
}

TEST(SincResampler, RemovesWhatWouldAliasWhenDownsampling) {
  // 30 kHz at 96 kHz has no place below 24 kHz: a cut-off left at the
  // input's band would fold it to 18 kHz.
  const auto in = sine(30000, 96000, 96000);
  const auto out = through_sinc(96000, in);
  EXPECT_LT(rms(out.data() + 2000, out.size() - 4000), 1e-3);
  // Just inside the band it passes at full level.
  const auto pass = through_sinc(96000, sine(21000, 96000, 96000));
  EXPECT_NEAR(rms(pass.data() + 2000, pass.size() - 4000), 0.5 / std::sqrt(2.0), 0.01);
}

TEST(SincResampler, MatchesLibsamplerateOnSpeech) {
  const auto speech = rara::capture::testing::speak(
      "The meeting starts at nine, please bring the quarterly numbers");
  ASSERT_GT(speech.samples.size(), 22050u);
  const auto ours = through_sinc(speech.rate, speech.samples);
  const auto ref = through_libsamplerate(speech.rate, speech.samples);
  const double level = rms(ref.data(), ref.size());
  // The two differ only near the band edge (our cut-off sits at 0.95 of
  // Nyquist): well below -40 dB of the speech level. A shifted or
  // narrowed output would be far louder than this.
  EXPECT_LT(difference_rms(ours, ref), level * 5e-3);
}
