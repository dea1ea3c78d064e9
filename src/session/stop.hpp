#pragma once
// Stopping a session: capture stops at once, the recognition backlog drains
// with progress events, untranscribed audio becomes gap records, and the
// stored meeting is closed before the answer.

#include <optional>
#include <vector>

#include "session/active_session.hpp"

namespace rara::session {

struct TranscriptGap {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  GapReason reason = GapReason::SttStalled;
};

// The body of rara_stop_session.
Result<StopSessionResult> stop_session(const SharedEnv& env, const std::string& session_id);

// Waits for the forwarder to end (or the drain to stall) and answers the
// gaps of an incomplete transcript, or nothing when it is complete.
std::optional<std::vector<TranscriptGap>> drain_transcript(const SessionEnv& env,
                                                           const std::string& session_id,
                                                           stt::SttBacklog& backlog,
                                                           core::Task<Unit> forwarder,
                                                           ForwarderControl& control);

// Asks the forwarder to stop reading and write the rows it holds, and
// aborts it when that takes longer than the session's bound.
void finish_forwarder(const SessionEnv& env, core::Task<Unit>& forwarder,
                      ForwarderControl& control);

// One gap row per gap record of the answer, in order.
std::vector<store::SegmentRow> collect_gap_rows(const std::vector<TranscriptSegment>& segments);

}  // namespace rara::session
