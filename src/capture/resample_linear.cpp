#include "capture/resample_linear.hpp"

#include <algorithm>
#include <cmath>

namespace rara::capture::dsp {

namespace {

// Mean of samples i-2..i+2, bounds clipped to the input, summed in single
// precision and divided by how many were summed.
std::vector<float> five_sample_mean(std::span<const float> s) {
  std::vector<float> out(s.size());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t lo = i >= 2 ? i - 2 : 0;
    std::size_t hi = std::min(i + 2, n - 1);
    float sum = 0.0f;
    for (std::size_t k = lo; k <= hi; ++k) sum += s[k];
    out[i] = sum / static_cast<float>(hi - lo + 1);
  }
  return out;
}

}  // namespace

std::vector<float> resample_linear(std::span<const float> samples, std::uint32_t from_rate,
                                   std::uint32_t to_rate) {
  if (samples.empty() || from_rate == to_rate) return {samples.begin(), samples.end()};
  // A zero rate has no meaningful ratio (it would be 0 or infinite).
  if (from_rate == 0 || to_rate == 0) return {};

  const double ratio = static_cast<double>(from_rate) / static_cast<double>(to_rate);
  const auto count =
      static_cast<std::size_t>(std::floor(static_cast<double>(samples.size()) / ratio));

  std::vector<float> smoothed;
  std::span<const float> s = samples;
  if (to_rate < from_rate) {
    smoothed = five_sample_mean(samples);
    s = smoothed;
  }

  std::vector<float> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double p = static_cast<double>(i) * ratio;
    const auto k = static_cast<std::size_t>(std::floor(p));
    if (k + 1 < s.size()) {
      const auto f = static_cast<float>(p - static_cast<double>(k));
      out.push_back(s[k] + (s[k + 1] - s[k]) * f);
    } else if (k < s.size()) {
      out.push_back(s[k]);
    }
  }
  return out;
}

}  // namespace rara::capture::dsp
