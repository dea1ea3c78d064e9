/*
 * Drives StreamState the way an audio callback would: a buffer goes in through a stream::on_input
 * function, and the mono 48 kHz chunks that result are read back from a channel. On the way,
 * integers become floats, channels are averaged, other rates pass through a resampler that takes
 * fixed chunks, and the microphone gets its own conditioning. Two shared flags link the state to
 * its owner: live gates the input, and failed reports a stream error.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "capture/resample_linear.hpp"
#include "capture/source_state.hpp"
#include "core/log.hpp"

using namespace rara::capture;
using rara::log::CaptureSink;
using rara::log::Level;

namespace {

// The flags are shared pointers, so a test can switch live off after the state is made, and can
// see failed change when the state sets it.
struct Fixture {
  SharedFlag live = std::make_shared<std::atomic<bool>>(true);
  SharedFlag failed = std::make_shared<std::atomic<bool>>(false);
  std::pair<rara::core::Sender<SourceChunk>, rara::core::Receiver<SourceChunk>> ch =
      rara::core::channel<SourceChunk>();

  StreamState make(CaptureSource source, std::uint32_t rate, std::uint16_t channels) {
    return StreamState::create(source, live, failed, ch.first, rate, channels);
  }
  // Takes what is queued without waiting, so a second call returns only the chunks sent since the
  // first.
  std::vector<SourceChunk> drain() {
    std::vector<SourceChunk> out;
    while (auto c = ch.second.try_recv()) out.push_back(std::move(*c));
    return out;
  }
};

// Resamples its first `good` chunks by repeating each sample, then fails.
struct FlakyResampler : dsp::ChunkResampler {
  int good = 1;
  std::size_t chunk_size() const override { return 512; }
  rara::Result<std::vector<float>> process(std::span<const float> chunk) override {
    // The counter drops on each call, so with good = 1 the first chunk succeeds and the second
    // fails.
    if (good-- <= 0) return rara::fail(std::string("filter blew up"));
    std::vector<float> out;
    for (float x : chunk) out.insert(out.end(), {x, x});
    return out;
  }
};

std::vector<float> ramp(std::size_t n, float step = 0.001f) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = step * static_cast<float>(i);
  return s;
}

}  // namespace

TEST(StreamState, StereoSystemAt48kGivesOneMonoChunk) {
  Fixture f;
  auto state = f.make(CaptureSource::System, 48000, 2);
  std::vector<float> buf(960);
  // Interleaved stereo: 960 values are 480 frames, each averaging 0.1 and 0.5 to 0.3.
  for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = i % 2 ? 0.5f : 0.1f;
  stream::on_input_f32(state, buf);
  auto chunks = f.drain();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].source, CaptureSource::System);
  ASSERT_EQ(chunks[0].samples.size(), 480u);
  for (float x : chunks[0].samples) ASSERT_FLOAT_EQ(x, 0.3f);
}

TEST(StreamState, IntegerBuffersAreConvertedFirst) {
  Fixture f;
  auto state = f.make(CaptureSource::System, 48000, 1);
  // The divisor is the type's largest positive value, so full scale reaches exactly 1.0 and the
  // most negative value lands slightly below -1.0. For 32 bits that excess is lost in float
  // rounding, which gives exactly -1.0.
  stream::on_input_i8(state, std::vector<std::int8_t>{-128, 127});
  stream::on_input_i16(state, std::vector<std::int16_t>{-32768, 0});
  stream::on_input_i32(state, std::vector<std::int32_t>{INT32_MIN});
  auto chunks = f.drain();
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].samples, (std::vector<float>{-128.0f / 127.0f, 1.0f}));
  EXPECT_EQ(chunks[1].samples, (std::vector<float>{-32768.0f / 32767.0f, 0.0f}));
  EXPECT_EQ(chunks[2].samples, (std::vector<float>{-1.0f}));
}

TEST(StreamState, NothingHappensWhileNotLive) {
  Fixture f;
  auto state = f.make(CaptureSource::SelfMic, 44100, 1);
  f.live->store(false);
  stream::on_input_f32(state, ramp(441));
  EXPECT_TRUE(f.drain().empty());
  // Input that arrives while not live is not held back either, so no stale sound can come out once
  // live is set again.
  EXPECT_TRUE(state.resample_input->value.empty());
}

TEST(StreamState, OtherRatesGatherWholeChunksForTheSincResampler) {
  Fixture f;
  auto state = f.make(CaptureSource::System, 44100, 1);
  ASSERT_NE(state.resampler->value, nullptr);
  stream::on_input_f32(state, ramp(441));
  EXPECT_TRUE(f.drain().empty());
  EXPECT_EQ(state.resample_input->value.size(), 441u);
  // 441 + 441 = 882 samples hold one whole chunk of 512; the other 370 wait for the next buffer.
  stream::on_input_f32(state, ramp(441));
  EXPECT_EQ(f.drain().size(), 1u);
  EXPECT_EQ(state.resample_input->value.size(), 370u);
}

TEST(StreamState, SincFailureKeepsWhatWasResampledAndLinearisesTheRest) {
  CaptureSink sink(Level::Warn);
  Fixture f;
  auto state = f.make(CaptureSource::System, 24000, 1);
  state.resampler->value = std::make_unique<FlakyResampler>();
  // 1636 samples: the first 512 are doubled, the second chunk fails, and the remaining 1124,
  // including the incomplete last 100, go through the linear path in one piece. Both parts leave
  // as a single chunk.
  const auto in = ramp(3 * 512 + 100);
  stream::on_input_f32(state, in);
  auto chunks = f.drain();
  ASSERT_EQ(chunks.size(), 1u);
  // The first chunk through the (doubling) resampler, the rest linearly.
  std::vector<float> expected;
  for (std::size_t i = 0; i < 512; ++i) expected.insert(expected.end(), {in[i], in[i]});
  const auto rest = dsp::resample_linear(std::span<const float>(in).subspan(512), 24000, 48000);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(chunks[0].samples, expected);
  EXPECT_TRUE(
      sink.contains(Level::Warn, "sinc resampler failed (filter blew up); falling back to linear"));
  EXPECT_TRUE(state.resample_input->value.empty());
  EXPECT_NE(state.resampler->value, nullptr);  // tried again with the next buffer
}

TEST(StreamState, ZeroRateProducesNothingAndDoesNotCrash) {
  CaptureSink sink(Level::Warn);
  Fixture f;
  auto state = f.make(CaptureSource::System, 0, 1);
  EXPECT_EQ(state.resampler->value, nullptr);
  EXPECT_EQ(sink.messages(Level::Warn).size(), 1u);
  // Enough for four chunks of 512, yet nothing may stay in the input buffer, or it would grow with
  // each callback of a stream that cannot be resampled.
  stream::on_input_f32(state, ramp(2048));
  EXPECT_TRUE(f.drain().empty());
  EXPECT_TRUE(state.resample_input->value.empty());
}

TEST(StreamState, MicrophoneIsConditioned) {
  Fixture f;
  auto state = f.make(CaptureSource::SelfMic, 48000, 1);
  ASSERT_TRUE(state.dsp->value.has_value());
  // The output is as long as the input but lags it by 479 samples, so 600 are needed for the first
  // input sample to show, at index 479.
  stream::on_input_f32(state, std::vector<float>(600, 0.25f));
  auto chunks = f.drain();
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(chunks[0].samples.size(), 600u);
  EXPECT_EQ(chunks[0].samples[478], 0.0f);  // the limiter's look-ahead
  EXPECT_EQ(chunks[0].samples[479], 0.9896366f * 0.25f);
}

TEST(StreamState, GoneReceiverAndStreamErrors) {
  CaptureSink sink(Level::Debug);
  Fixture f;
  auto state = f.make(CaptureSource::System, 48000, 1);
  // A closed receiver is not a stream error: each buffer is dropped with its own debug line, and
  // the calls still return normally.
  f.ch.second.close();
  stream::on_input_f32(state, ramp(10));
  stream::on_input_f32(state, ramp(10));
  EXPECT_EQ(sink.messages(Level::Debug, "zuna_rara_lib::capture::stream"),
            (std::vector<std::string>{"pipeline receiver closed; dropping source chunk",
                                      "pipeline receiver closed; dropping source chunk"}));

  stream::on_stream_error(state, "device unplugged");
  EXPECT_TRUE(f.failed->load());
  EXPECT_TRUE(sink.contains(Level::Error, "audio stream error on System: device unplugged"));
}
