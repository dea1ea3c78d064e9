#pragma once
// A stateless linear resampler: the fallback when the sinc resampler is
// missing or fails, and the step that takes the mix from 48 kHz to 16 kHz.
#include <cstdint>
#include <span>
#include <vector>

namespace rara::capture::dsp {

// Equal rates copy; downsampling first smooths with a five-sample mean;
// then linear interpolation. A zero rate on either side gives nothing.
std::vector<float> resample_linear(std::span<const float> samples, std::uint32_t from_rate,
                                   std::uint32_t to_rate);

}  // namespace rara::capture::dsp
