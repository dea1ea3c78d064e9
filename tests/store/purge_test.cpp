// Purging a meeting: the cascade, the truncating checkpoint, and what is
// left in the database files afterwards.

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "store/commands.hpp"
#include "store_fixtures.hpp"

namespace rara::store {
namespace {

using namespace rara::store::testing;
namespace cmd = rara::store::commands;

// SetUp puts this marker in the title, the consent record and every segment of meeting "m", so one
// byte search over the database files covers them all. The search only means something while
// values are stored as plain bytes; with a sealed store the marker would never be found, purged or
// not.
constexpr std::string_view kSecret = "ZEBRA-PURPLE-4242-CONFIDENTIAL";
// Log target of the command layer. Filtering on it keeps these lines apart from the ones the store
// writes about the same purge under its own target.
constexpr std::string_view kCommands = "zuna_rara_lib::commands";

// Each test gets its own file-backed store with two meetings: "m", which carries the marker and is
// the one purged, and "keep", which shows that a purge stops at the meeting it was asked for.
// Commands go through `slot`, while direct SQL takes the lock of `shared`; both refer to the same
// store.
class StorePurge : public ::testing::Test {
 protected:
  void SetUp() override {
    shared = SharedStore::make(must_open(dir.db()));
    slot = shared;
    // Readers in these tests hold the log on purpose: do not wait 5 s.
    ASSERT_TRUE(shared->lock()->set_busy_timeout(std::chrono::milliseconds(50)));
    // This handle must be gone before a test purges "m": the purge command refuses a meeting while
    // its session handle is alive. It is released when SetUp returns.
    auto p = persistence(shared, "m");
    MeetingRecord m = meeting("m");
    m.title = std::string(kSecret) + " title";
    ASSERT_TRUE(store_meeting_and_consent(m, consent(std::string(kSecret) + " consent"), *p));
    std::vector<SegmentRow> rows;
    // Forty rows with one-second-style steps 0-1, 1-2 and so on up to 39-40. Tests that expect a
    // purge to change nothing count on exactly 40.
    for (int i = 0; i < 40; ++i) rows.push_back(speech(format("{} row {}", kSecret, i), i, i + 1));
    ASSERT_TRUE(append_segments(rows, *p));
    ASSERT_TRUE(
        store_meeting_and_consent(meeting("keep"), consent(), *persistence(shared, "keep")));
    // Inserted by hand so that the purge has a queue row to remove. Without it the zero count for
    // push_queue would pass without proving anything.
    exec(shared->lock()->connection(),
         "INSERT INTO push_queue (meeting_id, state, updated_at) VALUES ('m', 'done', 1)");
  }

  // Looks in the main file and in the write-ahead log, because a committed page can sit in either
  // one until a checkpoint copies it over and cuts the log.
  bool secret_on_disk() const {
    fs::path wal = dir.db();
    // `+=` joins without a separator, which gives the sidecar name SQLite uses, for example
    // `x.db-wal`; `/=` would name a file inside a directory.
    wal += "-wal";
    return file_bytes(dir.db()).find(kSecret) != std::string::npos ||
           file_bytes(wal).find(kSecret) != std::string::npos;
  }

  std::int64_t count(const std::string& sql) {
    return query_int(shared->lock()->connection(), sql);
  }

