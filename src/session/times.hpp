#pragma once
// Time values as a session stores and compares them.

#include <cstdint>
#include <limits>

#include "core/clock.hpp"

namespace rara::session {

// Wall-clock milliseconds since the Unix epoch; a clock before 1970 reads 0.
inline std::int64_t wall_ms_since_epoch(const core::Clock& clock) {
  const std::int64_t ms = clock.wall_ms();
  return ms < 0 ? 0 : ms;
}

// Unsigned milliseconds into the signed columns of the store, saturating.
inline std::int64_t to_stored_ms(std::uint64_t ms) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return ms > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(ms);
}

}  // namespace rara::session
