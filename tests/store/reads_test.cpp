// Loading a transcript and listing meetings, through the command bodies the
// page calls.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/log.hpp"
#include "store/commands.hpp"
#include "store_fixtures.hpp"

namespace rara::store {
namespace {

using namespace rara::store::testing;
namespace cmd = rara::store::commands;

// Every test starts from an empty file-backed store. Rows are written through the normal
// persistence path, and `sql` then changes them into states that path would not produce, before a
// command or the store itself reads them back.
class StoreReads : public ::testing::Test {
 protected:
  void SetUp() override {
    shared = SharedStore::make(must_open(dir.db()));
    slot = shared;
  }

  // Rows are numbered from 0 in the order given, whatever their times. The session handle ends
  // with the call. A failed ASSERT in here only leaves this helper, not the calling test, though
  // the test is still marked as failed.
  void add_meeting(const std::string& id, std::int64_t started_at,
                   std::vector<SegmentRow> rows = {}) {
    auto p = persistence(shared, id);
    ASSERT_TRUE(store_meeting_and_consent(meeting(id, started_at), consent(), *p));
    ASSERT_TRUE(append_segments(std::move(rows), *p));
  }

  // Goes past the store's own writers, so no check stands between a test and the value it plants.
  // The text may hold several statements separated by semicolons.
  void sql(const std::string& text) { exec(shared->lock()->connection(), text); }

  Result<Json, std::string> load(const std::string& id) {
    return cmd::load_transcript(slot, Json{{"meetingId", id}});
  }

  TempDir dir;
  std::shared_ptr<SharedStore> shared;
  StoreSlot slot;
};

TEST_F(StoreReads, TranscriptComesBackSortedByStartWithEveryKey) {
  // Given out of time order on purpose: the rows get seq 0 to 3 and come back as 1, 2, 0, 3. The
  // two that start at 200 keep their seq order. The start of -1 is reported as 2^64 - 1 and is
  // also sorted by that unsigned value, so it comes last and not first.
  add_meeting("m", 1,
              {speech("late", 500, 600), speech("early", 200, 300, SegmentChannel::Remote),
               gap(200, 250, GapReason::SttStalled), speech("negative", -1, 5)});
  auto answer = load("m");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(
      json::dump(*answer),
      R"([{"seq":1,"startMs":200,"endMs":300,"channel":"remote","text":"early","kind":"speech","reason":null},)"
      R"({"seq":2,"startMs":200,"endMs":250,"channel":"mixed","text":"","kind":"gap","reason":"sttStalled"},)"
      R"({"seq":0,"startMs":500,"endMs":600,"channel":"self","text":"late","kind":"speech","reason":null},)"
      R"({"seq":3,"startMs":18446744073709551615,"endMs":5,"channel":"self","text":"negative","kind":"speech","reason":null}])");
}

// A meeting that exists but has no rows answers an empty list; only an id with no meeting is an
// error. The page can tell the two apart.
TEST_F(StoreReads, MeetingWithoutRowsAndUnknownMeeting) {
  add_meeting("empty", 1);
  auto empty = load("empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::dump(*empty), "[]");
  auto unknown = load("nobody");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown meeting `nobody`");
}

// A transcript is never returned with a row left out: one bad row among three fails the load.
TEST_F(StoreReads, DamagedRowFailsTheWholeLoad) {
  struct Case {
    const char* name;
    const char* change;  // applied to the row with seq 1
    std::string error;   // "database error: " means: starts with it
  };
  // Names are matched with case, so 'Self' is unknown. X'C328' is not UTF-8 because C3 needs a
  // continuation byte and 28 is not one. Text is expected as a blob, so even a readable TEXT value
  // is refused. The last two cases break two columns at once and fix the order of the checks:
  // channel before text, and kind before gap_reason.
  const Case cases[] = {
      {"channel with a capital", "channel = 'Self'", "unknown `channel` value in the database"},
      {"unknown kind", "kind = 'silence'", "unknown `kind` value in the database"},
      {"unknown reason", "gap_reason = 'stalled'", "unknown `gap_reason` value in the database"},
      {"text not UTF-8", "text = X'C328'", "decrypted `text` is not valid UTF-8"},
      {"text stored as TEXT", "text = 'plain'", "database error: "},
      {"seq stored as TEXT", "seq = 'one'", "database error: "},
      {"channel not UTF-8", "channel = CAST(X'FF' AS TEXT)", "database error: "},
      {"channel and text bad", "channel = 'left', text = X'FF'",
       "unknown `channel` value in the database"},
      {"kind and reason bad", "kind = 'x', gap_reason = 'y'",
       "unknown `kind` value in the database"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new database for each case, so damage from one does not reach the next. Both handles have
    // to be replaced: `load` reads through `slot`, while `add_meeting` and `sql` use `shared`.
    TempDir own;
    shared = SharedStore::make(must_open(own.db()));
    slot = shared;
    add_meeting("m", 1, {speech("a", 0, 1), speech("b", 1, 2), speech("c", 2, 3)});
    // seq 1 is the middle row, "b", so there is a good row before it and after it.
    sql(format("UPDATE segments SET {} WHERE seq = 1", k.change));
    auto answer = load("m");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with(k.error)) << answer.error();
  }
}

// A speech row with a gap reason makes no sense as a pair, yet each column holds a known value.
// Loading checks columns one at a time and passes the combination on unchanged, so callers must
// not assume that a reason implies a gap.
TEST_F(StoreReads, RowsLoadAsStoredWithoutCrossChecks) {
  add_meeting("m", 1, {speech("a", 0, 1)});
  sql("UPDATE segments SET gap_reason = 'sttFailed', channel = 'mixed'");
  auto rows = cmd::load_stored_transcript(slot, "m");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].kind, SegmentKind::Speech);
  EXPECT_EQ((*rows)[0].channel, SegmentChannel::Mixed);
  EXPECT_EQ((*rows)[0].reason, GapReason::SttFailed);
}

TEST_F(StoreReads, ListIsNewestFirstThenById) {
  auto empty = cmd::list_meetings(slot, Json::object());
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::dump(*empty), "[]");

