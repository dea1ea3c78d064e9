// The session's store jobs: meeting and consent rows, transcript batches,
// the objected and write-failed flags.

#include <gtest/gtest.h>

#include <thread>

#include "core/log.hpp"
#include "store_fixtures.hpp"

namespace rara::store {
namespace {

using namespace rara::store::testing;

// Every test starts with a new database file and a session `p` for meeting "m". Only the session
// exists at that point, not the meeting row, so a test that appends segments has to store the
// meeting first or it gets the unknown meeting error.
class StoreWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    shared = SharedStore::make(must_open(dir.db()));
    p = persistence(shared, "m");
  }

  std::vector<StoredSegment> rows(std::string_view id = "m") {
    // The guard returned by `lock()` is a temporary that ends with this statement, so the store is
    // unlocked again before the result is checked.
    auto loaded = shared->lock()->load_transcript(id);
    EXPECT_TRUE(loaded) << loaded.error().display();
    return loaded ? *loaded : std::vector<StoredSegment>{};
  }

  // Reads the first column of the first row as an integer, so it also serves for single values
  // such as `ended_at`. `query_int` throws when there is no row, which makes such a read prove
  // that the row exists.
  std::int64_t count(const std::string& sql) {
    return query_int(shared->lock()->connection(), sql);
  }

  // Members are destroyed in reverse order, so `dir` has to come first: the session and the store
  // let go of the database before the folder is deleted.
  TempDir dir;
  std::shared_ptr<SharedStore> shared;
  std::shared_ptr<SessionPersistence> p;
};

TEST_F(StoreWrites, BatchesAreNumberedOnFromTheHighestSeq) {
  ASSERT_TRUE(store_meeting_and_consent(meeting("m"), consent(), *p));
  log::CaptureSink sink(log::Level::Debug);
  auto first = append_segments({speech("a", 0, 1), speech("b", 1, 2, SegmentChannel::Remote),
                                gap(2, 3, GapReason::SttFailed)},
                               *p);
  // The first batch took seq 0 to 2, so "d" must get 3 and "e" 4; numbering from zero again would
  // collide with the (meeting_id, seq) primary key.
  auto second = append_segments({speech("d", 3, 4), speech("e", 4, 5)}, *p);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, JobOutcome::written(3));
  EXPECT_EQ(*second, JobOutcome::written(2));
  EXPECT_TRUE(sink.contains(log::Level::Debug, "store: checkpointed 2 segments for meeting m"));

  auto stored = rows();
  // ASSERT rather than EXPECT, because the checks below index up to `stored[4]`.
  ASSERT_EQ(stored.size(), 5u);
  for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i].seq, std::int64_t(i));
  EXPECT_EQ(stored[1].channel, SegmentChannel::Remote);
  EXPECT_EQ(stored[2].kind, SegmentKind::Gap);
  EXPECT_EQ(stored[2].reason, GapReason::SttFailed);
  EXPECT_EQ(stored[4].text, "e");
  // A gap's empty text is a zero-length blob, never NULL.
  EXPECT_EQ(count("SELECT COUNT(*) FROM segments WHERE seq = 2 AND typeof(text) = 'blob' AND "
                  "length(text) = 0"),
            1);
  EXPECT_FALSE(p->write_failed);
}

