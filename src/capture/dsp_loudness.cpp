/*
 * Levels a mono stream by measuring its loudness and applying a gain with a ceiling. Samples
 * gather in a block; each full block goes to the meter, whose integrated reading sets the gain for
 * the samples that follow. Every gained sample enters a ring together with the factor that holds
 * it under the ceiling, and leaves it later multiplied by that factor. Block, ring and gain
 * persist between calls, so buffers may have any length but must arrive in stream order.
 */
#include "capture/dsp_loudness.hpp"

#include <cmath>

#include <ebur128.h>

#include "core/log.hpp"

namespace rara::capture::dsp {

namespace {

constexpr std::string_view kLogTarget = "zuna_rara_lib::capture::dsp";

std::string_view ebur128_error_text(int code) {
  switch (code) {
    case EBUR128_ERROR_NOMEM:
      return "out of memory";
    case EBUR128_ERROR_INVALID_MODE:
      return "invalid mode";
    case EBUR128_ERROR_INVALID_CHANNEL_INDEX:
      return "invalid channel index";
    case EBUR128_ERROR_NO_CHANGE:
      return "no change";
    default:
      return "unknown libebur128 error";
  }
}

class Ebur128Meter final : public LoudnessMeter {
 public:
  explicit Ebur128Meter(ebur128_state* state) : state_(state) {}
  // The meter owns the C state, which is why copying is deleted: two owners would destroy it
  // twice.
  ~Ebur128Meter() override { ebur128_destroy(&state_); }
  Ebur128Meter(const Ebur128Meter&) = delete;
  Ebur128Meter& operator=(const Ebur128Meter&) = delete;

  Result<Unit> add_frames(std::span<const float> frames) override {
    const int rc = ebur128_add_frames_float(state_, frames.data(), frames.size());
    if (rc != EBUR128_SUCCESS) return fail(std::string(ebur128_error_text(rc)));
    return ok();
  }

  double integrated_loudness() override {
    double lufs = -HUGE_VAL;
    if (ebur128_loudness_global(state_, &lufs) != EBUR128_SUCCESS) return -HUGE_VAL;
    return lufs;
  }

 private:
  ebur128_state* state_;
};

}  // namespace

Result<std::unique_ptr<LoudnessMeter>> make_ebur128_meter() {
  // Histogram mode keeps the integrated loudness a fixed-cost read: without it
  // libebur128 walks every block since the stream began on each read, and the
  // normaliser reads after every 512 samples of a meeting that may last hours.
  ebur128_state* state =
      ebur128_init(1, 48000, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
  if (state == nullptr)
    return fail("failed to create loudness meter: libebur128 could not allocate its state");
  return std::unique_ptr<LoudnessMeter>(new Ebur128Meter(state));
}

Result<LoudnessNormalizer> LoudnessNormalizer::create() {
  auto meter = make_ebur128_meter();
  if (!meter) return fail(meter.error());
  return LoudnessNormalizer(std::move(*meter));
}

LoudnessNormalizer::LoudnessNormalizer(std::unique_ptr<LoudnessMeter> meter)
    : meter_(std::move(meter)) {
  block_.reserve(kBlock);
  delay_.fill(0.0f);
  // The ring starts as silence with neutral factors, so the first 479 outputs are zeros.
  factors_.fill(1.0f);
}

void LoudnessNormalizer::process(std::span<float> samples) {
  for (float& sample : samples) {
    const float x = sample;
    block_.push_back(x);
    if (block_.size() == kBlock) {
      if (auto added = meter_->add_frames(block_); !added) {
        rara::log::warn(kLogTarget, "loudness meter rejected frames: {}", added.error());
      } else {
        const double lufs = meter_->integrated_loudness();
        // Negative infinity, the reading before anything passed the gates, fails this test and
        // leaves the previous gain in force, as does a reading of 0 or above.
        if (std::isfinite(lufs) && lufs < 0.0) {
          const auto d = static_cast<float>(static_cast<double>(kTargetLufs) - lufs);
          // Decibels to a linear factor: at -33 LUFS d is 10 and the gain about 3.16; at -17 it is
          // -6 and the gain about 0.5.
          gain_ = std::pow(10.0f, d / 20.0f);
        }
      }
      // Cleared even after a rejected block, or the size would pass kBlock and the equality test
      // above would never match again.
      block_.clear();
    }
    const float v = x * gain_;
    delay_[ring_pos_] = v;
    factors_[ring_pos_] = std::fabs(v) > ceiling_ ? ceiling_ / std::fabs(v) : 1.0f;
    // After the step the position points at the oldest slot, which the next sample will overwrite,
    // so it is read now.
    ring_pos_ = (ring_pos_ + 1) % kRing;
    sample = delay_[ring_pos_] * factors_[ring_pos_];
  }
}

}  // namespace rara::capture::dsp
