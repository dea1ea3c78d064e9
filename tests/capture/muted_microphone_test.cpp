// A muted microphone: speech, then exact zeros from the device while the
// system side stays silent, through both streams and the mixing pipeline as
// a session assembles them. Subnormal floats must reach neither the
// detector nor the libraries on the way: on many processors each operation
// on one costs tens of cycles, and the model's frames many times as long.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "capture/denormals.hpp"
#include "capture/dsp_mic.hpp"
#include "capture/pipeline.hpp"
#include "capture/source_state.hpp"
#include "speech.hpp"

using namespace rara::capture;

namespace {

bool has_subnormal(std::span<const float> samples) {
  return std::ranges::any_of(samples, [](float x) { return std::fpclassify(x) == FP_SUBNORMAL; });
}

// The detector's model: notes what each frame holds and whether the thread
// flushes subnormals while the model runs.
struct WatchingModel final : VadModel {
  std::size_t frames = 0, frames_with_subnormals = 0, runs_unflushed = 0;
  rara::Result<float> run(std::span<const float> frame) override {
    ++frames;
    if (has_subnormal(frame)) ++frames_with_subnormals;
    if (!flushing_denormals()) ++runs_unflushed;
    return 0.1f;
  }
};

// The real loudness meter, noting whether it is fed under the same mode.
struct WatchingMeter final : dsp::LoudnessMeter {
  WatchingMeter(std::unique_ptr<dsp::LoudnessMeter> meter, std::size_t* fed, std::size_t* bad)
      : real(std::move(meter)), blocks(fed), unflushed(bad) {}
  std::unique_ptr<dsp::LoudnessMeter> real;
  std::size_t* blocks;
  std::size_t* unflushed;
  rara::Result<rara::Unit> add_frames(std::span<const float> frames) override {
    ++*blocks;
    if (!flushing_denormals()) ++*unflushed;
    return real->add_frames(frames);
  }
  double integrated_loudness() override { return real->integrated_loudness(); }
};

}  // namespace

TEST(MutedMicrophone, NoSubnormalReachesTheDetectorAndTheLibrariesRunFlushed) {
  auto live = std::make_shared<std::atomic<bool>>(true);
  auto failed = std::make_shared<std::atomic<bool>>(false);
  auto [chunk_tx, chunk_rx] = rara::core::channel<SourceChunk>();
  auto mic = StreamState::create(CaptureSource::SelfMic, live, failed, chunk_tx, 48000, 1);
  auto system = StreamState::create(CaptureSource::System, live, failed, chunk_tx, 48000, 1);
  std::size_t meter_blocks = 0, meter_unflushed = 0;
  auto real_meter = dsp::make_ebur128_meter();
  ASSERT_TRUE(real_meter) << real_meter.error();
  mic.dsp->value.emplace(dsp::MicDsp::create(dsp::LoudnessNormalizer(
      std::make_unique<WatchingMeter>(std::move(*real_meter), &meter_blocks, &meter_unflushed))));

  auto model = std::make_unique<WatchingModel>();
  WatchingModel* seen = model.get();
  auto [speech_tx, speech_rx] = rara::core::channel<SpeechWindow>();
  CapturePipeline pipeline(SpeechDetector(std::move(model)), nullptr, std::move(speech_tx));

  // A second of voice-band sound, then four seconds of mute, in the 10 ms
  // buffers a sound server sends.
  auto near = rara::capture::testing::sine(300, 48000, 48000, 0.5);
  near.resize(near.size() + 4 * 48000, 0.0f);
  const std::vector<float> far(480, 0.0f);
  for (std::size_t i = 0; i < near.size(); i += 480) {
    stream::on_input_f32(mic, std::span<const float>(near).subspan(i, 480));
    stream::on_input_f32(system, far);
    // The device callbacks run on the sound library's threads: its own
    // work there keeps the mode it had.
    ASSERT_FALSE(flushing_denormals());
    while (auto chunk = chunk_rx.try_recv()) {
      ASSERT_FALSE(has_subnormal(chunk->samples)) << "a source chunk at buffer " << i / 480;
      pipeline.push_chunk(*chunk);
    }
    ASSERT_FALSE(flushing_denormals());
  }
  pipeline.flush();

  EXPECT_GE(seen->frames, 160u);  // 30 ms frames over 4.8 s of whole windows and the flush
  EXPECT_EQ(seen->frames_with_subnormals, 0u);
  EXPECT_EQ(seen->runs_unflushed, 0u);
  EXPECT_GE(meter_blocks, 450u);  // 5 s in blocks of 512
  EXPECT_EQ(meter_unflushed, 0u);
}
