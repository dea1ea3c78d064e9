// Reading one meeting's transcript rows.

#include "store/columns.hpp"
#include "store/transcript_store.hpp"

namespace rara::store {

namespace {

// The column order here is a contract with read_row, which fetches by position: seq is 0, start_ms
// 1, and so on up to gap_reason at 6. Adding or moving a column means renumbering there as well.
// ORDER BY seq makes the transcript come back in sequence order.
constexpr std::string_view kSelectSegments =
    "SELECT seq, start_ms, end_ms, channel, text, kind, gap_reason\n"
    "             FROM segments WHERE meeting_id = ?1 ORDER BY seq ASC";

// The meeting's segment count, and no row when the meeting does not exist.
constexpr std::string_view kCountSegments =
    "SELECT (SELECT COUNT(*) FROM segments WHERE meeting_id = ?1) FROM meetings WHERE id = ?1";

// Reads the current row; the checks run in column order, so the first bad
// value of a row is the one reported.
Result<StoredSegment, StoreError> read_row(const sqlite::Statement& s, const StoreKey* key,
                                           std::string_view meeting_id) {
  StoredSegment out;
  auto seq = columns::integer(s, 0);
  if (!seq) return fail(std::move(seq.error()));
  auto start = columns::integer(s, 1);
  if (!start) return fail(std::move(start.error()));
  auto end = columns::integer(s, 2);
  if (!end) return fail(std::move(end.error()));
  auto channel = columns::text(s, 3);
  if (!channel) return fail(std::move(channel.error()));
  auto text = columns::blob(s, 4);
  if (!text) return fail(std::move(text.error()));
  auto kind = columns::text(s, 5);
  if (!kind) return fail(std::move(kind.error()));
  auto reason = columns::optional_text(s, 6);
  if (!reason) return fail(std::move(reason.error()));

  out.seq = *seq;
  out.start_ms = static_cast<std::uint64_t>(*start);
  out.end_ms = static_cast<std::uint64_t>(*end);

  // A stored text outside the known set fails the row instead of falling back to a default, so one
  // unknown channel, kind or reason fails the read.
  auto decoded_channel = segment_channel_from_text(*channel);
  if (!decoded_channel) return fail(StoreError::unknown_value("channel"));
  out.channel = *decoded_channel;

  // The label is built from the meeting id and this row's seq, so a sealed text moved to another
  // meeting or position fails to open. The lambda runs only when there is a key.
  auto opened = open_sealed_text(
      key, "text", [&] { return seal_label::text(meeting_id, *seq); }, *text);
  if (!opened) return fail(std::move(opened.error()));
  out.text = std::move(*opened);

  auto decoded_kind = segment_kind_from_text(*kind);
  if (!decoded_kind) return fail(StoreError::unknown_value("kind"));
  out.kind = *decoded_kind;

  // NULL is legal here and leaves out.reason unset; rows that existed before migration 2 have
  // NULL, because that column was added without a default.
  if (*reason) {
    auto decoded_reason = gap_reason_from_text(**reason);
    if (!decoded_reason) return fail(StoreError::unknown_value("gap_reason"));
    out.reason = *decoded_reason;
  }
  return out;
}

}  // namespace

Result<std::vector<StoredSegment>, StoreError> TranscriptStore::load_transcript(
    std::string_view meeting_id) {
  // Counting first separates an unknown meeting from an empty one. An id with no meetings row
  // yields no value and becomes unknown_meeting; an existing meeting without segments yields 0 and
  // passes on to the second query.
  auto count = db_.prepare(kCountSegments);
  if (!count) return fail(StoreError::database(std::move(count.error())));
  count->bind_text(1, meeting_id);
  auto segments = columns::first_integer(*count);
  if (!segments) return fail(std::move(segments.error()));
  if (!*segments) return fail(StoreError::unknown_meeting(std::string(meeting_id)));

  auto stmt = db_.prepare(kSelectSegments);
  if (!stmt) return fail(StoreError::database(std::move(stmt.error())));
  stmt->bind_text(1, meeting_id);
  return columns::read_all<StoredSegment>(
      *stmt, [&](const sqlite::Statement& row) { return read_row(row, key(), meeting_id); },
      static_cast<std::size_t>(**segments));
}

}  // namespace rara::store