  // Members are destroyed in reverse order, so `slot` and `shared` let go of the store before the
  // directory goes. Keep `dir` first.
  TempDir dir;
  std::shared_ptr<SharedStore> shared;
  StoreSlot slot;
};

TEST_F(StorePurge, PurgeRemovesTheMeetingEverywhereAndItsBytes) {
  // Reads first: a statement left mid-step would make the checkpoint fail.
  ASSERT_TRUE(cmd::list_meetings(slot, Json::object()));
  ASSERT_TRUE(cmd::load_transcript(slot, Json{{"meetingId", "m"}}));
  // Proves that the marker can be found before the purge; otherwise the check that it is gone
  // could pass on a store that never wrote it.
  ASSERT_TRUE(secret_on_disk());

  // Created after the reads and just before the purge, since the Info check below compares the
  // whole list of messages. Debug level is needed for the store's row count line.
  log::CaptureSink sink(log::Level::Debug);
  auto answer = cmd::purge_meeting(slot, Json{{"meetingId", "m"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(json::dump(*answer), R"({"existed":true,"bytesDestroyed":true,"residueReason":null})");
  EXPECT_EQ(sink.messages(log::Level::Info, kCommands),
            (std::vector<std::string>{"store: meeting m deleted (it existed: true)"}));
  // The count is 1 although 40 segments, a consent record and a queue row go as well: it covers
  // the meeting row, not what the cascade removes.
  EXPECT_TRUE(sink.contains(log::Level::Debug, "store: purged meeting m (1 rows)"));

  EXPECT_FALSE(secret_on_disk());
  for (const char* table : {"segments", "consent_records", "push_queue"}) {
    EXPECT_EQ(count(format("SELECT COUNT(*) FROM {} WHERE meeting_id = 'm'", table)), 0) << table;
  }
  auto listed = cmd::list_meetings(slot, Json::object());
  ASSERT_TRUE(listed);
  // The quotes are part of the search, so the letter m inside a key such as `segmentCount` does
  // not match.
  EXPECT_EQ(json::dump(*listed).find("\"m\""), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM meetings WHERE id = 'keep'"), 1);
  auto load = cmd::load_transcript(slot, Json{{"meetingId", "m"}});
  ASSERT_FALSE(load);
  EXPECT_EQ(load.error(), "unknown meeting `m`");
}

// An id with no meeting is a success, not an error, and the log is still truncated. A retry after
// an incomplete purge depends on this, because by then the meeting row is already gone.
TEST_F(StorePurge, UnknownMeetingStillCheckpoints) {
  log::CaptureSink sink(log::Level::Info);
  auto answer = cmd::purge_meeting(slot, Json{{"meetingId", "nobody"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(json::dump(*answer), R"({"existed":false,"bytesDestroyed":true,"residueReason":null})");
  EXPECT_TRUE(sink.contains(log::Level::Info, "store: meeting nobody deleted (it existed: false)"));
  fs::path wal = dir.db();
  wal += "-wal";
  // SetUp's writes went through this log, so size 0 shows that the checkpoint ran. The file itself
  // must still exist, as `file_size` throws for a missing path.
  EXPECT_EQ(fs::file_size(wal), 0u);
}

TEST_F(StorePurge, ReaderOnAnotherConnectionLeavesResidueUntilItEnds) {
  auto reader = raw(dir.db());
  // BEGIN alone takes no snapshot in SQLite; the SELECT does. From then on this connection pins
  // the log, and a truncating checkpoint has to give up after the 50 ms busy timeout.
  exec(reader, "BEGIN; SELECT COUNT(*) FROM segments;");

  log::CaptureSink sink(log::Level::Error);
  auto answer = cmd::purge_stored_meeting(slot, "m");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->existed);
  // The delete is committed even though the log could not be cut, so the answer is a success that
  // carries a reason and not an error.
  EXPECT_FALSE(answer->bytes_destroyed);
  EXPECT_EQ(answer->residue_reason, "another connection is still reading the write-ahead log");
  EXPECT_EQ(count("SELECT COUNT(*) FROM meetings WHERE id = 'm'"), 0);
  EXPECT_EQ(sink.messages(log::Level::Error, kCommands),
            (std::vector<std::string>{
                "store: meeting m was deleted but its bytes were NOT destroyed \u2014 it may "
                "still be recoverable until a later delete succeeds: another connection is still "
                "reading the write-ahead log"}));
  // The same failure is logged a second time by the store, which knows the file and the row count,
  // while the command's line names the meeting.
  EXPECT_EQ(sink.messages(log::Level::Error, "zuna_rara_lib::store::transcript_store"),
            (std::vector<std::string>{
                format("store: purged 1 row(s) from {} but could NOT truncate its write-ahead log "
                       "(another connection is still reading the write-ahead log) \u2014 what was "
                       "deleted may still be recoverable from it",
                       dir.db().string())}));
  EXPECT_TRUE(secret_on_disk());

  // Ending the read transaction releases the log. The second purge finds no meeting, hence
  // `existed` is false, but its checkpoint now destroys the bytes the first one left.
  exec(reader, "COMMIT;");
  auto again = cmd::purge_meeting(slot, Json{{"meetingId", "m"}});
  ASSERT_TRUE(again);
  EXPECT_EQ(json::dump(*again), R"({"existed":false,"bytesDestroyed":true,"residueReason":null})");
  EXPECT_FALSE(secret_on_disk());
}

// One layer below the command, a blocked checkpoint is an error of kind PurgeIncomplete. The
// command turns that error into a successful answer with `bytes_destroyed` false, so callers of
// the job must not read the error as "nothing was deleted".
TEST_F(StorePurge, StoreLevelResidueIsPurgeIncomplete) {
  auto reader = raw(dir.db());
  exec(reader, "BEGIN; SELECT COUNT(*) FROM meetings;");
  log::CaptureSink quiet(log::Level::Error);
  auto r = purge_meeting_job(*shared, "m");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::PurgeIncomplete);
  EXPECT_EQ(r.error().rows, 1u);
  EXPECT_EQ(r.error().display(),
            "purge incomplete: 1 row(s) were deleted, but the write-ahead log still holds their "
            "pages (another connection is still reading the write-ahead log) \u2014 the deleted "
            "transcript may still be readable in the `-wal` sidecar until a checkpoint succeeds");
}

// RAISE(ABORT) undoes the whole DELETE statement, and its text comes through as the database
// error. The 40 segments must survive, which shows that they are not removed ahead of a failing
// meeting row.
TEST_F(StorePurge, FailedDeleteKeepsTheMeeting) {
  exec(shared->lock()->connection(),
       "CREATE TRIGGER keep BEFORE DELETE ON meetings BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  log::CaptureSink sink(log::Level::Error);
  auto answer = cmd::purge_meeting(slot, Json{{"meetingId", "m"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "database error: kept");
  EXPECT_EQ(
      sink.messages(log::Level::Error, kCommands),
      (std::vector<std::string>{"store: meeting m could not be deleted: database error: kept"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM segments WHERE meeting_id = 'm'"), 40);
}

TEST_F(StorePurge, AMeetingItsSessionStillWritesIsRefusedUntouched) {
  // Holding this handle is what makes the meeting count as still being recorded.
  auto session = persistence(shared, "m");
  log::CaptureSink sink(log::Level::Warn);
  auto refused = cmd::purge_meeting(slot, Json{{"meetingId", "m"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "meeting `m` is still being recorded \u2014 it can be deleted once its session has "
            "ended; object to the session to destroy its transcript now");
  EXPECT_EQ(
      sink.messages(log::Level::Warn, kCommands),
      (std::vector<std::string>{"store: meeting m was not deleted: its session is still running"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM segments WHERE meeting_id = 'm'"), 40);
  // The session's own purge (an objection) is not refused.
  auto objection = purge_meeting_job(*shared, "m");
  ASSERT_TRUE(objection) << objection.error().display();
  EXPECT_TRUE(*objection);
  // The command refuses while the handle is alive, so it is dropped before the last purge. The
  // meeting went with the objection, which is why `existed` is false there.
  session.reset();
  auto again = cmd::purge_stored_meeting(slot, "m");
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->existed);
}

// With no file there is no log to truncate, so `bytes_destroyed` is true straight after the
// delete. Both the keyed and the plain store are run, and the text must load back first so that
// the purge has something real to remove.
TEST(StorePurgeInMemory, StoreWithoutAFileNeverCheckpoints) {
  for (bool keyed : {false, true}) {
    SCOPED_TRACE(keyed);
    auto opened = TranscriptStore::open_in_memory(
        keyed ? std::optional<StoreKey>(StoreKey::generate()) : std::nullopt);
    ASSERT_TRUE(opened) << opened.error().display();
    auto shared = SharedStore::make(std::move(*opened));
    auto p = persistence(shared, "m");
    ASSERT_TRUE(store_meeting_and_consent(meeting("m"), consent(), *p));
    ASSERT_TRUE(append_segments({speech("hi", 0, 1)}, *p));
    const StoreSlot slot = shared;
    auto rows = cmd::load_stored_transcript(slot, "m");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].text, "hi");
    p.reset();  // the session has ended: the meeting may be deleted
    auto purged = cmd::purge_stored_meeting(slot, "m");
    ASSERT_TRUE(purged);
    EXPECT_TRUE(purged->existed);
    EXPECT_TRUE(purged->bytes_destroyed);
  }
}

}  // namespace
}  // namespace rara::store
