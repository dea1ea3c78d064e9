#pragma once
// What one recognition speed means for meetings of 30, 60 and 90 minutes:
// whether the transcript keeps up, how far it lags at the end, and how much
// audio waits for recognition. Pure.

#include <cstdint>
#include <optional>

#include "probe/model.hpp"

namespace rara::probe::runner {

inline constexpr double SPEECH_RATIO = 0.7;
inline constexpr double MEETING_LENGTHS_S[] = {1800.0, 3600.0, 5400.0};
inline constexpr std::uint64_t BACKLOG_BYTES_PER_SECOND = 64000;      // 16 kHz mono f32
inline constexpr std::uint64_t DESIGN_BACKLOG_CAP_BYTES = 402653184;  // 384 MiB
inline constexpr double DESIGN_BACKLOG_CAP_SECONDS = 12000.0;

// Nothing for a speed below zero, infinite or not a number; zero (also
// negative zero) is a stalled projection.
std::optional<Projection> project_meetings(double rtf);

}  // namespace rara::probe::runner
