/*
 * Turns one speed, in seconds of audio recognised per second, into backlog and lag for each
 * meeting length. Speech is taken to arrive at SPEECH_RATIO seconds per second, so a slower speed
 * leaves the difference waiting. The figures and the outcome follow from that comparison, with
 * zero handled apart because the lag formula divides by the speed.
 */
#include "probe/projection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rara::probe::runner {
namespace {

// Rounded half away from zero, then saturated into u64.
std::uint64_t saturating_bytes(double value) {
  const double rounded = std::round(value);
  if (!(rounded > 0.0)) return 0;
  // The bound is 2^64, since the largest u64 has no exact double and casting 2^64 or more is
  // undefined.
  if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

}  // namespace

std::optional<Projection> project_meetings(double x) {
  if (std::isnan(x) || std::isinf(x) || x < 0.0) return std::nullopt;
  if (x == 0.0) x = 0.0;  // negative zero projects (and is written) like zero
  const double backlog_rate = std::max(SPEECH_RATIO - x, 0.0);
  Projection p;
  p.rtf = x;
  p.rtf_provenance = "measured";
  p.speech_ratio = SPEECH_RATIO;
  p.speech_ratio_provenance = "estimated";
  for (double length : MEETING_LENGTHS_S) {
    // At x = 0.5 an hour leaves 720 s of audio waiting (46,080,000 bytes) and a lag of (1.4 - 1) *
    // 3600 = 1440 s.
    MeetingProjection m;
    m.meeting_seconds = length;
    m.peak_backlog_audio_seconds = length * backlog_rate;
    if (x == 0.0)
      m.lag_seconds =
          m.peak_backlog_audio_seconds > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
    else
      m.lag_seconds = std::max((SPEECH_RATIO / x - 1.0) * length, 0.0);
    m.peak_backlog_bytes = saturating_bytes(static_cast<double>(BACKLOG_BYTES_PER_SECOND) *
                                            m.peak_backlog_audio_seconds);
    m.reaches_design_backlog_cap = m.peak_backlog_bytes >= DESIGN_BACKLOG_CAP_BYTES ||
                                   m.peak_backlog_audio_seconds >= DESIGN_BACKLOG_CAP_SECONDS;
    m.lag_exceeds_the_meeting = m.lag_seconds >= length;
    p.meetings.push_back(m);
  }
  p.sustain = x / SPEECH_RATIO;
  if (x == 0.0)
    p.outcome = SustainOutcome::Stalled;
  else if (x > SPEECH_RATIO)
    p.outcome = SustainOutcome::KeepsUp;
  else if (x == SPEECH_RATIO)
    p.outcome = SustainOutcome::KeepsUpExactly;
  else
    p.outcome = SustainOutcome::FallsBehind;
  return p;
}

}  // namespace rara::probe::runner
