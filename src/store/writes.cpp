// The write side: meeting rows, consent records and transcript batches.

#include <string>

#include "core/log.hpp"
#include "store/columns.hpp"
#include "store/transcript_store.hpp"

namespace rara::store {

namespace {

// Writing an id that already exists updates that row in place and replaces its other columns, so
// the caller passes the whole record: an absent ended_at overwrites a stored one with NULL. A new
// column has to be added to the column list, the placeholders, the update list and the binds in
// write_meeting_row, whose indexes follow the ?N numbers.
constexpr std::string_view kUpsertMeeting = R"sql(
    INSERT INTO meetings (id, title, started_at, ended_at, locale, source,
                          mic_active, system_active, complete)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)
    ON CONFLICT(id) DO UPDATE SET
        title = excluded.title,
        started_at = excluded.started_at,
        ended_at = excluded.ended_at,
        locale = excluded.locale,
        source = excluded.source,
        mic_active = excluded.mic_active,
        system_active = excluded.system_active,
        complete = excluded.complete)sql";

// The conflict target is meeting_id, so a meeting has one consent record and a second write
// replaces its values.
constexpr std::string_view kUpsertConsent = R"sql(
    INSERT INTO consent_records (meeting_id, announce_version, announce_shown_at_ms,
                                 acknowledged_at_ms, objection_raised, objection_at_ms)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6)
    ON CONFLICT(meeting_id) DO UPDATE SET
        announce_version = excluded.announce_version,
        announce_shown_at_ms = excluded.announce_shown_at_ms,
        acknowledged_at_ms = excluded.acknowledged_at_ms,
        objection_raised = excluded.objection_raised,
        objection_at_ms = excluded.objection_at_ms)sql";

// There is no conflict clause because segments are only appended; append_rows picks a seq above
// those already stored.
constexpr std::string_view kInsertSegment = R"sql(
    INSERT INTO segments (meeting_id, seq, start_ms, end_ms, channel, text, kind, gap_reason)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8))sql";

// Never INSERT OR REPLACE here: a replace deletes the old row first, and
// with foreign keys on that cascades the meeting's transcript away.
Result<Unit, StoreError> write_meeting_row(sqlite::Connection& db, const StoreKey* key,
                                           const MeetingRecord& r) {
  // The title is bound as the blob seal_field gives back, under a label built from the meeting id.
  // Sealing comes first, so a failure there returns before any statement is prepared.
  auto title = seal_field(key, "title", seal_label::title(r.id), r.title);
  if (!title) return fail(std::move(title.error()));
  auto stmt = db.prepare(kUpsertMeeting);
  if (!stmt) return fail(StoreError::database(std::move(stmt.error())));
  stmt->bind_text(1, r.id);
  stmt->bind_blob(2, *title);
  stmt->bind_int(3, r.started_at);
  stmt->bind_optional_int(4, r.ended_at);
  stmt->bind_optional_text(5, r.locale);
  stmt->bind_text(6, to_text(r.source));
  stmt->bind_int(7, r.mic_active ? 1 : 0);
  stmt->bind_int(8, r.system_active ? 1 : 0);
  stmt->bind_int(9, r.complete ? 1 : 0);
  if (auto done = stmt->run(); !done) return fail(StoreError::database(std::move(done.error())));
  return Unit{};
}

// Seals the announcement version under a label built from the meeting id and upserts the record.
// It does not look for the meeting itself: write_meeting_and_consent calls require_meeting first.
Result<Unit, StoreError> write_consent_row(sqlite::Connection& db, const StoreKey* key,
                                           std::string_view meeting_id, const ConsentRecord& c) {
  auto version = seal_field(key, "announce_version", seal_label::announce_version(meeting_id),
                            c.announce_version);
  if (!version) return fail(std::move(version.error()));
  auto stmt = db.prepare(kUpsertConsent);
  if (!stmt) return fail(StoreError::database(std::move(stmt.error())));
  stmt->bind_text(1, meeting_id);
  stmt->bind_blob(2, *version);
  stmt->bind_int(3, c.announce_shown_at_ms);
  stmt->bind_int(4, c.acknowledged_at_ms);
  stmt->bind_int(5, c.objection_raised ? 1 : 0);
  stmt->bind_optional_int(6, c.objection_at_ms);
  if (auto done = stmt->run(); !done) return fail(StoreError::database(std::move(done.error())));
  return Unit{};
}

