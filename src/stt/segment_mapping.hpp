#pragma once
// Turns the decoder's segments of one speech window into cleaned transcript
// segments in meeting time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "stt/transcriber.hpp"

namespace rara::stt {

// One recognised segment on its way to the transcript forwarder.
struct TranscribedSegment {
  std::string text;
  std::uint64_t start_ms = 0;  // meeting time
  std::uint64_t end_ms = 0;    // meeting time
  bool remote = false;         // copied from the speech window
  bool operator==(const TranscribedSegment&) const = default;
};

// start_ms + floor(n × 1000 / 16000), saturating: the window's end as its
// samples say, whatever its end_ms claims.
std::uint64_t window_end_ms(std::uint64_t start_ms, std::size_t n_samples);

// With timestamps (some segment has t1 > t0 and t1 > 0): one segment each,
// trimmed, cleaned, its times clamped into the window; empty texts dropped.
// Without: the trimmed texts joined with blanks, cleaned, as one segment over
// the whole window.
std::vector<TranscribedSegment> map_segments(const std::vector<WhisperSegment>& segments,
                                             std::uint64_t start_ms, std::uint64_t window_end,
                                             bool remote);

}  // namespace rara::stt
