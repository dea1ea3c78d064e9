#pragma once
// The Silero voice-activity model (legacy variant: inputs input, sr, h, c),
// carried inside the binary so the detector never reads a model file.
#include <cstddef>
#include <span>

extern "C" const unsigned char zuna_silero_vad_model[];
extern "C" const unsigned char zuna_silero_vad_model_end[];

namespace rara::capture {

inline std::span<const unsigned char> silero_model_bytes() {
  return {zuna_silero_vad_model,
          static_cast<std::size_t>(zuna_silero_vad_model_end - zuna_silero_vad_model)};
}

}  // namespace rara::capture