// Runs body inside BEGIN DEFERRED ... COMMIT. Any failure, COMMIT's own
// included, rolls back, so no transaction stays open for the next job.
template <class Body>
Result<Unit, StoreError> in_transaction(sqlite::Connection& db, Body&& body) {
  // DEFERRED takes no database lock until the first statement that reads or writes. If BEGIN
  // itself fails, body never runs and there is nothing to roll back.
  if (auto r = db.exec("BEGIN DEFERRED"); !r) return fail(StoreError::database(r.error()));
  Result<Unit, StoreError> outcome = body();
  if (outcome) {
    // A COMMIT that fails, for instance because the database is busy, can leave the transaction
    // open, so its error becomes the outcome and leads to the rollback below.
    if (auto r = db.exec("COMMIT"); !r) outcome = fail(StoreError::database(r.error()));
  }
  // The rollback reports nothing back, so the caller receives the error that caused it.
  if (!outcome) db.rollback_quietly();
  return outcome;
}

}  // namespace

// Gives the first rule the row breaks, or nothing when it may be stored. A gap needs empty text, a
// reason and the Mixed channel; a speech row needs a channel other than Mixed and no reason. The
// returned views point at string literals, so they stay valid after the row is gone.
std::optional<std::string_view> segment_rule_broken(const SegmentRow& row) {
  if (row.kind == SegmentKind::Gap) {
    if (!row.text.empty()) {
      return "a gap row must not carry text \u2014 there is none, and it would read as speech";
    }
    if (!row.gap_reason) return "a gap row must say why the audio is missing";
    if (row.channel != SegmentChannel::Mixed) {
      return "a gap row must not be attributed to one side of the conversation";
    }
    return std::nullopt;
  }
  if (row.channel == SegmentChannel::Mixed)
    return "a speech row must name the channel it came from";
  if (row.gap_reason) return "a speech row must not carry a gap reason";
  return std::nullopt;
}

// A single upsert is atomic under SQLite's autocommit, so this path needs no in_transaction.
Result<Unit, StoreError> TranscriptStore::upsert_meeting(const MeetingRecord& record) {
  if (auto r = write_meeting_row(db_, key(), record); !r) return r;
  log::debug(kStoreLogTarget, "store: meeting {} written", record.id);
  return Unit{};
}

// Turns a missing meeting into a distinct unknown_meeting error, so callers need not interpret a
// constraint failure from a later insert.
Result<Unit, StoreError> TranscriptStore::require_meeting(std::string_view meeting_id) {
  auto stmt = db_.prepare("SELECT 1 FROM meetings WHERE id = ?1");
  if (!stmt) return fail(StoreError::database(std::move(stmt.error())));
  stmt->bind_text(1, meeting_id);
  auto row = stmt->step();
  if (!row) return fail(StoreError::database(std::move(row.error())));
  if (!*row) return fail(StoreError::unknown_meeting(std::string(meeting_id)));
  // The statement is still positioned on its row; resetting it ends the read.
  stmt->reset();
  return Unit{};
}

