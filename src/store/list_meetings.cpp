// Reading every meeting for the listing.

#include "core/log.hpp"
#include "store/columns.hpp"
#include "store/transcript_store.hpp"

namespace rara::store {

namespace {

// read_row takes these columns by position, 0 for the id to 11 for the consent test, so any change
// to the list must be made there too. The subqueries keep the result at one row per meeting
// however many segments it has. A meeting with no queue entry gives NULL for the state, and the id
// settles the order of equal starts.
constexpr std::string_view kSelectMeetings =
    "SELECT m.id, m.title, m.started_at, m.ended_at, m.locale, m.source,\n"
    "                    m.mic_active, m.system_active, m.complete,\n"
    "                    (SELECT COUNT(*) FROM segments s WHERE s.meeting_id = m.id),\n"
    "                    (SELECT q.state FROM push_queue q WHERE q.meeting_id = m.id),\n"
    "                    EXISTS(SELECT 1 FROM consent_records c WHERE c.meeting_id = m.id)\n"
    "             FROM meetings m\n"
    "             ORDER BY m.started_at DESC, m.id ASC";

// Two kinds of trouble are kept apart: a column of the wrong class or an unknown source or state
// fails the row, and with it the whole listing, while a title that does not open only marks its
// row as damaged.
Result<MeetingListRow, StoreError> read_row(const sqlite::Statement& s, const StoreKey* key) {
  auto id = columns::text(s, 0);
  if (!id) return fail(std::move(id.error()));
  // This span points into the statement's memory, which holds because the title is opened below
  // before the next step.
  auto title = columns::blob(s, 1);
  if (!title) return fail(std::move(title.error()));
  auto started = columns::integer(s, 2);
  if (!started) return fail(std::move(started.error()));
  auto ended = columns::optional_integer(s, 3);
  if (!ended) return fail(std::move(ended.error()));
  auto locale = columns::optional_text(s, 4);
  if (!locale) return fail(std::move(locale.error()));
  auto source = columns::text(s, 5);
  if (!source) return fail(std::move(source.error()));
  auto mic = columns::integer(s, 6);
  if (!mic) return fail(std::move(mic.error()));
  auto system = columns::integer(s, 7);
  if (!system) return fail(std::move(system.error()));
  auto complete = columns::integer(s, 8);
  if (!complete) return fail(std::move(complete.error()));
  auto count = columns::integer(s, 9);
  if (!count) return fail(std::move(count.error()));
  auto state = columns::optional_text(s, 10);
  if (!state) return fail(std::move(state.error()));
  auto consent = columns::integer(s, 11);
  if (!consent) return fail(std::move(consent.error()));

  MeetingListRow row;
  // Set first, since the seal label and the warning both read row.id and the local id is
  // empty-handed after the move.
  row.id = std::move(*id);
  auto opened = open_sealed_text(
      key, "title", [&] { return seal_label::title(row.id); }, *title);
  if (opened) {
    row.title = std::move(*opened);
  } else {
    log::warn(kStoreLogTarget, "meeting {}: a sealed value did not open ({}); listing as damaged",
              row.id, opened.error().display());
    row.damaged = true;
  }
  auto decoded_source = meeting_source_from_text(*source);
  if (!decoded_source) return fail(StoreError::unknown_value("source"));
  row.source = *decoded_source;
  row.started_at = *started;
  row.ended_at = *ended;
  row.locale = std::move(*locale);
  row.mic_active = *mic != 0;
  row.system_active = *system != 0;
  row.complete = *complete != 0;
  row.segment_count = *count;
  // Without a queue entry push_state keeps its initial value.
  if (*state) {
    auto decoded_state = push_state_from_text(**state);
    if (!decoded_state) return fail(StoreError::unknown_value("state"));
    row.push_state = *decoded_state;
  }
  row.has_consent = *consent != 0;
  return row;
}

}  // namespace

Result<std::vector<MeetingListRow>, StoreError> TranscriptStore::list_meetings() {
  // The count only sizes the vector. read_all steps until the rows run out, so the number does not
  // limit the listing.
  auto count = db_.prepare("SELECT COUNT(*) FROM meetings");
  if (!count) return fail(StoreError::database(std::move(count.error())));
  auto meetings = columns::first_integer(*count);
  if (!meetings) return fail(std::move(meetings.error()));
  auto stmt = db_.prepare(kSelectMeetings);
  if (!stmt) return fail(StoreError::database(std::move(stmt.error())));
  return columns::read_all<MeetingListRow>(
      *stmt, [&](const sqlite::Statement& row) { return read_row(row, key()); },
      static_cast<std::size_t>(meetings->value_or(0)));
}

}  // namespace rara::store
