#pragma once
// The speech-probability model behind the detector. The product runs the
// embedded Silero model through ONNX Runtime; tests script probabilities.
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "core/result.hpp"

namespace rara::capture {

class VadModel {
 public:
  virtual ~VadModel() = default;
  // Speech probability of one 30 ms frame (480 samples at 16 kHz); the
  // model's recurrent state moves on only when the run succeeds.
  virtual Result<float> run(std::span<const float> frame) = 0;
};

// One intra-op thread: the model is tiny, more threads only spin and take
// cores from the recogniser without making a frame faster.
inline constexpr int kVadIntraOpThreads = 1;

// The embedded Silero model in an ONNX Runtime session (optimisation level
// all, `intra_op_threads` threads, default CPU provider), created from memory.
// Fails with ONNX Runtime's message.
Result<std::unique_ptr<VadModel>> make_silero_vad(int intra_op_threads = kVadIntraOpThreads);

}  // namespace rara::capture
