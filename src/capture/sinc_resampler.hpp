#pragma once
// A band-limited windowed-sinc resampler with a fixed ratio that takes fixed
// chunks of one channel and returns, for each chunk, every output sample the
// input seen so far determines. Output sample j stands for input time
// j / ratio, so the resampled stream is not shifted in time: the filter's
// look-ahead shows only as fewer samples out of the first chunk.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace rara::capture::dsp {

enum class SincInterpolation : std::uint8_t { Linear, Cubic };

struct SincSettings {
  double ratio = 1.0;               // output rate / input rate
  double max_relative_ratio = 2.0;  // how far the ratio may ever move (it never does here)
  std::size_t sinc_len = 256;       // taps of the filter
  double cutoff = 0.95;             // relative to the input Nyquist; scaled by ratio when ratio < 1
  std::size_t oversampling = 256;   // table points per input sample
  SincInterpolation interpolation = SincInterpolation::Linear;
  std::size_t chunk = 512;  // input frames per call
};

// The settings capture uses to bring a source of `input_rate` to 48 000 Hz:
// sinc length and interpolation chosen by the ratio, oversampling equal to
// the sinc length, cut-off 0.95, chunks of 512 frames.
SincSettings capture_sinc_settings(std::uint32_t input_rate);

// What the stream processing needs of a chunked resampler; tests swap in one
// that fails.
class ChunkResampler {
 public:
  virtual ~ChunkResampler() = default;
  // Input frames each call takes.
  virtual std::size_t chunk_size() const = 0;
  virtual Result<std::vector<float>> process(std::span<const float> chunk) = 0;
};

class SincResampler final : public ChunkResampler {
 public:
  // Fails for a ratio that is not a positive finite number, a sinc length
  // that is zero or odd, zero oversampling or a zero chunk.
  static Result<std::unique_ptr<SincResampler>> create(const SincSettings& settings);

  std::size_t chunk_size() const override { return settings_.chunk; }
  Result<std::vector<float>> process(std::span<const float> chunk) override;

  const SincSettings& settings() const { return settings_; }

 private:
  explicit SincResampler(const SincSettings& settings);
  void build_table();
  float output_at(std::int64_t whole, double frac) const;

  SincSettings settings_;
  std::size_t taps_ = 0;      // sinc_len + 2: one spare tap each side for the outer phases
  std::size_t phases_ = 0;    // oversampling + 3: phases -1 .. oversampling + 1
  std::vector<float> table_;  // phases_ rows of taps_ coefficients
  // Input history: history_[i] is input sample base_ + i.
  std::vector<float> history_;
  std::int64_t base_ = 0;
  std::uint64_t next_output_ = 0;
};

}  // namespace rara::capture::dsp