  // "b" is added before "a" with the same start time, so only the tie-break on id can put "a"
  // first. Its segment count of 3 includes the gap row.
  add_meeting("b", 3000, {speech("x", 0, 1), speech("y", 1, 2), gap(2, 3, GapReason::SttFailed)});
  add_meeting("c", 1000);
  add_meeting("a", 3000);
  sql("UPDATE meetings SET ended_at = 4000, complete = 1 WHERE id = 'b'");
  // The list reports -2 as 2^64 - 2 but orders it as the signed value, so "c" ends up last, as the
  // oldest. Sorted as unsigned it would come first. Transcript rows behave the other way round.
  sql("UPDATE meetings SET started_at = -2 WHERE id = 'c'");
  auto answer = cmd::list_meetings(slot, Json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(
      json::dump(*answer),
      R"([{"id":"a","startedAtMs":3000,"endedAtMs":null,"segmentCount":0,"complete":false},)"
      R"({"id":"b","startedAtMs":3000,"endedAtMs":4000,"segmentCount":3,"complete":true},)"
      R"({"id":"c","startedAtMs":18446744073709551614,"endedAtMs":null,"segmentCount":0,"complete":false}])");
}

// Reads the rows from the store and not through the command, because the JSON answer has no keys
// for locale, source, activity flags, queue state or consent.
TEST_F(StoreReads, ListRowDecodesEveryColumn) {
  add_meeting("m", 5);
  sql("INSERT INTO push_queue (meeting_id, state, updated_at) VALUES ('m', 'in_flight', 1);"
      "UPDATE meetings SET locale = 'fr', source = 'bot' WHERE id = 'm';");
  auto rows = shared->lock()->list_meetings();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const MeetingListRow& r = (*rows)[0];
  EXPECT_EQ(r.title, "2026-01-02T03:04:05Z");
  EXPECT_FALSE(r.damaged);
  EXPECT_EQ(r.locale, "fr");
  EXPECT_EQ(r.source, MeetingSource::Bot);
  // The two flags differ in the stored meeting, so a mix-up of their columns would show.
  EXPECT_TRUE(r.mic_active);
  EXPECT_FALSE(r.system_active);
  EXPECT_EQ(r.push_state, PushState::InFlight);
  EXPECT_TRUE(r.has_consent);
}

// A title that cannot be read costs only that title: the meeting stays in the list with an empty
// one and a warning is logged. This keeps a damaged meeting visible, so it can still be picked for
// deletion. The byte FF never occurs in UTF-8.
TEST_F(StoreReads, UnreadableTitleIsListedAsDamaged) {
  add_meeting("x", 5);
  add_meeting("y", 4);
  sql("UPDATE meetings SET title = X'FFFE' WHERE id = 'x'");
  log::CaptureSink sink(log::Level::Warn);
  auto answer = cmd::list_meetings(slot, Json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->size(), 2u);
  // "x" started at 5 and "y" at 4, so the damaged meeting is first; the damage does not change its
  // place.
  EXPECT_EQ(answer->at(0).at("id"), "x");
  EXPECT_EQ(sink.messages(log::Level::Warn, "zuna_rara_lib::store::transcript_store"),
            (std::vector<std::string>{"meeting x: a sealed value did not open (decrypted `title` "
                                      "is not valid UTF-8); listing as damaged"}));
  // This second read comes after the exact check of the log, so a warning it adds cannot upset
  // that check.
  auto rows = shared->lock()->list_meetings();
  ASSERT_TRUE(rows);
  EXPECT_TRUE((*rows)[0].damaged);
  EXPECT_EQ((*rows)[0].title, "");
}

// Unlike the title, a source, queue state or flag that does not decode has no damaged form, so the
// whole list fails, including the good meeting "a".
TEST_F(StoreReads, UndecodableSourceOrQueueStateFailsTheList) {
  struct Case {
    const char* name;
    const char* sql;
    const char* error;
    // Whether the damaged-title warning is expected before the failure. It is true for the row
    // with both faults, which shows that the title is opened before the source is decoded.
    bool warned;
  };
  const Case cases[] = {
      {"source with a capital", "UPDATE meetings SET source = 'Desktop' WHERE id = 'b'",
       "unknown `source` value in the database", false},
      {"damaged title, then bad source",
       "UPDATE meetings SET source = 'web', title = X'FF' WHERE id = 'b'",
       "unknown `source` value in the database", true},
      {"queue state",
       "INSERT INTO push_queue (meeting_id, state, updated_at) VALUES ('b', "
       "'queued', 1)",
       "unknown `state` value in the database", false},
      {"mic flag as text", "UPDATE meetings SET mic_active = 'yes' WHERE id = 'b'",
       "database error: ", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir own;
    shared = SharedStore::make(must_open(own.db()));
    slot = shared;
    add_meeting("a", 2);
    add_meeting("b", 1);
    sql(k.sql);
    log::CaptureSink sink(log::Level::Warn);
    auto answer = cmd::list_meetings(slot, Json::object());
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with(k.error)) << answer.error();
    // Compared with `warned` in both directions, so a stray warning fails a case just as a missing
    // one does.
    EXPECT_EQ(sink.contains(log::Level::Warn,
                            "meeting b: a sealed value did not open (decrypted "
                            "`title` is not valid UTF-8); listing as damaged"),
              k.warned);
  }
}

// Writers and readers from several threads queue on the store lock: every
// batch lands whole, numbered without gaps, and no read fails.
TEST_F(StoreReads, ConcurrentJobsShareTheConnectionSafely) {
  add_meeting("m", 1);
  auto p = persistence(shared, "m");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&] {
      for (int b = 0; b < 20; ++b) {
        // Each batch has two rows, so 2 writers with 20 batches each give the 80 rows expected
        // below. Failures are only counted here and judged on the main thread after the join.
        if (!append_segments({speech("a", b, b + 1), speech("b", b, b + 1)}, *p)) ++failures;
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        if (!cmd::list_meetings(slot, Json::object())) ++failures;
        if (!load("m")) ++failures;
      }
    });
  }
  // The threads use `p`, `failures` and the fixture by reference, so all must be joined before the
  // results are read or the test returns.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  auto rows = shared->lock()->load_transcript("m");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 80u);
  // Index equals seq only because the store's own read returns rows in seq order. The command's
  // sort by start time would interleave the batches of the two writers, whose times overlap.
  for (std::size_t i = 0; i < rows->size(); ++i) EXPECT_EQ((*rows)[i].seq, std::int64_t(i));
}