// Every bad row comes last, after two valid ones. An empty transcript afterwards shows that the
// valid rows were not kept either.
TEST_F(StoreWrites, ABatchBreakingARuleIsRefusedWhole) {
  ASSERT_TRUE(store_meeting_and_consent(meeting("m"), consent(), *p));
  SegmentRow gap_with_text = gap(5, 6, GapReason::SttStalled);
  gap_with_text.text = "words";
  // This row breaks two rules, the missing reason and the one-sided channel. The expected text
  // names the reason, which pins down that the reason is checked before the channel.
  SegmentRow gap_without_reason = gap(5, 6, GapReason::SttStalled);
  gap_without_reason.gap_reason.reset();
  gap_without_reason.channel = SegmentChannel::Self_;
  SegmentRow gap_on_one_side = gap(5, 6, GapReason::SttFailed);
  gap_on_one_side.channel = SegmentChannel::Remote;
  // Also breaks two rules, but here the channel is the one reported, so for speech the channel
  // check comes before the gap reason check.
  SegmentRow speech_mixed_with_reason = speech("x", 5, 6, SegmentChannel::Mixed);
  speech_mixed_with_reason.gap_reason = GapReason::SttFailed;
  SegmentRow speech_with_reason = speech("x", 5, 6);
  speech_with_reason.gap_reason = GapReason::SttStalled;

  struct Case {
    const char* name;
    SegmentRow bad;
    const char* reason;
  };
  const Case cases[] = {
      {"gap with text", gap_with_text,
       "a gap row must not carry text \u2014 there is none, and it would read as speech"},
      {"gap without reason on self", gap_without_reason,
       "a gap row must say why the audio is missing"},
      {"gap on one side", gap_on_one_side,
       "a gap row must not be attributed to one side of the conversation"},
      {"speech mixed with a reason", speech_mixed_with_reason,
       "a speech row must name the channel it came from"},
      {"speech with a reason", speech_with_reason, "a speech row must not carry a gap reason"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new session for each case, so that `write_failed` starts out false and cannot be left over
    // from the case before.
    auto job = persistence(shared, "m");
    auto r = append_segments({speech("ok", 0, 1), speech("ok", 1, 2), k.bad}, *job);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), std::string("segment refused: ") + k.reason);
    EXPECT_TRUE(job->write_failed);
    EXPECT_TRUE(rows().empty());
  }
}

// An empty batch succeeds with 0 rows even for a meeting that does not exist, and does not mark
// the session as failed. With a single row the same session gets the error and the flag.
TEST_F(StoreWrites, UnknownMeetingAndEmptyBatch) {
  auto ghost = persistence(shared, "ghost");
  auto empty = append_segments({}, *ghost);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, JobOutcome::written(0));
  EXPECT_FALSE(ghost->write_failed);

  auto r = append_segments({speech("a", 0, 1)}, *ghost);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "unknown meeting `ghost`");
  EXPECT_TRUE(ghost->write_failed);
  EXPECT_EQ(count("SELECT COUNT(*) FROM segments"), 0);
}

TEST_F(StoreWrites, MeetingAndConsentRowsAsWritten) {
  // The start time needs more than 32 bits, so a narrowed column or binding would show up in the
  // comparison.
  MeetingRecord m = meeting("m", 1700000000000);
  m.locale = "de";
  m.system_active = true;
  ConsentRecord c = consent("v7 \u2014 spoken");
  c.objection_raised = true;
  c.objection_at_ms = 99;
  ASSERT_TRUE(store_meeting_and_consent(m, c, *p));
  auto& db = shared->lock()->connection();
  // In SQL, joining text with NULL gives NULL, hence the `ifnull` around `ended_at`. The closing
  // "110" is mic_active 1, system_active 1 and complete 0; "desktop" is the record's own default,
  // as the test does not set a source.
  EXPECT_EQ(query_text(db,
                       "SELECT id || '|' || CAST(title AS TEXT) || '|' || typeof(title) || '|' "
                       "|| started_at || '|' || ifnull(ended_at, 'null') || '|' || locale || "
                       "'|' || source || '|' || mic_active || system_active || complete "
                       "FROM meetings"),
            "m|2026-01-02T03:04:05Z|blob|1700000000000|null|de|desktop|110");
  // 10 and 20 are the defaults of `consent()`; the 1 and the 99 are the objection set above.
  EXPECT_EQ(query_text(db,
                       "SELECT meeting_id || '|' || CAST(announce_version AS TEXT) || '|' || "
                       "announce_shown_at_ms || '|' || acknowledged_at_ms || '|' || "
                       "objection_raised || '|' || objection_at_ms FROM consent_records"),
            "m|v7 \u2014 spoken|10|20|1|99");
}

