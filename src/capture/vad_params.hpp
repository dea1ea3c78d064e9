#pragma once
// Settings of the speech detector, fixed when it is created.
#include <chrono>
#include <cstddef>

namespace rara::capture {

struct VadParams {
  float positive_threshold = 0.5f;   // a frame above it starts a speech span
  float negative_threshold = 0.35f;  // a frame below it counts as silence
  std::chrono::nanoseconds pre_speech_pad = std::chrono::milliseconds(300);
  std::chrono::nanoseconds post_speech_pad = std::chrono::milliseconds(400);
  std::chrono::nanoseconds redemption = std::chrono::milliseconds(400);
  std::chrono::nanoseconds min_speech = std::chrono::milliseconds(250);
  std::size_t sample_rate = 16000;

  // Samples per detector frame: 30 ms.
  std::size_t frame_samples() const { return sample_rate * 30 / 1000; }
};

}  // namespace rara::capture
