/*
 * Judges a start's consent against the time the caller passes in, and normalises its language.
 * Neither function keeps state or reads a clock itself.
 */
#include "session/consent.hpp"

#include <limits>

#include "core/format.hpp"
#include "core/unicode.hpp"

namespace rara::session {

Result<Unit> validate_consent(const ConsentAck& ack, std::uint64_t now_ms) {
  const std::string_view version = unicode::trim(ack.announce_version);
  if (version.empty()) return fail("consent rejected: announceVersion must not be empty");
  if (version != kAnnounceVersion)
    return fail(rara::format("consent rejected: unknown announceVersion '{}'", version));
  // Zero counts as absent. This has to be tested before the order of the two times, because a zero
  // shown time would pass that comparison.
  if (ack.announce_shown_at_ms == 0) return fail("consent rejected: announceShownAtMs is missing");
  if (ack.acknowledged_at_ms == 0) return fail("consent rejected: acknowledgedAtMs is missing");
  if (ack.acknowledged_at_ms < ack.announce_shown_at_ms)
    return fail("consent rejected: acknowledgement precedes the announcement");
  // Saturating: a clock near the top of the range must not wrap the window.
  const std::uint64_t latest =
      now_ms > std::numeric_limits<std::uint64_t>::max() - kFutureToleranceMs
          ? std::numeric_limits<std::uint64_t>::max()
          : now_ms + kFutureToleranceMs;
  if (ack.acknowledged_at_ms > latest)
    return fail("consent rejected: acknowledgement is in the future");
  // An acknowledgement within the future tolerance gets age 0; a plain unsigned subtraction would
  // wrap and make it look stale. With now at 1,000,000, a time of 400,000 is exactly 600,000 old
  // and passes, while 399,999 is refused.
  const std::uint64_t age = now_ms > ack.acknowledged_at_ms ? now_ms - ack.acknowledged_at_ms : 0;
  if (age > kMaxAcknowledgementAgeMs)
    return fail("consent rejected: acknowledgement is stale — show the announcement again");
  return ok();
}

std::optional<std::string> meeting_locale(const std::optional<std::string>& language) {
  if (!language) return std::nullopt;
  const std::string_view trimmed = unicode::trim(*language);
  // Only the comparison is lowercased: " De " gives "De", and " AUTO " gives no locale.
  if (trimmed.empty() || unicode::to_lower_ascii(trimmed) == "auto") return std::nullopt;
  return std::string(trimmed);
}

}  // namespace rara::session
