// The checkpoint that every open of a store file runs first: a purge cut
// short by a crash leaves nothing of its meeting once the store opens again,
// and a log that another connection still reads only earns a warning.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/log.hpp"
#include "store_fixtures.hpp"
#include "support/eventually.hpp"
#include "support/slow_storage.hpp"

namespace rara::store {
namespace {

using namespace rara::store::testing;
using log::Level;

constexpr std::string_view kSecret = "OBJECTED-WALRUS-7719-PRIVATE";
constexpr std::string_view kMeetingId = "meeting-objected-5d2c81";

// The write-ahead log SQLite keeps beside the database.
fs::path log_of(const fs::path& db) { return fs::path(db.string() + "-wal"); }

sqlite::Connection patient_raw(const fs::path& db) {
  auto c = raw(db);
  if (!c.set_busy_timeout(5000)) throw std::runtime_error("busy timeout refused");
  return c;
}

// The forked child: stores a meeting, says so on `ready_fd`, waits for a
// byte on `go_fd`, purges the meeting and then waits to be killed. Nothing
// here may close the store, since a clean close would checkpoint the log
// itself; a failure before the purge is the exit status.
[[noreturn]] void store_then_purge_until_killed(const fs::path& db, int ready_fd, int go_fd) {
  auto store = TranscriptStore::open_unencrypted(db);
  if (!store) _exit(10);
  MeetingRecord m = meeting(std::string(kMeetingId));
  m.title = std::string(kSecret) + " title";
  if (!store->write_meeting_and_consent(m, kMeetingId, consent(std::string(kSecret) + " consent")))
    _exit(11);
  std::vector<SegmentRow> rows;
  for (int i = 0; i < 40; ++i) rows.push_back(speech(format("{} row {}", kSecret, i), i, i + 1));
  if (!store->append_rows(kMeetingId, rows)) _exit(12);
  char byte = 'r';
  if (::write(ready_fd, &byte, 1) != 1) _exit(13);
  if (::read(go_fd, &byte, 1) != 1) _exit(14);
  (void)store->purge_meeting(kMeetingId);
  for (;;) ::pause();
}

TEST(StoreOpenCheckpoint, APurgeCutAfterItsDeleteLeavesNothingOnceTheStoreOpensAgain) {
  TempDir dir;
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    store_then_purge_until_killed(dir.db(), ready[1], go[0]);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char byte = 0;
  const bool stored = ::read(ready[0], &byte, 1) == 1;
  if (!stored) ::kill(child, SIGKILL);
  int status = 0;
  if (!stored) ::waitpid(child, &status, 0);
  ASSERT_TRUE(stored) << "the child could not store the meeting (status " << status << ")";

  // A reader on a snapshot that still has the meeting: the purge's
  // checkpoint cannot empty the log past it, so whether the kill finds the
  // child inside the checkpoint or after it gave up, the log keeps the text.
  auto reader = raw(dir.db());
  exec(reader, "BEGIN; SELECT COUNT(*) FROM segments;");
  auto watcher = patient_raw(dir.db());
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  const std::string row_count =
      format("SELECT COUNT(*) FROM meetings WHERE id = '{}'", std::string(kMeetingId));
  const bool deleted =
      rara::testing::eventually([&] { return query_int(watcher, row_count) == 0; });
  ::kill(child, SIGKILL);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  ::close(go[1]);
  ASSERT_TRUE(deleted) << "the purge's delete never committed";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  exec(reader, "COMMIT;");
  // What the crash left: the row is gone, its text is still in the log.
  // The parent's connections stay open from here on, so that no close of
  // theirs checkpoints the log in the store's place.
  ASSERT_NE(file_bytes(log_of(dir.db())).find(kSecret), std::string::npos);

  const std::uintmax_t held = fs::file_size(log_of(dir.db()));
  log::CaptureSink sink(Level::Debug);
  auto reopened = open_store(dir.db());
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_EQ(sink.messages(Level::Debug, kStoreLogTarget),
            (std::vector<std::string>{
                format("store: checkpointed the write-ahead log of {} at open and truncated it "
                       "({} bytes before)",
                       dir.db().string(), held)}));
  // The one warning: the store is not encrypted.
  EXPECT_EQ(sink.messages(Level::Warn, kStoreLogTarget).size(), 1u);

  EXPECT_EQ(rara::testing::store_files_holding(dir.db(), kSecret), std::vector<std::string>{});
  EXPECT_EQ(rara::testing::store_files_holding(dir.db(), kMeetingId), std::vector<std::string>{});
  EXPECT_EQ(fs::file_size(log_of(dir.db())), 0u);
  auto listed = reopened->list_meetings();
  ASSERT_TRUE(listed) << listed.error().display();
  EXPECT_TRUE(listed->empty());
}

TEST(StoreOpenCheckpoint, ALogAnotherConnectionStillReadsIsAWarningAndTheStoreOpens) {
  TempDir dir;
  auto first = must_open(dir.db());
  ASSERT_TRUE(first.upsert_meeting(meeting("a")));
  // The first connection's pages are in the log; this reader holds them.
  auto reader = raw(dir.db());
  exec(reader, "BEGIN; SELECT COUNT(*) FROM meetings;");

  log::CaptureSink sink(Level::Debug);
  auto second = open_store(dir.db());
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(sink.messages(Level::Warn, kStoreLogTarget),
            (std::vector<std::string>{
                format("store: could not truncate the write-ahead log of {} at open (another "
                       "connection is still reading the write-ahead log) \u2014 what an earlier "
                       "purge deleted may still be recoverable from it until a later purge "
                       "succeeds",
                       dir.db().string()),
                "store: opened WITHOUT encryption \u2014 what it holds rests on disk as written"}));
  for (const std::string& m : sink.messages(Level::Debug, kStoreLogTarget)) {
    EXPECT_FALSE(m.starts_with("store: checkpointed")) << m;
  }
  auto listed = second->list_meetings();
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, "a");
  exec(reader, "COMMIT;");
}

}  // namespace
}  // namespace rara::store
