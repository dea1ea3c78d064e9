#pragma once
// The transcript forwarder of a session: every recognised segment becomes a
// live record, an event to the page at once, and a stored row in batches of
// 8 or every 5 s.

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "session/active_session.hpp"
#include "store/records.hpp"
#include "stt/segment_mapping.hpp"

namespace rara::session {

inline constexpr std::size_t kBatchRows = 8;

struct ForwarderInputs {
  SharedEnv env;
  std::string session_id;
  SharedFlag objected;
  std::shared_ptr<LiveTranscript> live;
  core::Receiver<stt::TranscribedSegment> segments;
  std::shared_ptr<store::SessionPersistence> persistence;  // null: store unavailable
  std::shared_ptr<ForwarderControl> control;
};

// The task body. `stop` is the hard abort: it ends the task at its next wait
// without the final flush. The control's finish request ends the reading and
// still flushes.
void forward_transcript(ForwarderInputs in, std::stop_token stop);

// The stored row of a live record: gap records always become gap rows;
// speech records only when their channel is "self" or "remote".
std::optional<store::SegmentRow> segment_row_from(const TranscriptSegment& segment);

// Stores one batch on the blocking pool and logs the outcome; the session's
// first failed write is also reported to the page. Answers false when `stop`
// was requested while it waited (the job runs on, unlogged).
bool persist_segments(core::EventSink& events, const std::string& session_id,
                      const std::shared_ptr<store::SessionPersistence>& persistence,
                      std::vector<store::SegmentRow> rows, std::stop_token stop = {});

}  // namespace rara::session
