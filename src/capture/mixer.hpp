#pragma once
// Alignment of the two sources in 600 ms windows: buffers, window energies
// and the clipped mix.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "capture/source.hpp"

namespace rara::capture {

// The energy one window carried from each source.
struct WindowEnergy {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  float mic_energy = 0.0f;     // sum of squares of the window's microphone samples
  float system_energy = 0.0f;  // the same for the system audio
};

namespace mixer {

// Appends the chunk and, when the buffer then holds more than `max_buffered`
// samples, drops the oldest excess with a warning naming the source.
void push_samples(std::deque<float>& buffer, std::span<const float> samples,
                  std::size_t max_buffered, CaptureSource source);

// Removes exactly n samples: the first n, or all there are followed by zeros.
std::vector<float> pop_window(std::deque<float>& buffer, std::size_t n);

// Sum of squares, accumulated in single precision from first to last.
float energy(std::span<const float> samples);

// a[i] + b[i] (a missing sample counts as 0); a sum beyond ±1.0 becomes
// exactly ±1.0.
std::vector<float> mix(std::span<const float> a, std::span<const float> b);

}  // namespace mixer
}  // namespace rara::capture