// Stores both rows or neither. The consent's meeting_id is passed apart from meeting.id, so the
// check runs inside the transaction, where it also sees the meeting row just written. With
// meeting.id "a" and an unknown meeting_id "b", the call fails with unknown_meeting and the row
// for "a" is rolled back too.
Result<Unit, StoreError> TranscriptStore::write_meeting_and_consent(const MeetingRecord& meeting,
                                                                    std::string_view meeting_id,
                                                                    const ConsentRecord& consent) {
  auto written = in_transaction(db_, [&]() -> Result<Unit, StoreError> {
    if (auto r = write_meeting_row(db_, key(), meeting); !r) return r;
    if (auto r = require_meeting(meeting_id); !r) return r;
    return write_consent_row(db_, key(), meeting_id, consent);
  });
  if (!written) return written;
  // Logged only after the commit, so these lines never report rows that were rolled back.
  log::debug(kStoreLogTarget, "store: meeting {} written", meeting.id);
  log::debug(kStoreLogTarget, "store: consent record written for meeting {}", meeting_id);
  return Unit{};
}

// Appends a batch completely or not at all and gives the number of rows written. An empty batch
// answers 0 before the meeting is looked up, so it succeeds even for an unknown id.
Result<std::uint64_t, StoreError> TranscriptStore::append_rows(
    std::string_view meeting_id, const std::vector<SegmentRow>& rows) {
  if (rows.empty()) return std::uint64_t{0};
  // The whole batch is checked before the database is touched, so one bad row refuses its valid
  // neighbours as well.
  for (const SegmentRow& row : rows) {
    if (auto reason = segment_rule_broken(row)) {
      return fail(StoreError::segment_refused(std::string(*reason)));
    }
  }
  if (auto r = require_meeting(meeting_id); !r) return fail(std::move(r.error()));

  auto written = in_transaction(db_, [&]() -> Result<Unit, StoreError> {
    // The next number is read in the same transaction as the inserts that use it. A meeting
    // without segments gives -1 + 1 = 0; one whose highest seq is 41 gives 42.
    std::int64_t next = 0;
    {
      auto stmt =
          db_.prepare("SELECT COALESCE(MAX(seq), -1) + 1 FROM segments WHERE meeting_id = ?1");
      if (!stmt) return fail(StoreError::database(std::move(stmt.error())));
      stmt->bind_text(1, meeting_id);
      auto row = stmt->step();
      if (!row) return fail(StoreError::database(std::move(row.error())));
      if (!*row) return fail(StoreError::database(std::string("no next sequence number")));
      auto value = columns::integer(*stmt, 0);
      // The value is taken before the reset, because the row's columns cannot be read after it.
      stmt->reset();
      if (!value) return fail(std::move(value.error()));
      next = *value;
    }
    // One prepared statement serves the whole batch, and each pass rebinds all eight parameters.
    auto insert = db_.prepare(kInsertSegment);
    if (!insert) return fail(StoreError::database(std::move(insert.error())));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const SegmentRow& row = rows[i];
      // With next at 42, a batch of three rows gets 42, 43 and 44 in the order given. The number
      // must be settled before the text is sealed, since it is part of the label.
      const std::int64_t seq = next + static_cast<std::int64_t>(i);
      auto text = seal_field(key(), "text", seal_label::text(meeting_id, seq), row.text);
      if (!text) return fail(std::move(text.error()));
      insert->bind_text(1, meeting_id);
      insert->bind_int(2, seq);
      insert->bind_int(3, row.start_ms);
      insert->bind_int(4, row.end_ms);
      insert->bind_text(5, to_text(row.channel));
      insert->bind_blob(6, *text);
      insert->bind_text(7, to_text(row.kind));
      if (row.gap_reason) {
        insert->bind_text(8, to_text(*row.gap_reason));
      } else {
        // SQLite keeps bindings across a reset, so without this a speech row following a gap would
        // be stored with that gap's reason.
        insert->bind_null(8);
      }
      if (auto r = insert->run(); !r) return fail(StoreError::database(std::move(r.error())));
    }
    return Unit{};
  });
  if (!written) return fail(std::move(written.error()));
  log::debug(kStoreLogTarget, "store: checkpointed {} segments for meeting {}", rows.size(),
             meeting_id);
  return static_cast<std::uint64_t>(rows.size());
}

}  // namespace rara::store
