#pragma once
// First-order high-pass at 80 Hz for 48 kHz audio: removes rumble and DC.
#include <span>

namespace rara::capture::dsp {

struct HighPass {
  // RC / (RC + 1/48000) with RC = 1 / (2π × 80), as a single-precision literal.
  float coeff = 0.9896366f;
  float prev_in = 0.0f;
  float prev_out = 0.0f;

  // In place; the state carries over to the next buffer.
  void process(std::span<float> samples) {
    for (float& x : samples) {
      const float y = ((prev_out + x) - prev_in) * coeff;
      prev_in = x;
      prev_out = y;
      x = y;
    }
  }
};

}  // namespace rara::capture::dsp