// An upsert must never delete the row it replaces: with foreign keys on,
// that would cascade the transcript and consent record away.
TEST_F(StoreWrites, RewritingTheMeetingKeepsItsRowsAndConsent) {
  ASSERT_TRUE(store_meeting_and_consent(meeting("m"), consent(), *p));
  ASSERT_TRUE(append_segments({speech("a", 0, 1), speech("b", 1, 2)}, *p));
  // The closing record has the same id, so storing it runs into the existing row and has to update
  // it in place.
  MeetingRecord closing = meeting("m");
  closing.ended_at = 5000;
  closing.complete = true;
  closing.title = "renamed";
  ASSERT_TRUE(store_meeting_at_stop_job(closing, *p));

  EXPECT_EQ(count("SELECT COUNT(*) FROM meetings"), 1);
  EXPECT_EQ(count("SELECT ended_at FROM meetings"), 5000);
  EXPECT_EQ(count("SELECT complete FROM meetings"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM segments"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM consent_records"), 1);
}

// The meeting and its consent record are written together or not at all,
// also when the failure only shows at COMMIT.
TEST_F(StoreWrites, MeetingIsNotStoredWithoutItsConsent) {
  struct Fault {
    const char* name;
    const char* sql;
    const char* error;
  };
  // The first fault aborts the insert itself. In the second, the foreign key of `trap` is
  // deferred, so inserting 'nobody' goes through and the violation is only found when the
  // transaction commits.
  const Fault faults[] = {
      {"insert fails",
       "CREATE TRIGGER refuse BEFORE INSERT ON consent_records BEGIN SELECT RAISE(ABORT, "
       "'consent refused'); END;",
       "database error: consent refused"},
      {"commit fails",
       "CREATE TABLE trap (m TEXT REFERENCES meetings(id) DEFERRABLE INITIALLY DEFERRED);"
       "CREATE TRIGGER refuse AFTER INSERT ON consent_records BEGIN INSERT INTO trap VALUES "
       "('nobody'); END;",
       "database error: FOREIGN KEY constraint failed"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    exec(shared->lock()->connection(), fault.sql);
    auto job = persistence(shared, "m");
    auto r = store_meeting_and_consent(meeting("m"), consent(), *job);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), fault.error);
    EXPECT_TRUE(job->write_failed);
    EXPECT_EQ(count("SELECT COUNT(*) FROM meetings"), 0);
    // SQLite keeps a transaction open when its COMMIT fails on a deferred foreign key. Autocommit
    // being on again shows that the job rolled back; otherwise the next job would start inside the
    // old transaction.
    EXPECT_TRUE(shared->lock()->connection().autocommit());
    // Only the trigger has to go. The `trap` table stays, but nothing inserts into it any more, so
    // later commits succeed.
    exec(shared->lock()->connection(), "DROP TRIGGER refuse;");
  }
  // The store is still usable, and what it writes is committed.
  ASSERT_TRUE(store_meeting_and_consent(meeting("m"), consent(), *p));
  // A second connection sees committed data only, whereas the store's own would also see rows of a
  // transaction still open.
  auto other = raw(dir.db());
  EXPECT_EQ(query_int(other, "SELECT COUNT(*) FROM consent_records"), 1);
}

// The trigger reacts only to start_ms 666, so one batch can be made to fail at COMMIT while the
// batch after it runs normally on the same connection.
TEST_F(StoreWrites, FailedCommitOfABatchLeavesNoOpenTransaction) {
  ASSERT_TRUE(store_meeting_and_consent(meeting("m"), consent(), *p));
  exec(shared->lock()->connection(),
       "CREATE TABLE trap (m TEXT REFERENCES meetings(id) DEFERRABLE INITIALLY DEFERRED);"
       "CREATE TRIGGER refuse AFTER INSERT ON segments WHEN NEW.start_ms = 666 BEGIN "
       "INSERT INTO trap VALUES ('nobody'); END;");
  auto failed = append_segments({speech("a", 1, 2), speech("doomed", 666, 700)}, *p);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "database error: FOREIGN KEY constraint failed");
  EXPECT_TRUE(p->write_failed);

  // `write_failed` is already set here, and the append still goes through: the flag records a loss
  // but does not block later writes.
  auto next = append_segments({speech("later", 800, 900)}, *p);
  ASSERT_TRUE(next) << next.error().display();
  auto other = raw(dir.db());
  // Seq 0 shows that the rolled back batch used up no numbers, and reading through the other
  // connection shows that the new row was committed.
  EXPECT_EQ(query_text(other, "SELECT seq || ':' || CAST(text AS TEXT) FROM segments"), "0:later");
}

