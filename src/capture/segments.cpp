/*
 * Turns detector segments into speech-window messages: each one long enough is given
 * whole-millisecond bounds, labelled by comparing the window energies under those bounds, and
 * moved into the channel. The energies are only read here, so a segment is judged by whatever
 * windows the caller still holds.
 */
#include "capture/segments.hpp"

#include <algorithm>

#include "capture/numeric.hpp"
#include "core/log.hpp"

namespace rara::capture {

namespace {

constexpr std::string_view kLogTarget = "zuna_rara_lib::capture::pipeline";

}  // namespace

bool system_dominates(const std::deque<WindowEnergy>& energies, std::uint64_t start_ms,
                      std::uint64_t end_ms) {
  double mic = 0.0, sys = 0.0;
  for (const WindowEnergy& w : energies) {
    const std::uint64_t lo = std::max(start_ms, w.start_ms);
    const std::uint64_t hi = std::min(end_ms, w.end_ms);
    if (hi <= lo) continue;
    const std::uint64_t span = sat_sub(w.end_ms, w.start_ms);
    // A window of 600 to 1200 ms against a segment of 900 to 1500 ms overlaps for 300 of 600 ms,
    // so its energies count by half.
    const double weight = static_cast<double>(hi - lo) / static_cast<double>(span == 0 ? 1 : span);
    mic += weight * static_cast<double>(w.mic_energy);
    sys += weight * static_cast<double>(w.system_energy);
  }
  // Equal sums, including the 0 and 0 of no overlap, count as the microphone.
  return sys > mic;
}

void send_segments(const std::deque<WindowEnergy>& energies,
                   const core::Sender<SpeechWindow>& segment_tx, std::vector<VadSegment> segments) {
  for (VadSegment& segment : segments) {
    if (segment.samples.size() < kMinSegmentSamples) {
      rara::log::debug(kLogTarget, "dropping short VAD segment ({} samples < {})",
                       segment.samples.size(), kMinSegmentSamples);
      continue;
    }
    const std::uint64_t start = f64_to_u64(segment.start_ms);
    const std::uint64_t end = f64_to_u64(segment.end_ms);
    SpeechWindow window{std::move(segment.samples), start, end,
                        system_dominates(energies, start, end)};
    if (!segment_tx.send(std::move(window)))
      rara::log::debug(kLogTarget, "segment receiver closed; dropping segment");
  }
}

}  // namespace rara::capture
