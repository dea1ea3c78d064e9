/*
 * Runs a session's writes and the purge of a meeting, each job keeping the store lock until it
 * returns. Flags are read only after the lock is taken, so one set under the lock binds every job
 * that gets the lock later. An objection stops the first three jobs but not the teardown job,
 * which heeds writes_ended alone.
 */
#include "store/jobs.hpp"

namespace rara::store {

namespace {

// A null flag pointer counts as no objection.
bool objected(const SessionPersistence& p) { return p.objected && p.objected->load(); }

// Read under the store lock, like every flag the jobs honour.
bool skips_write(const SessionPersistence& p) { return p.writes_ended.load() || objected(p); }

// Hands the result on unchanged; the flag can be set through a const reference because it is
// mutable.
template <class T>
Result<T, StoreError> note_failure(Result<T, StoreError> result, const SessionPersistence& p) {
  if (!result) p.write_failed.store(true);
  return result;
}

}  // namespace

JobResult store_meeting_and_consent(MeetingRecord meeting, ConsentRecord consent,
                                    const SessionPersistence& persistence) {
  auto store = persistence.store->lock();
  // A skip is a successful result and leaves write_failed alone, so callers tell it from a write
  // by the status.
  if (skips_write(persistence)) return JobOutcome::skipped();
  auto written = note_failure(
      store->write_meeting_and_consent(meeting, persistence.meeting_id, consent), persistence);
  if (!written) return fail(std::move(written.error()));
  return JobOutcome::written();
}

JobResult append_segments(std::vector<SegmentRow> rows, const SessionPersistence& persistence) {
  auto store = persistence.store->lock();
  if (skips_write(persistence)) return JobOutcome::skipped();
  auto written = note_failure(store->append_rows(persistence.meeting_id, rows), persistence);
  if (!written) return fail(std::move(written.error()));
  return JobOutcome::written(*written);
}

JobResult store_meeting_at_stop_job(MeetingRecord meeting, const SessionPersistence& persistence) {
  auto store = persistence.store->lock();
  if (skips_write(persistence)) return JobOutcome::skipped();
  auto written = note_failure(store->upsert_meeting(meeting), persistence);
  if (!written) return fail(std::move(written.error()));
  return JobOutcome::written();
}

Result<Unit, StoreError> store_meeting_at_teardown_job(MeetingRecord meeting,
                                                       const SessionPersistence& persistence) {
  auto store = persistence.store->lock();
  // Only the session's own teardown ends its writes, after this job.
  if (persistence.writes_ended.load()) return Unit{};
  return store->upsert_meeting(meeting);
}

void SessionPersistence::end_writes() {
  {
    auto locked = store->lock();
    writes_ended.store(true);
  }
  // Must follow the flag: a purge let in earlier could be followed by a late job writing the
  // meeting back. The inner scope has already given up the store lock by now.
  hold_.release();
}

Result<bool, StoreError> purge_meeting_job(SharedStore& shared, std::string_view meeting_id) {
  auto store = shared.lock();
  return store->purge_meeting(meeting_id);
}

}  // namespace rara::store
