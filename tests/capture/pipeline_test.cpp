/*
 * Drives the capture pipeline with chunks from two sources and a scripted speech model, so that
 * speech times are known in advance. Samples gather per source until one side fills a window of
 * 28800, or 600 ms; the mix then goes to the shared live window and the detector, and finished
 * speech leaves through a channel. The early tests push chunks directly. The last two feed a
 * source channel and close it, which makes the pipeline flush and end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "capture/pipeline.hpp"
#include "core/log.hpp"
#include "scripted_vad.hpp"
#include "speech.hpp"

using namespace rara::capture;
using rara::capture::testing::ScriptedVad;
using rara::log::CaptureSink;
using rara::log::Level;

namespace {

struct Rig {
  // Points into the model owned by the detector, and is valid only as long as that model lives,
  // wherever the pipeline is moved.
  ScriptedVad* vad = nullptr;
  std::shared_ptr<SharedLiveWindow> live = std::make_shared<SharedLiveWindow>(32, 8388608);
  rara::core::Receiver<SpeechWindow> windows;
  std::optional<CapturePipeline> pipeline;

  explicit Rig(std::vector<ScriptedVad::Span> speech = {}, std::set<std::uint64_t> fail_once = {}) {
    auto model = std::make_unique<ScriptedVad>();
    // Taken before the unique_ptr is moved into the detector below; afterwards model is empty.
    vad = model.get();
    vad->spans = std::move(speech);
    vad->fail_once = std::move(fail_once);
    auto [tx, rx] = rara::core::channel<SpeechWindow>();
    windows = std::move(rx);
    pipeline.emplace(SpeechDetector(std::move(model)), live, std::move(tx));
  }

  void push(CaptureSource source, std::vector<float> samples) {
    pipeline->push_chunk({std::move(samples), source});
  }

  // Takes only what is already queued and does not wait, so it cannot tell an empty channel from a
  // closed one. Tests that care about closing call recv() afterwards.
  std::vector<SpeechWindow> received() {
    std::vector<SpeechWindow> out;
    while (auto w = windows.try_recv()) out.push_back(std::move(*w));
    return out;
  }
};

}  // namespace

TEST(CapturePipeline, MicrophoneOnlyMakesAWindowEvery28800Samples) {
  Rig rig;
  const auto tone = rara::capture::testing::sine(440, 48000, 28800, 0.8);
  // 59 chunks make 28320 samples, 480 short of a window; the next chunk completes it.
  for (std::size_t c = 0; c < 59; ++c)
    rig.push(CaptureSource::SelfMic,
             std::vector<float>(tone.begin() + c * 480, tone.begin() + c * 480 + 480));
  EXPECT_EQ(rig.pipeline->window_index(), 0u);
  rig.push(CaptureSource::SelfMic, std::vector<float>(tone.end() - 480, tone.end()));
  ASSERT_EQ(rig.pipeline->window_index(), 1u);

  const auto& e = rig.pipeline->energies().front();
  EXPECT_EQ(e.start_ms, 0u);
  EXPECT_EQ(e.end_ms, 600u);
  EXPECT_EQ(e.system_energy, 0.0f);
  EXPECT_FLOAT_EQ(e.mic_energy, rara::capture::mixer::energy(tone));
  std::lock_guard lock(rig.live->mutex);
  ASSERT_EQ(rig.live->window.entries().size(), 1u);
  EXPECT_EQ(rig.live->window.entries()[0].samples, tone);  // the mix is the microphone
  EXPECT_FALSE(rig.live->window.entries()[0].system_louder);
}

TEST(CapturePipeline, LaggingSourceIsPaddedAndItsNextSampleStartsTheNextWindow) {
  Rig rig;
  // Too few for a window on their own. The microphone's 28800 samples then force one, and the
  // system side is filled up with 8800 zeros.
  rig.push(CaptureSource::System, std::vector<float>(20000, 0.5f));
  EXPECT_EQ(rig.pipeline->window_index(), 0u);
  rig.push(CaptureSource::SelfMic, std::vector<float>(28800, 0.1f));
  ASSERT_EQ(rig.pipeline->window_index(), 1u);
  const auto& e = rig.pipeline->energies().front();
  EXPECT_FLOAT_EQ(e.system_energy, rara::capture::mixer::energy(std::vector<float>(20000, 0.5f)));
  {
    std::lock_guard lock(rig.live->mutex);
    const auto& mix = rig.live->window.entries()[0].samples;
    EXPECT_FLOAT_EQ(mix[19999], 0.6f);
    EXPECT_FLOAT_EQ(mix[20000], 0.1f);
    // Energies are summed over the window: 20000 × 0.25 = 5000 for the system against 28800 × 0.01
    // = 288 for the microphone.
    EXPECT_TRUE(rig.live->window.entries()[0].system_louder);
  }
  rig.push(CaptureSource::System, std::vector<float>(1, 0.5f));
  // The padding is not owed: a late sample is kept for the next window and not swallowed to make
  // up for the 8800 zeros.
  EXPECT_EQ(rig.pipeline->buffered(CaptureSource::System), 1u);
}

TEST(CapturePipeline, KeepsTheLast1024WindowEnergies) {
  Rig rig;
  for (int i = 0; i < 1025; ++i) rig.push(CaptureSource::SelfMic, std::vector<float>(28800, 0.0f));
  EXPECT_EQ(rig.pipeline->energies().size(), 1024u);
  // Window 0 was dropped to make room for the 1025th, so the oldest left is window 1, which starts
  // at 600 ms.
  EXPECT_EQ(rig.pipeline->energies().front().start_ms, 600u);
  EXPECT_EQ(rig.pipeline->energies().back().start_ms, 1024u * 600);
}

TEST(CapturePipeline, SpeechIsHandedOffAndAttributedToTheLouderSide) {
  // Microphone speech 1 020–3 000 ms, remote speech 6 000–8 010 ms.
  Rig rig({{1000, 3000, 0.9f}, {6000, 8010, 0.9f}});
  for (int w = 0; w < 20; ++w) {
    // Windows 10 to 13 cover 6 000–8 400 ms, which spans the remote speech.
    const bool remote_time = w >= 10 && w < 14;
    // The two streams deliver interleaved, as two capture threads do.
    for (int c = 0; c < 60; ++c) {
      rig.push(CaptureSource::SelfMic, std::vector<float>(480, remote_time ? 0.01f : 0.2f));
      rig.push(CaptureSource::System, std::vector<float>(480, remote_time ? 0.3f : 0.0f));
    }
  }
  auto got = rig.received();
  ASSERT_EQ(got.size(), 2u);
  // A segment starts 300 ms before its first speech frame, 1 020 to 720 and 6 000 to 5 700, and
  // ends 400 ms after the speech, 3 000 to 3 400 and 8 010 to 8 410.
  EXPECT_EQ(got[0].start_ms, 720u);
  EXPECT_EQ(got[0].end_ms, 3400u);
  // Speech is handed off at 16 samples per millisecond: 2 680 ms make 42 880 samples.
  EXPECT_EQ(got[0].samples.size(), (3400u - 720u) * 16);
  EXPECT_FALSE(got[0].remote);
  EXPECT_EQ(got[1].start_ms, 5700u);
  EXPECT_EQ(got[1].end_ms, 8410u);
  // The padding reaches into windows 9 and 14, where the microphone is louder, yet the segment as
  // a whole still counts as remote.
  EXPECT_TRUE(got[1].remote);
}

TEST(CapturePipeline, DetectorErrorStillHandsOffSegmentsCompletedBeforeIt) {
  CaptureSink sink(Level::Warn);
  // The span ends on the frame at 3 390 ms; frame 115 (3 450 ms) of the
  // same window fails.
  Rig rig({{1000, 3000, 0.9f}}, {115});
  for (int w = 0; w < 7; ++w) rig.push(CaptureSource::SelfMic, std::vector<float>(28800, 0.2f));
  EXPECT_TRUE(sink.contains(Level::Warn,
                            "VAD error on mixed window: VAD processing failed: scripted failure"));
  auto got = rig.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].start_ms, 720u);
  // The live window still got every window, and the clock kept up.
  EXPECT_EQ(rig.live->window.entries().size(), 7u);
  // Each window of 28800 samples becomes 9600 at the detector's rate. The window with the failed
  // frame counts in full, or later segments would be reported too early.
  EXPECT_EQ(rig.pipeline->detector().processed_samples(), 7u * 9600);
}

TEST(CapturePipeline, RunDrainsFlushesAndClosesTheSpeechChannel) {
  CaptureSink sink(Level::Debug);
  // The speech outlasts the audio sent, so the span is still open when the input ends.
  Rig rig({{1000, 60000, 0.9f}});
  auto [tx, rx] = rara::core::channel<SourceChunk>();
  for (int w = 0; w < 5; ++w) tx.send({std::vector<float>(28800, 0.2f), CaptureSource::SelfMic});
  tx.send({std::vector<float>(10000, 0.2f),
           CaptureSource::SelfMic});  // under one window: never detected
  auto task = pipeline::spawn(std::move(*rig.pipeline), std::move(rx));
  rig.pipeline.reset();
  // Dropping the only sender lets the task finish; with it alive, join() would wait for chunks
  // that never come.
  tx.reset();  // the last stream goes away
  auto outcome = task.join();
  EXPECT_TRUE(outcome.is_finished());

  // The open span was force-ended at the detector's clock: five windows.
  auto got = rig.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].start_ms, 720u);
  // 5 × 600 ms. The 10000 leftover samples do not extend the segment.
  EXPECT_EQ(got[0].end_ms, 3000u);
  EXPECT_FALSE(rig.windows.recv().has_value());  // closed after the last window
  EXPECT_TRUE(sink.contains(Level::Debug, "capture pipeline drained and flushed"));
  EXPECT_EQ(rig.live->window.entries().size(), 5u);  // the session keeps them
}

TEST(CapturePipeline, FailedFlushStillClosesTheSpeechChannel) {
  CaptureSink sink(Level::Warn);
  Rig rig({{1000, 60000, 0.9f}});
  rig.push(CaptureSource::SelfMic, std::vector<float>(28800 * 3, 0.2f));
  // Frames are numbered from zero, so the count run so far is the number of the next one, and that
  // frame will fail. It has to be set before the pipeline is moved into run.
  rig.vad->fail_once = {rig.vad->frames_run};
  auto [tx, rx] = rara::core::channel<SourceChunk>();
  tx.send({std::vector<float>(100, 0.2f), CaptureSource::SelfMic});
  tx.reset();
  // Ten samples are less than a 30 ms frame, so the model does not run yet and the scripted
  // failure waits for the flush.
  rig.pipeline->detector()
      .feed(std::vector<float>(10, 0.0f))
      .value();  // something for the flush to run
  // Runs on the test's own thread and returns because the sender is already gone.
  pipeline::run(std::move(*rig.pipeline), std::move(rx));
  EXPECT_TRUE(
      sink.contains(Level::Warn, "VAD flush failed: VAD processing failed: scripted failure"));
  // The span opened at 1 000 ms is lost with the failed flush, but the receiver must still see the
  // channel close and not wait forever.
  EXPECT_TRUE(rig.received().empty());
  EXPECT_FALSE(rig.windows.recv().has_value());
}