TEST_F(StoreWrites, ObjectedSessionWritesOnlyTheTeardownRow) {
  // Set before any job has run, so even the opening meeting and consent rows must not appear.
  p->objected->store(true);
  auto start = store_meeting_and_consent(meeting("m"), consent(), *p);
  ASSERT_TRUE(start);
  // A skip is a successful outcome and not an error, which is why `write_failed` is still false at
  // the end.
  EXPECT_EQ(*start, JobOutcome::skipped());
  EXPECT_EQ(count("SELECT COUNT(*) FROM meetings"), 0);

  MeetingRecord row = meeting("m");
  row.ended_at = 77;
  ASSERT_TRUE(store_meeting_at_teardown_job(row, *p));
  EXPECT_EQ(count("SELECT ended_at FROM meetings WHERE id = 'm'"), 77);

  auto append = append_segments({speech("late", 0, 1)}, *p);
  // This record has no `ended_at`. If the stop job wrote it, the 77 from the teardown row would be
  // lost, and the check below would notice.
  auto stop = store_meeting_at_stop_job(meeting("m"), *p);
  ASSERT_TRUE(append && stop);
  EXPECT_EQ(*append, JobOutcome::skipped());
  EXPECT_EQ(*stop, JobOutcome::skipped());
  EXPECT_EQ(count("SELECT COUNT(*) FROM segments"), 0);
  EXPECT_EQ(count("SELECT ended_at FROM meetings WHERE id = 'm'"), 77);
  EXPECT_FALSE(p->write_failed);
}

// The same trigger makes both jobs fail. The teardown job reports its error but leaves the flag as
// it was; the stop job sets it.
TEST_F(StoreWrites, TeardownFailureLeavesWriteFailedAlone) {
  exec(shared->lock()->connection(),
       "CREATE TRIGGER refuse BEFORE INSERT ON meetings BEGIN SELECT RAISE(ABORT, 'no'); END;");
  auto r = store_meeting_at_teardown_job(meeting("m"), *p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "database error: no");
  EXPECT_FALSE(p->write_failed);
  auto stop = store_meeting_at_stop_job(meeting("m"), *p);
  ASSERT_FALSE(stop);
  EXPECT_TRUE(p->write_failed);
}

// A job waiting for the store while an objection sets the flag must see the
// flag once it holds the lock.
TEST_F(StoreWrites, ObjectedFlagIsReadUnderTheStoreLock) {
  ASSERT_TRUE(store_meeting_and_consent(meeting("m"), consent(), *p));
  // A start value that the job cannot return for one row, so an outcome that was never assigned is
  // not mistaken for a skip.
  JobResult outcome = JobOutcome::written(99);
  // Declared outside the block so that it can be joined after the lock is released; joining while
  // `held` exists would wait forever for a job that needs the lock.
  std::thread job;
  {
    auto held = shared->lock();
    job = std::thread([&] { outcome = append_segments({speech("a", 0, 1)}, *p); });
    // Give the job time to queue on the lock; the outcome must not depend on
    // whether it got there first.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Set while the lock is still held. The job gets the lock only after the block ends, so a
    // check made under the lock sees true, while a check made before locking could still have seen
    // false.
    p->objected->store(true);
  }
  job.join();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, JobOutcome::skipped());
  EXPECT_EQ(count("SELECT COUNT(*) FROM segments"), 0);
}

}  // namespace
}  // namespace rara::store
