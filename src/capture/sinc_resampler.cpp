/*
 * Resamples a stream by evaluating a windowed-sinc filter at each output instant. The constructor
 * tabulates the filter at evenly spaced fractional offsets; process() appends a chunk to the
 * history, has output_at() blend the dot products of neighbouring table rows, then drops history
 * that no later output reaches. base_ and next_output_ are absolute positions carried from call to
 * call, so chunks join without a seam, provided they come in order from one stream.
 */
#include "capture/sinc_resampler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/format.hpp"

namespace rara::capture::dsp {

namespace {

// Blackman-Harris over x in [0, 1], squared: a very low side-lobe window, so
// little energy above the cut-off folds back into the speech band.
double blackman_harris2(double x) {
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  const double w = 2.0 * std::numbers::pi * x;
  const double bh = a0 - a1 * std::cos(w) + a2 * std::cos(2.0 * w) - a3 * std::cos(3.0 * w);
  return bh * bh;
}

double sinc(double x) {
  // The limit at zero, where the quotient below would be 0/0.
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// Eight independent partial sums, so the compiler can keep them in vector
// lanes without reordering any single sum.
float dot(const float* a, const float* b, std::size_t n) {
  float acc[8] = {};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (std::size_t k = 0; k < 8; ++k) acc[k] += a[i + k] * b[i + k];
  }
  for (; i < n; ++i) acc[0] += a[i] * b[i];
  return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

}  // namespace

SincSettings capture_sinc_settings(std::uint32_t input_rate) {
  SincSettings s;
  // 16000 Hz gives ratio 3, hence 512 taps and cubic; 44100 Hz gives about 1.088, hence 256 taps
  // and linear; 96000 Hz gives exactly 0.5, which fails the r > 0.5 test and takes the last
  // branch. A rate of 0 gives an infinite ratio, which create() refuses.
  s.ratio = static_cast<double>(48000) / static_cast<double>(input_rate);
  const double r = s.ratio;
  if (r >= 2.0) {
    s.sinc_len = 512;
    s.interpolation = SincInterpolation::Cubic;
  } else if (r >= 1.5) {
    s.sinc_len = 384;
    s.interpolation = SincInterpolation::Cubic;
  } else if (r > 1.0) {
    s.sinc_len = 256;
    s.interpolation = SincInterpolation::Linear;
  } else if (r > 0.5) {
    s.sinc_len = 384;
    s.interpolation = SincInterpolation::Linear;
  } else {
    s.sinc_len = 512;
    s.interpolation = SincInterpolation::Cubic;
  }
  s.oversampling = s.sinc_len;
  s.cutoff = 0.95;
  s.max_relative_ratio = 2.0;
  s.chunk = 512;
  return s;
}

Result<std::unique_ptr<SincResampler>> SincResampler::create(const SincSettings& settings) {
  if (!std::isfinite(settings.ratio) || settings.ratio <= 0.0)
    return fail(rara::format("invalid resampling ratio: {}", settings.ratio));
  // Negating the wanted condition refuses NaN as well, since a comparison with NaN is false.
  if (!(settings.max_relative_ratio >= 1.0))
    return fail(rara::format("invalid maximum relative ratio: {}", settings.max_relative_ratio));
  if (settings.sinc_len == 0 || settings.sinc_len % 2 != 0)
    return fail(rara::format("sinc length must be even and non-zero, got {}", settings.sinc_len));
  if (settings.oversampling == 0) return fail("oversampling factor must be non-zero");
  if (settings.chunk == 0) return fail("chunk size must be non-zero");
  if (!(settings.cutoff > 0.0 && settings.cutoff <= 1.0))
    return fail(rara::format("invalid relative cut-off: {}", settings.cutoff));
  return std::unique_ptr<SincResampler>(new SincResampler(settings));
}

SincResampler::SincResampler(const SincSettings& settings) : settings_(settings) {
  build_table();
  const std::size_t half = settings_.sinc_len / 2;
  history_.assign(half, 0.0f);  // silence before the first sample
  // The first output, at input time 0, has its leftmost tap at sample -half, which is now index 0
  // of the history.
  base_ = -static_cast<std::int64_t>(half);
  history_.reserve(settings_.sinc_len + 2 * settings_.chunk + 4);
}

void SincResampler::build_table() {
  const std::size_t len = settings_.sinc_len;
  const std::size_t os = settings_.oversampling;
  const double half = static_cast<double>(len) / 2.0;
  // Downsampling lowers the output's Nyquist limit, so the cut-off follows it: ratio 0.5 with
  // cutoff 0.95 gives 0.475 of the input Nyquist.
  const double fc = settings_.cutoff * std::min(1.0, settings_.ratio);
  taps_ = len + 2;
  phases_ = os + 3;
  table_.assign(taps_ * phases_, 0.0f);
  std::vector<double> row(taps_);
  for (std::size_t r = 0; r < phases_; ++r) {
    // Row r holds phase r - 1. The extra rows before phase 0 and after phase oversampling give the
    // cubic blend a neighbour on both sides at either end of the range.
    const double q = static_cast<double>(r) - 1.0;
    double sum = 0.0;
    for (std::size_t m = 0; m < taps_; ++m) {
      // Distance from the output instant to input tap m.
      const double tau = q / static_cast<double>(os) + half - static_cast<double>(m);
      double v = 0.0;
      if (std::abs(tau) < half) v = fc * sinc(fc * tau) * blackman_harris2((tau + half) / len);
      row[m] = v;
      sum += v;
    }
    // Unity gain at DC for every phase.
    for (std::size_t m = 0; m < taps_; ++m)
      table_[r * taps_ + m] = static_cast<float>(sum != 0.0 ? row[m] / sum : 0.0);
  }
}

float SincResampler::output_at(std::int64_t whole, double frac) const {
  const std::int64_t half = static_cast<std::int64_t>(settings_.sinc_len / 2);
  // Tap 0 falls on input sample whole - half; subtracting base_ turns that into a history index.
  const float* x = history_.data() + (whole - half - base_);
  // With oversampling 256, frac 0.3 gives phi 76.8, so p is 76 and d is 0.8; the linear blend then
  // uses rows 77 and 78, which hold phases 76 and 77.
  const double phi = frac * static_cast<double>(settings_.oversampling);
  auto p = static_cast<std::size_t>(std::floor(phi));
  // Keeps p + 3 within the last table row should the product round up to the full oversampling.
  if (p >= settings_.oversampling) p = settings_.oversampling - 1;
  const auto d = static_cast<float>(phi - static_cast<double>(p));
  auto at = [&](std::size_t row) { return dot(table_.data() + row * taps_, x, taps_); };
  if (settings_.interpolation == SincInterpolation::Linear) {
    const float v1 = at(p + 1), v2 = at(p + 2);
    return v1 + (v2 - v1) * d;
  }
  // Cubic Lagrange through the phases p-1, p, p+1, p+2.
  const float v0 = at(p), v1 = at(p + 1), v2 = at(p + 2), v3 = at(p + 3);
  const float dm1 = d - 1.0f, dm2 = d - 2.0f, dp1 = d + 1.0f;
  return v0 * (-d * dm1 * dm2 / 6.0f) + v1 * (dp1 * dm1 * dm2 / 2.0f) +
         v2 * (-dp1 * d * dm2 / 2.0f) + v3 * (dp1 * d * dm1 / 6.0f);
}

Result<std::vector<float>> SincResampler::process(std::span<const float> chunk) {
  // A wrong size is refused before the history changes, so the stream position stays where it was.
  if (chunk.size() != settings_.chunk)
    return fail(
        rara::format("expected a chunk of {} frames, got {}", settings_.chunk, chunk.size()));
  history_.insert(history_.end(), chunk.begin(), chunk.end());

  const std::int64_t half = static_cast<std::int64_t>(settings_.sinc_len / 2);
  const std::int64_t end = base_ + static_cast<std::int64_t>(history_.size());
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(static_cast<double>(settings_.chunk) * settings_.ratio) + 2);
  for (;;) {
    // Computed from the output count, not by adding a step each time, so rounding errors do not
    // build up over a long stream.
    const double t = static_cast<double>(next_output_) / settings_.ratio;
    const double whole_d = std::floor(t);
    const auto whole = static_cast<std::int64_t>(whole_d);
    // The last of the sinc_len + 2 taps reads sample whole + half + 1. With 256 taps and a first
    // chunk of 512, end is 512, so whole can go up to 382.
    if (whole + half + 1 >= end) break;  // the last tap is not here yet
    out.push_back(output_at(whole, t - whole_d));
    ++next_output_;
  }
  // Keep only what the next output still reaches back to.
  const double t_next = static_cast<double>(next_output_) / settings_.ratio;
  const std::int64_t keep_from = static_cast<std::int64_t>(std::floor(t_next)) - half;
  if (keep_from > base_) {
    // The cap matters when outputs lie so far apart that the next one needs nothing held now: the
    // history empties and base_ becomes the index of the next input sample.
    const auto drop =
        std::min<std::size_t>(static_cast<std::size_t>(keep_from - base_), history_.size());
    history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
    base_ += static_cast<std::int64_t>(drop);
  }
  return out;
}

}  // namespace rara::capture::dsp
