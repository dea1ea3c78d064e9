#pragma once
// Consent acknowledgement checks and the meeting-locale rule of a start.

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "session/vocabulary.hpp"

namespace rara::session {

inline constexpr std::string_view kAnnounceVersion = "local-v1";
inline constexpr std::uint64_t kFutureToleranceMs = 120'000;
inline constexpr std::uint64_t kMaxAcknowledgementAgeMs = 600'000;

// The first failing check's refusal text, in the fixed order of the checks.
Result<Unit> validate_consent(const ConsentAck& ack, std::uint64_t now_ms);

// Trimmed language; absent when absent, blank or "auto" in any ASCII case.
std::optional<std::string> meeting_locale(const std::optional<std::string>& language);

}  // namespace rara::session
