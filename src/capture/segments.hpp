#pragma once
// Hand-off of speech segments to recognition: short pieces are dropped, the
// rest are attributed to the side that carried more energy over them and
// sent on the speech-window channel.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "capture/mixer.hpp"
#include "capture/vad_detector.hpp"
#include "core/channel.hpp"

namespace rara::capture {

struct SpeechWindow {
  std::vector<float> samples;  // 16 kHz mono
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  bool remote = false;  // the system audio carried more energy than the microphone
};

// 50 ms at 16 kHz: anything shorter is not worth transcribing.
inline constexpr std::size_t kMinSegmentSamples = 800;

// True when the window energies weighted by their overlap with
// [start_ms, end_ms) give the system audio strictly more than the microphone.
bool system_dominates(const std::deque<WindowEnergy>& energies, std::uint64_t start_ms,
                      std::uint64_t end_ms);

// Sends every segment of at least kMinSegmentSamples samples, in order. A
// closed channel drops each segment with its own debug line.
void send_segments(const std::deque<WindowEnergy>& energies,
                   const core::Sender<SpeechWindow>& segment_tx, std::vector<VadSegment> segments);

}  // namespace rara::capture
