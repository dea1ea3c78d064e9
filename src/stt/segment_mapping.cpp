/*
 * Places the decoder's segments on the meeting clock and passes their text through text::clean.
 * One choice holds for the whole window: either the segments stay separate with their own times,
 * or their texts merge into one entry. The window end passed in caps the times of separate
 * segments and ends a merged one.
 */
#include "stt/segment_mapping.hpp"

#include <algorithm>

#include "core/unicode.hpp"
#include "stt/backlog.hpp"
#include "stt/decode_params.hpp"
#include "stt/text_clean.hpp"

namespace rara::stt {

namespace {

// Decoder time (10-ms units, negative read as 0) as milliseconds after `base`.
std::uint64_t at(std::uint64_t base, std::int64_t centis) {
  // With base 5000, 150 units give 6500.
  const std::uint64_t units = centis > 0 ? static_cast<std::uint64_t>(centis) : 0;
  return saturating_add(base, saturating_mul(units, 10));
}

}  // namespace

std::uint64_t window_end_ms(std::uint64_t start_ms, std::size_t n_samples) {
  // n × 1000 / 16000 is n / 16 exactly, and cannot overflow.
  return saturating_add(start_ms, static_cast<std::uint64_t>(n_samples) / (kSampleRate / 1000));
}

std::vector<TranscribedSegment> map_segments(const std::vector<WhisperSegment>& segments,
                                             std::uint64_t start_ms, std::uint64_t window_end,
                                             bool remote) {
  std::vector<TranscribedSegment> out;
  // One timed segment is enough; an untimed one beside it (t0 and t1 both 0) then gets zero length
  // at start_ms.
  const bool timestamped =
      std::any_of(segments.begin(), segments.end(),
                  [](const WhisperSegment& s) { return s.t1 > s.t0 && s.t1 > 0; });

  if (timestamped) {
    for (const auto& s : segments) {
      std::string text = text::clean(rara::unicode::trim(s.text));
      if (text.empty()) continue;
      const std::uint64_t start = std::min(window_end, at(start_ms, s.t0));
      // The start is capped first, because clamp needs its lower bound not above the upper. For a
      // window of 1000 to 3000, t0 150 and t1 250 give 2500 and 3500, cut to 3000.
      const std::uint64_t end = std::clamp(at(start_ms, s.t1), start, window_end);
      out.push_back({std::move(text), start, end, remote});
    }
    return out;
  }

  std::string joined;
  for (const auto& s : segments) {
    const std::string_view trimmed = rara::unicode::trim(s.text);
    if (trimmed.empty()) continue;
    if (!joined.empty()) joined.push_back(' ');
    joined.append(trimmed);
  }
  // Cleaning after the join also catches repeats that run across segments.
  std::string text = text::clean(joined);
  if (!text.empty()) out.push_back({std::move(text), start_ms, window_end, remote});
  return out;
}

}  // namespace rara::stt
