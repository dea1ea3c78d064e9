#pragma once
// The pipeline task: lines the microphone and the system audio up in 600 ms
// windows, records their energies, mixes them, brings the mix to 16 kHz,
// runs the speech detector and hands completed segments to recognition.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <stop_token>
#include <vector>

#include "capture/live_window.hpp"
#include "capture/mixer.hpp"
#include "capture/segments.hpp"
#include "capture/source.hpp"
#include "capture/vad_detector.hpp"
#include "core/channel.hpp"
#include "core/result.hpp"
#include "core/task.hpp"

namespace rara::capture {

class CapturePipeline {
 public:
  static constexpr std::size_t kWindow = 28800;        // 600 ms at 48 kHz
  static constexpr std::size_t kMaxBuffered = 230400;  // 4.8 s at 48 kHz
  static constexpr std::size_t kMaxEnergies = 1024;    // 614.4 s of windows
  static constexpr std::uint64_t kWindowMs = 600;

  // With a new detector over the embedded model; fails with
  // "failed to create VAD session: {}".
  static Result<CapturePipeline> create(std::shared_ptr<SharedLiveWindow> live_window,
                                        core::Sender<SpeechWindow> segment_tx);
  CapturePipeline(SpeechDetector detector, std::shared_ptr<SharedLiveWindow> live_window,
                  core::Sender<SpeechWindow> segment_tx);

  // Adds one chunk to its source's buffer and makes every window now due.
  void push_chunk(const SourceChunk& chunk);
  // End of input: flushes the detector and hands off its last segments.
  void flush();
  // Attributes and sends segments (see send_segments).
  void send_segments(std::vector<VadSegment> segments);

  const std::deque<WindowEnergy>& energies() const { return energies_; }
  std::uint64_t window_index() const { return window_index_; }
  std::size_t buffered(CaptureSource source) const {
    return source == CaptureSource::SelfMic ? mic_buffer_.size() : system_buffer_.size();
  }
  SpeechDetector& detector() { return detector_; }

 private:
  void make_window();

  SpeechDetector detector_;
  std::uint32_t mix_rate_ = kCaptureRate;
  std::deque<float> mic_buffer_;
  std::deque<float> system_buffer_;
  std::size_t window_ = kWindow;
  std::size_t max_buffered_ = kMaxBuffered;
  std::deque<WindowEnergy> energies_;
  std::size_t max_energies_ = kMaxEnergies;
  std::shared_ptr<SharedLiveWindow> live_window_;
  core::Sender<SpeechWindow> segment_tx_;
  std::uint64_t window_index_ = 0;
};

namespace pipeline {

// The task body: works until every sender of the source-chunk channel is
// gone, then flushes and ends, closing the speech-window channel. A stop
// request ends it at once without a flush.
void run(CapturePipeline pipeline, core::Receiver<SourceChunk> chunks, std::stop_token stop = {});

// Spawns run() on its own thread.
core::Task<Unit> spawn(CapturePipeline pipeline, core::Receiver<SourceChunk> chunks);

}  // namespace pipeline
}  // namespace rara::capture
