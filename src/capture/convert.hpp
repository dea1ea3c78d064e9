#pragma once
// Device samples to f32 and interleaved frames to mono.
#include <cstdint>
#include <span>
#include <vector>

namespace rara::capture::dsp {

// Divisors 127 and 32767 (not 128 / 32768): the most negative value lands a
// little below -1.0, exactly as the device layer's own conversion does.
inline float to_f32(std::int8_t x) { return static_cast<float>(x) / 127.0f; }
inline float to_f32(std::int16_t x) { return static_cast<float>(x) / 32767.0f; }
inline float to_f32(std::int32_t x) { return static_cast<float>(x) * 4.656613e-10f; }
inline float to_f32(float x) { return x; }

template <class T>
std::vector<float> convert_to_f32(std::span<const T> samples) {
  std::vector<float> out;
  out.reserve(samples.size());
  for (T x : samples) out.push_back(to_f32(x));
  return out;
}

// One mono sample per frame of `channels` interleaved samples: (first +
// second) × 0.5; further channels are ignored and a one-sample trailing frame
// gives that sample × 0.5. With 0 or 1 channels the samples pass unchanged.
std::vector<float> downmix(std::span<const float> interleaved, std::uint16_t channels);

}  // namespace rara::capture::dsp
