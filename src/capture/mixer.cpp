/*
 * Buffers each source's samples, cuts them into equal windows, and measures and mixes those
 * windows.
 */
#include "capture/mixer.hpp"

#include <algorithm>
#include <cmath>

#include "core/log.hpp"

namespace rara::capture::mixer {

void push_samples(std::deque<float>& buffer, std::span<const float> samples,
                  std::size_t max_buffered, CaptureSource source) {
  buffer.insert(buffer.end(), samples.begin(), samples.end());
  if (buffer.size() > max_buffered) {
    // With a limit of 100, a buffer grown to 130 loses its first 30. A chunk longer than the limit
    // keeps only its own newest samples.
    const std::size_t excess = buffer.size() - max_buffered;
    rara::log::warn("zuna_rara_lib::capture::mixer",
                    "alignment buffer overflow ({}): dropping {} oldest samples",
                    source_text(source), excess);
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(excess));
  }
}

std::vector<float> pop_window(std::deque<float>& buffer, std::size_t n) {
  std::vector<float> out(n, 0.0f);
  // Bounds both the copy and the erase, so a short or empty buffer is drained and the rest of the
  // window stays zero.
  const std::size_t take = std::min(n, buffer.size());
  std::copy_n(buffer.begin(), take, out.begin());
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(take));
  return out;
}

float energy(std::span<const float> samples) {
  float sum = 0.0f;
  for (float x : samples) sum += x * x;
  return sum;
}

std::vector<float> mix(std::span<const float> a, std::span<const float> b) {
  std::vector<float> out(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < out.size(); ++i) {
    float m = (i < a.size() ? a[i] : 0.0f) + (i < b.size() ? b[i] : 0.0f);
    // Dividing by the magnitude leaves only the sign: 0.8 + 0.7 = 1.5 becomes 1.0, and -1.5
    // becomes -1.0.
    if (std::fabs(m) > 1.0f) m = m / std::fabs(m);
    out[i] = m;
  }
  return out;
}

}  // namespace rara::capture::mixer
