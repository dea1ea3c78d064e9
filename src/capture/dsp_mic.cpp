/*
 * Chains the microphone filters over a copy of the input, leaving out the loudness stage when it
 * could not be created.
 */
#include "capture/dsp_mic.hpp"

#include "core/log.hpp"

namespace rara::capture::dsp {

MicDsp MicDsp::create() { return create(LoudnessNormalizer::create()); }

MicDsp MicDsp::create(Result<LoudnessNormalizer> loudness) {
  MicDsp dsp;
  if (loudness) {
    dsp.loudness_.emplace(std::move(*loudness));
  } else {
    rara::log::warn("zuna_rara_lib::capture::dsp",
                    "loudness normalizer unavailable, continuing without: {}", loudness.error());
  }
  return dsp;
}

std::vector<float> MicDsp::process(std::span<const float> samples) {
  std::vector<float> out(samples.begin(), samples.end());
  // Runs first so that rumble and DC do not count towards the loudness measured next.
  highpass_.process(out);
  if (loudness_) loudness_->process(out);
  return out;
}

}  // namespace rara::capture::dsp
