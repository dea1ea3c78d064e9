#pragma once
// The records a meeting session shares with the page: command arguments,
// answers, live transcript records and the state event, with their exact
// JSON forms and refusal texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "store/records.hpp"

namespace rara::session {

struct ConsentAck {
  std::string announce_version;
  std::uint64_t announce_shown_at_ms = 0;
  std::uint64_t acknowledged_at_ms = 0;
};

struct StartSessionArgs {
  std::optional<std::string> microphone;
  bool system_audio = false;
  std::string model_id;
  std::optional<std::string> language;
  ConsentAck consent;
};

// Readers with serde's rules (object keys in byte order, array form, the
// first failing test wins). The error is the detail text of the refusal.
Result<ConsentAck, json::ArgError> read_consent_ack(const Json& value);
Result<StartSessionArgs, json::ArgError> read_start_session_args(const Json& value);

struct StartSessionResult {
  std::string session_id;
  bool mic_active = false;
  bool system_active = false;
  bool persistence_available = false;
  std::optional<std::string> persistence_error;
};
Json to_json(const StartSessionResult& r);

// The kinds and gap reasons are the stored ones, with the same texts.
using store::GapReason;
using store::SegmentKind;

// One record of a session's live transcript.
struct TranscriptSegment {
  std::string session_id;
  std::string channel;  // "self", "remote" or "mixed"
  std::string text;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  SegmentKind kind = SegmentKind::Speech;
  std::optional<GapReason> reason;
};
Json to_json(const TranscriptSegment& s);

struct StopSessionResult {
  std::vector<TranscriptSegment> segments;
  bool complete = false;
};
Json to_json(const StopSessionResult& r);

enum class PurgeVerdict : std::uint8_t { Destroyed = 0, BytesRemain = 1, NotDestroyed = 2 };
std::string_view verdict_json_text(PurgeVerdict v);  // "destroyed", ...
std::string_view verdict_log_name(PurgeVerdict v);   // "Destroyed", ...

struct ObjectionResult {
  PurgeVerdict transcript = PurgeVerdict::Destroyed;
  std::optional<std::string> reason;
};
Json to_json(const ObjectionResult& r);

// States of "rara://session-state".
inline constexpr std::string_view kRunning = "running";
inline constexpr std::string_view kFinishing = "finishing";
inline constexpr std::string_view kStalled = "stalled";
inline constexpr std::string_view kStopped = "stopped";
inline constexpr std::string_view kFailed = "failed";

inline constexpr std::string_view kSessionStateEvent = "rara://session-state";
inline constexpr std::string_view kTranscriptSegmentEvent = "rara://transcript-segment";
inline constexpr std::string_view kDrainProgressEvent = "rara://drain-progress";
// A running session's stored copy stopped growing: {"sessionId", "reason"}.
inline constexpr std::string_view kPersistenceFailedEvent = "rara://persistence-failed";

Json session_state_payload(std::string_view session_id, std::string_view state, bool mic_active,
                           bool system_active);

// "%Y-%m-%dT%H:%M:%SZ" of the whole second containing the instant, in UTC.
std::string format_meeting_title(std::int64_t unix_ms);

// "rara-{ms}-{n}": takes the next value of the process-wide counter first,
// then reads the clock.
std::string make_session_id(const core::Clock& clock);
std::string format_session_id(std::int64_t unix_ms, std::uint64_t counter);

}  // namespace rara::session