// The slot holds either a store or the text of the error that kept it from opening. With the text
// in it, all three commands give the same answer, which wraps the stored error.
TEST(StoreCommands, UnavailableStoreAnswersTheOpenErrorWithoutAJob) {
  const StoreSlot slot = std::string("store open failed: disk on fire");
  const std::string expected =
      "saved meetings are not available \u2014 the local store could not be opened: store open "
      "failed: disk on fire";
  const Json id = {{"meetingId", "m"}};
  // The list is built first, so all three commands have run before the first answer is checked.
  for (const auto& r : {commands::list_meetings(slot, Json::object()),
                        commands::load_transcript(slot, id), commands::purge_meeting(slot, id)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), expected);
  }
}

TEST(StoreCommands, MeetingIdArgumentIsRequiredAndAString) {
  TempDir dir;
  const StoreSlot slot = SharedStore::make(must_open(dir.db()));
  auto missing = commands::load_transcript(slot, Json::object());
  ASSERT_FALSE(missing);
  // Only the end of the message is fixed here; whatever comes before it may change without
  // breaking the test.
  EXPECT_TRUE(
      missing.error().ends_with("command rara_load_transcript missing required key meetingId"))
      << missing.error();
  // A number is refused and not turned into the string "5". The type error is the answer even
  // though the store holds no meetings, so the argument is checked before any lookup.
  auto number = commands::purge_meeting(slot, Json{{"meetingId", 5}});
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error(),
            "invalid args `meetingId` for command `rara_purge_meeting`: invalid type: integer "
            "`5`, expected a string");
}

}  // namespace
}  // namespace rara::store
