#pragma once
// The microphone's conditioning chain: high-pass, then loudness
// normalisation with limiting. Returns as many samples as it is given.
#include <optional>
#include <span>
#include <vector>

#include "capture/dsp_highpass.hpp"
#include "capture/dsp_loudness.hpp"
#include "core/result.hpp"

namespace rara::capture::dsp {

class MicDsp {
 public:
  // Never fails: without a loudness meter the microphone is only high-passed.
  static MicDsp create();
  // From an already attempted normaliser (tests pass a failed one).
  static MicDsp create(Result<LoudnessNormalizer> loudness);

  std::vector<float> process(std::span<const float> samples);

  bool has_loudness() const { return loudness_.has_value(); }
  const std::optional<LoudnessNormalizer>& loudness() const { return loudness_; }

 private:
  std::optional<LoudnessNormalizer> loudness_;
  HighPass highpass_;
};

}  // namespace rara::capture::dsp
