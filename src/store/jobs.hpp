#pragma once
// The store jobs a meeting session runs on the blocking pool. Each one
// takes the store lock first and only then reads the session's objected
// flag, so nothing is written once an objection's purge has held the lock.
//
//   store_meeting_and_consent(MeetingRecord, ConsentRecord, const SessionPersistence&) -> JobResult
//       meeting row and consent record, in one transaction; honours objected
//   append_segments(std::vector<SegmentRow>, const SessionPersistence&) -> JobResult
//       one batch of transcript rows, whole or not at all; honours objected
//   store_meeting_at_stop_job(MeetingRecord, const SessionPersistence&) -> JobResult
//       the closing meeting row; honours objected
//   store_meeting_at_teardown_job(MeetingRecord, const SessionPersistence&)
//       -> Result<Unit, StoreError>
//       the meeting row closed as short; ignores objected, never sets write_failed
//   purge_meeting_job(SharedStore&, std::string_view meeting_id) -> Result<bool, StoreError>
//       TranscriptStore::purge_meeting under the lock (objection, discarding teardown)
//
// The first three set write_failed on every failure. None of the first four
// writes anything once SessionPersistence::end_writes has run.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "store/records.hpp"
#include "store/shared_store.hpp"
#include "store/store_error.hpp"

namespace rara::store {

// The per-session handle of the store jobs, shared by reference count among
// the session's tasks and jobs (std::shared_ptr<SessionPersistence>).
struct SessionPersistence {
  SessionPersistence(std::string meeting_id_, std::shared_ptr<SharedStore> store_,
                     std::shared_ptr<std::atomic<bool>> objected_)
      : meeting_id(std::move(meeting_id_)),
        store(std::move(store_)),
        objected(std::move(objected_)),
        hold_(store, meeting_id) {}

  SessionPersistence(const SessionPersistence&) = delete;
  SessionPersistence& operator=(const SessionPersistence&) = delete;

  const std::string meeting_id;  // the session identifier
  const std::shared_ptr<SharedStore> store;
  // The session's objected flag (the same one the active session holds).
  const std::shared_ptr<std::atomic<bool>> objected;
  // Set by a failed store job; never cleared here.
  mutable std::atomic<bool> write_failed{false};
  // Set under the store lock by end_writes; every job of the session reads
  // it under that lock and writes nothing once it is set.
  mutable std::atomic<bool> writes_ended{false};

  // The session's last word on its meeting: waits for a job that is writing
  // it, makes every later job of the session skip its write, and then lets
  // purges from outside in. Without it the hold goes only with the last
  // owner of this handle, which may be a job still winding down on another
  // thread. Idempotent.
  void end_writes();

 private:
  // Keeps purges from outside the session away for as long as any of the
  // session's tasks or jobs can still write.
  SharedStore::MeetingHold hold_;
};

enum class JobStatus : std::uint8_t { Written, Skipped };

struct JobOutcome {
  JobStatus status = JobStatus::Written;
  std::uint64_t rows = 0;  // rows written by append_segments

  static JobOutcome written(std::uint64_t rows = 0) { return {JobStatus::Written, rows}; }
  static JobOutcome skipped() { return {JobStatus::Skipped, 0}; }
  bool operator==(const JobOutcome&) const = default;
};

using JobResult = Result<JobOutcome, StoreError>;

JobResult store_meeting_and_consent(MeetingRecord meeting, ConsentRecord consent,
                                    const SessionPersistence& persistence);
JobResult append_segments(std::vector<SegmentRow> rows, const SessionPersistence& persistence);
JobResult store_meeting_at_stop_job(MeetingRecord meeting, const SessionPersistence& persistence);
Result<Unit, StoreError> store_meeting_at_teardown_job(MeetingRecord meeting,
                                                       const SessionPersistence& persistence);
Result<bool, StoreError> purge_meeting_job(SharedStore& store, std::string_view meeting_id);

}  // namespace rara::store
