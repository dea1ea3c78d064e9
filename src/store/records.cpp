/*
 * Translates the store's enumerations to and from the texts kept in the database. Each enumeration
 * has one table that serves both directions: to_text indexes it by the enumerator's number, and
 * the from_text functions scan it through lookup. The order of a table must therefore follow the
 * numbering in the header.
 */
#include "store/records.hpp"

#include <array>
#include <utility>

namespace rara::store {

namespace {

template <class E, std::size_t N>
std::optional<E> lookup(const std::array<std::pair<std::string_view, E>, N>& table,
                        std::string_view s) {
  for (const auto& [text, value] : table) {
    if (text == s) return value;
  }
  return std::nullopt;
}

// Entry i must belong to the enumerator with value i: SegmentKind::Gap is 1, so to_text reads
// kKinds[1] and gives "gap". Swapped entries would still decode correctly but be written under the
// wrong text.
constexpr std::array<std::pair<std::string_view, SegmentKind>, 2> kKinds{{
    {"speech", SegmentKind::Speech},
    {"gap", SegmentKind::Gap},
}};
constexpr std::array<std::pair<std::string_view, SegmentChannel>, 3> kChannels{{
    {"self", SegmentChannel::Self_},
    {"remote", SegmentChannel::Remote},
    {"mixed", SegmentChannel::Mixed},
}};
constexpr std::array<std::pair<std::string_view, GapReason>, 2> kReasons{{
    {"sttStalled", GapReason::SttStalled},
    {"sttFailed", GapReason::SttFailed},
}};
constexpr std::array<std::pair<std::string_view, MeetingSource>, 2> kSources{{
    {"desktop", MeetingSource::Desktop},
    {"bot", MeetingSource::Bot},
}};
// reclaim_stranded_pushes spells 'pending' and 'in_flight' out in its SQL, so a changed text here
// must be changed there too.
constexpr std::array<std::pair<std::string_view, PushState>, 4> kPushStates{{
    {"pending", PushState::Pending},
    {"in_flight", PushState::InFlight},
    {"done", PushState::Done},
    {"failed", PushState::Failed},
}};

}  // namespace

// The index isn't range-checked in these overloads; a new enumerator needs its table entry first.
std::string_view to_text(SegmentKind v) { return kKinds[static_cast<std::size_t>(v)].first; }
std::string_view to_text(SegmentChannel v) { return kChannels[static_cast<std::size_t>(v)].first; }
std::string_view to_text(GapReason v) { return kReasons[static_cast<std::size_t>(v)].first; }
std::string_view to_text(MeetingSource v) { return kSources[static_cast<std::size_t>(v)].first; }
std::string_view to_text(PushState v) { return kPushStates[static_cast<std::size_t>(v)].first; }

std::optional<SegmentKind> segment_kind_from_text(std::string_view s) { return lookup(kKinds, s); }
std::optional<SegmentChannel> segment_channel_from_text(std::string_view s) {
  return lookup(kChannels, s);
}
std::optional<GapReason> gap_reason_from_text(std::string_view s) { return lookup(kReasons, s); }
std::optional<MeetingSource> meeting_source_from_text(std::string_view s) {
  return lookup(kSources, s);
}
std::optional<PushState> push_state_from_text(std::string_view s) { return lookup(kPushStates, s); }

}  // namespace rara::store
