#pragma once
// Conversions and arithmetic that must neither wrap nor be undefined.
#include <cmath>
#include <cstdint>
#include <limits>

namespace rara::capture {

// a - b, or 0 when b is larger.
constexpr std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Truncates toward zero; negative values and NaN give 0, values beyond the
// range give its maximum.
inline std::uint64_t f64_to_u64(double v) {
  if (!(v > 0.0)) return 0;
  // 2^64 is exactly representable; anything at or above it saturates.
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

}  // namespace rara::capture
