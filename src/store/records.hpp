#pragma once
// The records the meeting session hands to the store, and the enumerations
// of a transcript row with their stored (and answered) texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rara::store {

enum class SegmentKind : std::uint8_t { Speech = 0, Gap = 1 };
enum class SegmentChannel : std::uint8_t { Self_ = 0, Remote = 1, Mixed = 2 };
enum class GapReason : std::uint8_t { SttStalled = 0, SttFailed = 1 };
enum class MeetingSource : std::uint8_t { Desktop = 0, Bot = 1 };
// States of a push_queue row; nothing in this program fills that table.
enum class PushState : std::uint8_t { Pending = 0, InFlight = 1, Done = 2, Failed = 3 };

std::string_view to_text(SegmentKind v);
std::string_view to_text(SegmentChannel v);
std::string_view to_text(GapReason v);
std::string_view to_text(MeetingSource v);
std::string_view to_text(PushState v);

// Exact, case-sensitive decoding of the stored texts; nullopt for anything
// else.
std::optional<SegmentKind> segment_kind_from_text(std::string_view s);
std::optional<SegmentChannel> segment_channel_from_text(std::string_view s);
std::optional<GapReason> gap_reason_from_text(std::string_view s);
std::optional<MeetingSource> meeting_source_from_text(std::string_view s);
std::optional<PushState> push_state_from_text(std::string_view s);

// The meeting row to write.
struct MeetingRecord {
  std::optional<std::int64_t> ended_at;  // ms since the Unix epoch
  std::string id;
  std::string title;
  std::optional<std::string> locale;
  std::int64_t started_at = 0;  // ms since the Unix epoch
  MeetingSource source = MeetingSource::Desktop;
  bool mic_active = false;
  bool system_active = false;
  bool complete = false;
};

// The consent row written with the meeting at the start of a session.
struct ConsentRecord {
  std::optional<std::int64_t> objection_at_ms;
  std::string announce_version;
  std::int64_t announce_shown_at_ms = 0;
  std::int64_t acknowledged_at_ms = 0;
  bool objection_raised = false;
};

// One transcript row to append. Speech rows name their side (self or
// remote) and carry no reason; gap rows have no text, the mixed channel and
// a reason.
struct SegmentRow {
  std::string text;
  std::int64_t start_ms = 0;  // meeting time
  std::int64_t end_ms = 0;
  SegmentKind kind = SegmentKind::Speech;
  SegmentChannel channel = SegmentChannel::Self_;
  std::optional<GapReason> gap_reason;
};

}  // namespace rara::store
