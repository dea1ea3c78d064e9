#pragma once
// Drives the microphone toward -23 LUFS integrated loudness with a
// look-ahead limiter that keeps every sample within -1 dBFS.
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace rara::capture::dsp {

// The EBU R 128 meter as the normaliser uses it; tests inject failing ones.
class LoudnessMeter {
 public:
  virtual ~LoudnessMeter() = default;
  // Interleaved f32 frames (here mono).
  virtual Result<Unit> add_frames(std::span<const float> frames) = 0;
  // Integrated loudness in LUFS; negative infinity while nothing passed the gates.
  virtual double integrated_loudness() = 0;
};

// libebur128, one channel at 48 000 Hz, integrated and true-peak modes; the
// integrated loudness comes from the meter's histogram, so reading it costs the
// same at any point of a stream.
// Fails with "failed to create loudness meter: {}".
Result<std::unique_ptr<LoudnessMeter>> make_ebur128_meter();

class LoudnessNormalizer {
 public:
  static constexpr std::size_t kBlock = 512;
  static constexpr std::size_t kRing = 480;
  static constexpr float kTargetLufs = -23.0f;
  // 10^(-1/20) in single precision: -1 dBFS.
  static constexpr float kCeiling = 0.8912509f;

  // With libebur128; fails with the meter's creation error.
  static Result<LoudnessNormalizer> create();
  explicit LoudnessNormalizer(std::unique_ptr<LoudnessMeter> meter);

  // In place, sample by sample; the output is the input 479 samples earlier,
  // gained and limited.
  void process(std::span<float> samples);

  float gain() const { return gain_; }

 private:
  std::unique_ptr<LoudnessMeter> meter_;
  std::vector<float> block_;
  std::array<float, kRing> delay_{};
  std::array<float, kRing> factors_{};
  std::size_t ring_pos_ = 0;
  float gain_ = 1.0f;
  float ceiling_ = kCeiling;
};

}  // namespace rara::capture::dsp
