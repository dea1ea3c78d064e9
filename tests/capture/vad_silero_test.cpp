// The detector with the real embedded model on audio made in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "capture/resample_linear.hpp"
#include "capture/sinc_resampler.hpp"
#include "capture/vad_detector.hpp"
#include "speech.hpp"

using namespace rara::capture;
namespace t = rara::capture::testing;

namespace {

// espeak's rate to 16 kHz the way capture does it: sinc to 48 kHz, then linear.
std::vector<float> to_16k(const t::Speech& speech) {
  auto sinc = dsp::SincResampler::create(dsp::capture_sinc_settings(speech.rate));
  std::vector<float> padded = speech.samples;
  // The block count rounds up and adds silence: 1000 samples become (1 + 2) * 512 = 1536. Each
  // call below therefore gets a full block of 512, and at least 513 zeros follow the speech, so
  // the last word is not left inside the resampler.
  padded.resize((padded.size() / 512 + 2) * 512, 0.0f);
  std::vector<float> at48;
  for (std::size_t i = 0; i < padded.size(); i += 512) {
    auto out = (*sinc)->process(std::span<const float>(padded).subspan(i, 512));
    at48.insert(at48.end(), out->begin(), out->end());
  }
  return dsp::resample_linear(at48, 48000, 16000);
}

// Feeds the audio in pieces of 9600 samples, 600 ms at 16 kHz, and gathers segments in the order
// the detector hands them out. Each call makes its own detector, so no state passes from one
// recording to the next.
std::vector<VadSegment> detect(const std::vector<float>& audio) {
  auto detector = SpeechDetector::create();
  EXPECT_TRUE(detector.has_value()) << detector.error();
  std::vector<VadSegment> all;
  for (std::size_t i = 0; i < audio.size(); i += 9600) {
    const std::size_t n = std::min<std::size_t>(9600, audio.size() - i);
    auto got = detector->feed(std::span<const float>(audio).subspan(i, n));
    EXPECT_TRUE(got.has_value());
    for (auto& s : *got) all.push_back(std::move(s));
  }
  // Speech still open when the input ends has no later feed to close it, so the flushed segments
  // belong to the result too.
  auto rest = detector->flush();
  EXPECT_TRUE(rest.has_value());
  for (auto& s : *rest) all.push_back(std::move(s));
  return all;
}

}  // namespace

TEST(SileroDetector, FindsSpeechBetweenSilences) {
  const auto first =
      to_16k(t::speak("Good morning everyone and welcome to the weekly planning meeting"));
  const auto second = to_16k(t::speak("We will start with the budget and then talk about hiring"));
  ASSERT_GT(first.size(), 16000u);
  std::vector<float> audio(16000 * 2, 0.0f);
  // At 16 kHz one millisecond is 16 samples, so the 32000 leading zeros put the first sentence at
  // 2000 ms.
  const double first_start = 2000.0, first_end = first_start + first.size() / 16.0;
  audio.insert(audio.end(), first.begin(), first.end());
  audio.insert(audio.end(), 16000 * 3, 0.0f);
  // Read after the gap is appended and before the second sentence is. With 48000 samples of first
  // sentence this gives 2000 + 3000 + 3000 = 8000 ms.
  const double second_start = audio.size() / 16.0, second_end = second_start + second.size() / 16.0;
  audio.insert(audio.end(), second.begin(), second.end());
  audio.insert(audio.end(), 16000 * 2, 0.0f);

  const auto segments = detect(audio);
  ASSERT_FALSE(segments.empty());
  double covered_first = 0, covered_second = 0;
  for (const auto& s : segments) {
    SCOPED_TRACE(::testing::Message() << s.start_ms << "-" << s.end_ms);
    EXPECT_EQ(s.samples.size(), static_cast<std::size_t>((s.end_ms - s.start_ms) * 16));
    // A segment may start up to 500 ms early and end up to 600 ms late. The 3000 ms gap keeps the
    // two widened ranges 1900 ms apart, so a segment that bridges both sentences fits neither.
    const bool in_first = s.start_ms >= first_start - 500 && s.end_ms <= first_end + 600;
    const bool in_second = s.start_ms >= second_start - 500 && s.end_ms <= second_end + 600;
    EXPECT_TRUE(in_first || in_second) << "segment outside the speech";
    if (in_first) covered_first += s.end_ms - s.start_ms;
    if (in_second) covered_second += s.end_ms - s.start_ms;
  }
  // Lengths are summed over segments, so a sentence split at a pause still passes if 80 percent of
  // it is covered.
  EXPECT_GT(covered_first, 0.8 * (first_end - first_start));
  EXPECT_GT(covered_second, 0.8 * (second_end - second_start));
}

TEST(SileroDetector, SilenceNoiseAndToneAreNotSpeech) {
  const std::size_t ten_seconds = 16000 * 10;
  EXPECT_TRUE(detect(std::vector<float>(ten_seconds, 0.0f)).empty());
  EXPECT_TRUE(detect(t::white_noise(ten_seconds, 0.3f)).empty());
  EXPECT_TRUE(detect(t::sine(440, 16000, ten_seconds, 0.5)).empty());
}
