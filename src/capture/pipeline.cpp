#include "capture/pipeline.hpp"

#include "capture/denormals.hpp"
#include "capture/resample_linear.hpp"
#include "core/log.hpp"

namespace rara::capture {

namespace {

constexpr std::string_view kLogTarget = "zuna_rara_lib::capture::pipeline";
constexpr std::uint32_t kDetectorRate = 16000;

}  // namespace

Result<CapturePipeline> CapturePipeline::create(std::shared_ptr<SharedLiveWindow> live_window,
                                                core::Sender<SpeechWindow> segment_tx) {
  auto detector = SpeechDetector::create();
  if (!detector) return fail(detector.error());
  return CapturePipeline(std::move(*detector), std::move(live_window), std::move(segment_tx));
}

CapturePipeline::CapturePipeline(SpeechDetector detector,
                                 std::shared_ptr<SharedLiveWindow> live_window,
                                 core::Sender<SpeechWindow> segment_tx)
    : detector_(std::move(detector)),
      live_window_(std::move(live_window)),
      segment_tx_(std::move(segment_tx)) {}

void CapturePipeline::push_chunk(const SourceChunk& chunk) {
  // A subnormal reaching the detector makes each of its frames many times
  // dearer: the mix, its 16 kHz conversion and the model all run flushed.
  const FlushDenormals flush_denormals;
  auto& buffer = chunk.source == CaptureSource::SelfMic ? mic_buffer_ : system_buffer_;
  mixer::push_samples(buffer, chunk.samples, max_buffered_, chunk.source);
  while (mic_buffer_.size() >= window_ || system_buffer_.size() >= window_) make_window();
}

void CapturePipeline::make_window() {
  const std::vector<float> a = mixer::pop_window(mic_buffer_, window_);
  const std::vector<float> b = mixer::pop_window(system_buffer_, window_);
  const float mic_energy = mixer::energy(a);
  const float system_energy = mixer::energy(b);

  if (energies_.size() >= max_energies_) energies_.pop_front();
  const std::uint64_t start_ms = window_index_ * kWindowMs;
  energies_.push_back(WindowEnergy{start_ms, start_ms + kWindowMs, mic_energy, system_energy});

  std::vector<float> mix = mixer::mix(a, b);
  const std::vector<float> low =
      mix_rate_ == kDetectorRate ? mix : dsp::resample_linear(mix, mix_rate_, kDetectorRate);

  if (auto segments = detector_.feed(low)) {
    send_segments(std::move(*segments));
  } else {
    rara::log::warn(kLogTarget, "VAD error on mixed window: {}", segments.error());
    // The frames that ran before the failure completed their segments
    // for real; they are handed off rather than lost.
    send_segments(detector_.take_segments());
  }

  if (live_window_) {
    std::lock_guard lock(live_window_->mutex);
    live_window_->window.push(
        LiveWindowEntry{std::move(mix), window_index_, start_ms, system_energy > mic_energy});
  }
  ++window_index_;
}

void CapturePipeline::send_segments(std::vector<VadSegment> segments) {
  capture::send_segments(energies_, segment_tx_, std::move(segments));
}

void CapturePipeline::flush() {
  const FlushDenormals flush_denormals;
  if (auto segments = detector_.flush()) {
    send_segments(std::move(*segments));
  } else {
    rara::log::warn(kLogTarget, "VAD flush failed: {}", segments.error());
  }
}

namespace pipeline {

void run(CapturePipeline pipeline, core::Receiver<SourceChunk> chunks, std::stop_token stop) {
  for (;;) {
    auto chunk = chunks.recv(stop);
    if (!chunk) break;
    pipeline.push_chunk(*chunk);
  }
  // A stop means the runtime is going away: no flush, as for a dropped task.
  if (stop.stop_requested()) return;
  pipeline.flush();
  {
    // Dropping the pipeline drops the only speech-window sender, which
    // tells recognition the meeting's audio has ended.
    CapturePipeline done = std::move(pipeline);
  }
  rara::log::debug(kLogTarget, "capture pipeline drained and flushed");
}

core::Task<Unit> spawn(CapturePipeline pipeline, core::Receiver<SourceChunk> chunks) {
  return core::spawn("capture-pipe", [p = std::move(pipeline),
                                      rx = std::move(chunks)](std::stop_token stop) mutable {
    run(std::move(p), std::move(rx), std::move(stop));
  });
}

}  // namespace pipeline
}  // namespace rara::capture
