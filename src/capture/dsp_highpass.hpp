#pragma once
// First-order high-pass at 80 Hz for 48 kHz audio: removes rumble and DC.
#include <cmath>
#include <span>

namespace rara::capture::dsp {

struct HighPass {
  // RC / (RC + 1/48000) with RC = 1 / (2π × 80), as a single-precision literal.
  float coeff = 0.9896366f;
  float prev_in = 0.0f;
  float prev_out = 0.0f;

  // Below this an output is taken as silence (-300 dBFS). When the input
  // turns to exact zeros (a muted microphone) the output decays by `coeff`
  // each sample and, left alone, settles on a subnormal value for as long as
  // the silence lasts, which slows everything after the filter. The floor is
  // far below the smallest step of a 24-bit converter even after the
  // normaliser's largest gain, and high enough that the square of any value
  // above it (the window energies) is still a normal float.
  static constexpr float kSilenceFloor = 1e-15f;

  // In place; the state carries over to the next buffer.
  void process(std::span<float> samples) {
    for (float& x : samples) {
      float y = ((prev_out + x) - prev_in) * coeff;
      if (std::fabs(y) < kSilenceFloor) y = 0.0f;
      prev_in = x;
      prev_out = y;
      x = y;
    }
  }
};

}  // namespace rara::capture::dsp
