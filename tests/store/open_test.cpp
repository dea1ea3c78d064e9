// Opening a store: connection settings, migrations, the store-format marker,
// the one-time completeness pass and the reclaim of stranded queue rows.

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "store/schema.hpp"
#include "store_fixtures.hpp"

namespace rara::store {
namespace {

using namespace rara::store::testing;
using log::Level;

// The log targets that tell messages apart: migrations are logged under `kSchemaTarget`, while the
// encryption warning, the completeness pass and the reclaim of pushes come under `kTarget`.
constexpr std::string_view kTarget = "zuna_rara_lib::store::transcript_store";
constexpr std::string_view kSchemaTarget = "zuna_rara_lib::store::schema";

std::vector<std::string> messages_at(const log::CaptureSink& sink, Level level,
                                     std::string_view target) {
  return sink.messages(level, target);
}

TEST(StoreOpen, NewFileGetsBothMigrationsThePlainMarkerAndTheWarning) {
  TempDir dir;
  log::CaptureSink sink(Level::Debug);
  auto store = open_store(dir.db());  // the "meetings" folder does not exist yet
  ASSERT_TRUE(store) << store.error().display();

  // One message per migration, in the order they run: a new file goes through version 1 instead of
  // being created at version 2 directly.
  EXPECT_EQ(messages_at(sink, Level::Debug, kSchemaTarget),
            (std::vector<std::string>{"store: applied schema migration v1",
                                      "store: applied schema migration v2"}));
  EXPECT_EQ(messages_at(sink, Level::Warn, kTarget),
            (std::vector<std::string>{
                "store: opened WITHOUT encryption \u2014 what it holds rests on disk as written"}));
  // The pass and the reclaim report at Info only when they had something to do, and an empty store
  // gives them nothing.
  EXPECT_TRUE(messages_at(sink, Level::Info, kTarget).empty());

  // A second connection reads the file itself, so these checks do not depend on what the open
  // store reports.
  auto c = raw(dir.db());
  EXPECT_EQ(query_int(c, "PRAGMA user_version"), 2);
  EXPECT_EQ(query_text(c, "PRAGMA journal_mode"), "wal");
  // Only the marker, as 22 plain bytes: nothing of the pass is left behind.
  EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM store_meta"), 1);
  // The `typeof` prefix makes the storage class part of the comparison: the same characters stored
  // as TEXT would give "text:" and fail.
  EXPECT_EQ(query_text(c,
                       "SELECT typeof(value) || ':' || CAST(value AS TEXT) FROM store_meta "
                       "WHERE key = 'key_check'"),
            "blob:zuna-rara-store-fmt-v1");
  EXPECT_EQ(kStoreFormatMarker.size(), 22u);
  EXPECT_EQ(query_int(c,
                      "SELECT COUNT(*) FROM pragma_table_info('meetings') "
                      "WHERE name = 'complete'"),
            1);
  // The column order matters as well as the names: `kind` and `gap_reason` come last because
  // migration 2 appends them to the version 1 table.
  EXPECT_EQ(query_text(c, "SELECT group_concat(name, ',') FROM pragma_table_info('segments')"),
            "meeting_id,seq,start_ms,end_ms,channel,text,kind,gap_reason");
}

TEST(StoreOpen, ReopeningACurrentStoreRunsNoMigration) {
  TempDir dir;
  { must_open(dir.db()); }
  // Created after the first open has ended, so the two migration messages of that open are not
  // captured and an empty list really speaks for the second one.
  log::CaptureSink sink(Level::Debug);
  ASSERT_TRUE(open_store(dir.db()));
  EXPECT_TRUE(messages_at(sink, Level::Debug, kSchemaTarget).empty());
}

TEST(StoreOpen, TooNewSchemaIsRefusedUntouched) {
  TempDir dir;
  {
    auto c = raw(dir.db());
    exec(c, "PRAGMA user_version = 3;");
  }
  auto store = open_store(dir.db());
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind, StoreError::Kind::SchemaTooNew);
  EXPECT_EQ(store.error().display(),
            "store is at schema v3, this build knows v2 \u2014 refusing to open");
  auto c = raw(dir.db());
  // Still no table: the version is checked before a migration or the marker can write to the file.
  EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM sqlite_master"), 0);
}

TEST(StoreOpen, NegativeVersionCountsAsBelowOne) {
  TempDir dir;
  {
    auto c = raw(dir.db());
    // SQLite keeps `user_version` as a signed number, so a negative one can be stored. It is
    // treated like the 0 of a new file, and both migrations run.
    exec(c, "PRAGMA user_version = -4;");
  }
  log::CaptureSink sink(Level::Debug);
  ASSERT_TRUE(open_store(dir.db()));
  EXPECT_EQ(messages_at(sink, Level::Debug, kSchemaTarget).size(), 2u);
}

TEST(StoreOpen, FolderThatCannotBeCreatedIsAnOpenError) {
  TempDir dir;
  { std::ofstream(dir.path() / "meetings") << "a file where the folder should be"; }
  auto store = open_store(dir.db());
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind, StoreError::Kind::Open);
  // Only the prefix is compared, because the text after the colon is the system's own reason and
  // differs between platforms.
  EXPECT_TRUE(store.error().display().starts_with("store open failed: could not create " +
                                                  (dir.path() / "meetings").string() + ": "))
      << store.error().display();
}

TEST(StoreOpen, FileThatIsNotADatabaseIsRefused) {
  TempDir dir;
  // The folder is made by hand here, since the file has to be in place before the store is opened.
  fs::create_directories(dir.db().parent_path());
  { std::ofstream(dir.db(), std::ios::binary) << std::string(4096, '\x5a'); }
  auto store = open_store(dir.db());
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().display(), "database error: file is not a database");
  // The refusal must leave a foreign file byte for byte as it was, with no database written over
  // it.
  EXPECT_EQ(file_bytes(dir.db()), std::string(4096, '\x5a'));
}

TEST(StoreOpen, FailedSecondMigrationKeepsVersionOne) {
  TempDir dir;
  // A store that already has the column migration 2 adds.
  write_v1_store(dir.db(), "ALTER TABLE meetings ADD COLUMN complete INTEGER NOT NULL DEFAULT 0;");
  log::CaptureSink sink(Level::Debug);
  auto store = open_store(dir.db());
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind, StoreError::Kind::Migration);
  EXPECT_EQ(store.error().display(),
            "schema migration to v2 failed: duplicate column name: complete");
  // A migration is logged only once it has succeeded, so the failed one leaves no message.
  EXPECT_TRUE(messages_at(sink, Level::Debug, kSchemaTarget).empty());
  auto c = raw(dir.db());
  // Version and columns have to agree after the failure. If `kind` stayed behind at version 1, a
  // later try of migration 2 would stop at that column as a duplicate too.
  EXPECT_EQ(query_int(c, "PRAGMA user_version"), 1);
  EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM pragma_table_info('segments') WHERE name='kind'"),
            0);
}

TEST(StoreOpen, VersionOneStoreMovesTheTitleSuffixIntoTheCompleteColumn) {
  TempDir dir;
  // The suffix includes its leading space. `suffixed` and `only-suffix` have it and lose it, while
  // `short` lacks the space, so its whole title is kept. `running` has NULL as its end time and so
  // cannot count as complete. The title of `broken` begins with the byte FF, which never occurs in
  // valid UTF-8.
  write_v1_store(dir.db(), R"sql(
      INSERT INTO meetings VALUES ('suffixed', CAST('Standup !incomplete' AS BLOB), 1, 9, NULL, 'desktop', 1, 0);
      INSERT INTO meetings VALUES ('only-suffix', CAST(' !incomplete' AS BLOB), 2, 9, NULL, 'desktop', 1, 0);
      INSERT INTO meetings VALUES ('short', CAST('!incomplete' AS BLOB), 3, 9, NULL, 'desktop', 1, 0);
      INSERT INTO meetings VALUES ('ended', CAST('Review' AS BLOB), 4, 9, NULL, 'desktop', 1, 0);
      INSERT INTO meetings VALUES ('running', CAST('Review' AS BLOB), 5, NULL, NULL, 'desktop', 1, 0);
      INSERT INTO meetings VALUES ('broken', X'FF002021696E636F6D706C657465', 6, 9, NULL, 'desktop', 1, 0);
    )sql");
  log::CaptureSink sink(Level::Debug);
  ASSERT_TRUE(open_store(dir.db()));
  EXPECT_EQ(messages_at(sink, Level::Debug, kSchemaTarget),
            (std::vector<std::string>{"store: applied schema migration v2"}));
  // The 2 are `suffixed` and `only-suffix`, and the 1 is `broken`. The other three rows had no
  // suffix to move and are not counted, although `short` and `ended` also get their `complete`
  // value from this pass.
  EXPECT_EQ(messages_at(sink, Level::Info, kTarget),
            (std::vector<std::string>{
                "store: moved the completeness verdict of 2 meeting(s) into its own column (1 "
                "could not be read and were left as they are)"}));

  auto c = raw(dir.db());
  // The row expected after the pass: without a suffix, `complete` is 1 exactly when the meeting
  // has an end time; with one it is 0 even though the meeting ended.
  struct Case {
    const char* id;
    const char* title;
    int complete;
  };
  for (const Case& k :
       {Case{"suffixed", "Standup", 0}, Case{"only-suffix", "", 0}, Case{"short", "!incomplete", 1},
        Case{"ended", "Review", 1}, Case{"running", "Review", 0}}) {
    SCOPED_TRACE(k.id);
    // The title has to stay a BLOB when it is rewritten, so its storage class is compared together
    // with its text.
    EXPECT_EQ(query_text(c, format("SELECT typeof(title) || ':' || CAST(title AS TEXT) FROM "
                                   "meetings WHERE id = '{}'",
                                   k.id)),
              format("blob:{}", k.title));
    EXPECT_EQ(query_int(c, format("SELECT complete FROM meetings WHERE id = '{}'", k.id)),
              k.complete);
  }
  // Compared as hex, because these bytes are not valid text. The title is untouched, and
  // `complete` keeps the 0 that migration 2 gives every existing row.
  EXPECT_EQ(query_text(c, "SELECT hex(title) || ':' || complete FROM meetings WHERE id='broken'"),
            "FF002021696E636F6D706C657465:0");
  EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM store_meta"), 1);
}

// Makes every update of a meeting row fail.
constexpr const char* kRefuseUpdates =
    "CREATE TRIGGER refuse BEFORE UPDATE ON meetings BEGIN SELECT RAISE(ABORT, 'injected'); END;";

// The pass is owed once, at the open that migrates the store: a pass that
// fails ends that open, and the next open goes on without it even though the
// fault is still there.
TEST(StoreOpen, FailedCompletenessPassIsNotRunAgain) {
  // Each `sql` is added to the version 1 store before it is first opened, and stays in the file
  // for the second open.
  struct Fault {
    const char* name;
    const char* sql;
    const char* error;
  };
  // The two faults hit different moments. The first trigger aborts the UPDATE itself. In the
  // second the UPDATE succeeds: its trigger inserts a reference to a meeting `nobody` that does
  // not exist, and since the foreign key is deferred, SQLite objects only at COMMIT. Both must end
  // with the pass undone as a whole.
  const Fault faults[] = {
      {"statement fails", kRefuseUpdates, "database error: injected"},
      {"commit fails",
       "CREATE TABLE trap (m TEXT REFERENCES meetings(id) DEFERRABLE INITIALLY DEFERRED);"
       "CREATE TRIGGER refuse AFTER UPDATE ON meetings BEGIN INSERT INTO trap VALUES ('nobody'); "
       "END;",
       "database error: FOREIGN KEY constraint failed"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    TempDir dir;
    write_v1_store(dir.db(),
                   std::string("INSERT INTO meetings VALUES ('m', CAST('Call !incomplete' "
                               "AS BLOB), 1, 2, NULL, 'desktop', 1, 1);") +
                       fault.sql);
    auto first = open_store(dir.db());
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().display(), fault.error);
    {
      auto c = raw(dir.db());
      // Migration 2 was committed before the pass began, so the failed pass does not take the
      // version back to 1. That is why the next open sees a current store and owes it no pass.
      EXPECT_EQ(query_int(c, "PRAGMA user_version"), 2);
      EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM store_meta"), 1);
    }
    log::CaptureSink sink(Level::Debug);
    // The trigger is still in the file, so this open can succeed only if it does not update the
    // meeting.
    auto second = open_store(dir.db());
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_TRUE(messages_at(sink, Level::Info, kTarget).empty());
    // The failed pass left nothing half-done, and nothing was moved later.
    auto c = raw(dir.db());
    // Suffix and column are both as migration 2 left them: the title is whole, and 0 is the
    // default of the new column.
    EXPECT_EQ(query_text(c, "SELECT CAST(title AS TEXT) || ':' || complete FROM meetings"),
              "Call !incomplete:0");
  }
}

// A version 1 meeting whose id was stored as a BLOB cannot be read by the
// pass. That fails the first open only; from then on the store opens and
// every other meeting is there.
TEST(StoreOpen, UnreadableMeetingFailsOnlyTheFirstOpen) {
  TempDir dir;
  // SQLite does not convert a BLOB put into a TEXT column, so the second id stays a BLOB, and a
  // strict read of the column as text fails on it.
  write_v1_store(dir.db(), R"sql(
      INSERT INTO meetings VALUES ('standup', CAST('Standup' AS BLOB), 2, 9, NULL, 'desktop', 1, 0);
      INSERT INTO meetings VALUES (X'626C6F62', CAST('Blob' AS BLOB), 3, 9, NULL, 'desktop', 1, 0);
      INSERT INTO meetings VALUES ('review', CAST('Review !incomplete' AS BLOB), 1, 9, NULL, 'desktop', 1, 0);
      INSERT INTO segments VALUES ('standup', 0, 0, 500, 'self', CAST('hello' AS BLOB));
    )sql");
  // The pass and the listing fail with the same text, since both read the `id` of every meeting.
  const std::string unreadable =
      "database error: column `id` (index 0) holds BLOB where TEXT was expected";
  auto first = open_store(dir.db());
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().display(), unreadable);

  auto second = open_store(dir.db());
  ASSERT_TRUE(second) << second.error().display();
  // Loading one transcript asks for the rows of a single meeting and so never meets the damaged
  // id.
  auto transcript = second->load_transcript("standup");
  ASSERT_TRUE(transcript) << transcript.error().display();
  ASSERT_EQ(transcript->size(), 1u);
  EXPECT_EQ((*transcript)[0].text, "hello");
  // The listing reads every row whole and still refuses the damaged one.
  auto listed = second->list_meetings();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().display(), unreadable);

  auto c = raw(dir.db());
  // The first open failed after its migration had been committed. No pending row is left in
  // `store_meta` to bring the pass back, and the damaged meeting is kept, not deleted.
  EXPECT_EQ(query_int(c, "PRAGMA user_version"), 2);
  EXPECT_EQ(query_text(c, "SELECT group_concat(key) FROM store_meta"), "key_check");
  EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM meetings"), 3);
}

// Earlier builds kept a row in store_meta until the pass succeeded. A store
// that still has it gets the pass one last time, and loses the row whether
// the pass succeeds or not.
TEST(StoreOpen, EarlierPendingMarkerGetsOneLastPassAndGoes) {
  // `title_after` is the title and the `complete` value joined by a colon, as the query below
  // returns them.
  struct Case {
    const char* name;
    const char* fault;  // empty: the pass succeeds
    const char* title_after;
  };
  const Case cases[] = {
      {"pass succeeds", "", "Call:0"},
      {"pass fails", kRefuseUpdates, "Call !incomplete:0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    // Builds a version 2 store by hand: the columns of migration 2 are added and `user_version` is
    // set to match, so no migration runs and only the pending row can cause a pass. The meeting
    // has nine values here instead of eight because `complete` already exists.
    write_v1_store(dir.db(), std::string(R"sql(
        ALTER TABLE meetings ADD COLUMN complete INTEGER NOT NULL DEFAULT 0;
        ALTER TABLE segments ADD COLUMN kind TEXT NOT NULL DEFAULT 'speech';
        ALTER TABLE segments ADD COLUMN gap_reason TEXT;
        INSERT INTO store_meta (key, value) VALUES ('completeness_pass_pending', X'');
        INSERT INTO meetings VALUES ('m', CAST('Call !incomplete' AS BLOB), 1, 2, NULL, 'desktop', 1, 1, 0);
        PRAGMA user_version = 2;
      )sql") + k.fault);
    auto first = open_store(dir.db());
    EXPECT_EQ(first.has_value(), std::string_view(k.fault).empty());
    {
      auto c = raw(dir.db());
      // Checked in both cases. When the pass fails its changes are undone, but the removal of the
      // pending row has to last, or every later open would fail in the same way.
      EXPECT_EQ(query_text(c, "SELECT group_concat(key) FROM store_meta"), "key_check");
      EXPECT_EQ(query_text(c, "SELECT CAST(title AS TEXT) || ':' || complete FROM meetings"),
                k.title_after);
    }
    // In the failing case the trigger is still there, so this open succeeds only because the pass
    // is not tried again.
    EXPECT_TRUE(open_store(dir.db()));
  }
}

TEST(StoreOpen, StrandedPushesAreReclaimed) {
  TempDir dir;
  {
    // The scope closes this store before the next open, so the rows are found as a process that
    // died during a push would leave them.
    auto store = must_open(dir.db());
    ASSERT_TRUE(store.upsert_meeting(meeting("a")));
    ASSERT_TRUE(store.upsert_meeting(meeting("b")));
    ASSERT_TRUE(store.upsert_meeting(meeting("c")));
    auto& c = store.connection();
    // `in_flight` means a push that some process was carrying out. At open no such process is left
    // for `a` and `b`, so both go back to `pending`, while `c` is finished and must not be sent
    // again.
    exec(c,
         "INSERT INTO push_queue (meeting_id, state, updated_at) VALUES ('a', 'in_flight', 1), "
         "('b', 'in_flight', 1), ('c', 'done', 1);");
  }
  log::CaptureSink sink(Level::Debug);
  ASSERT_TRUE(open_store(dir.db()));
  EXPECT_EQ(messages_at(sink, Level::Info, kTarget),
            (std::vector<std::string>{"store: reclaimed 2 push(es) stranded by an earlier crash"}));
  auto c = raw(dir.db());
  // `group_concat` takes rows in the order it gets them, so the inner query sorts by meeting to
  // give the fixed order a, b, c.
  EXPECT_EQ(query_text(c,
                       "SELECT group_concat(state, ',') FROM (SELECT state FROM push_queue "
                       "ORDER BY meeting_id)"),
            "pending,pending,done");
}

// ------------------------------------------------------------------ marker

// Replaces the marker of an existing store with raw bytes given in hex.
void set_marker(const fs::path& db, const std::string& hex) {
  // The hex goes into the statement as it is, so it needs an even number of digits. The row must
  // exist already: an UPDATE that matches nothing succeeds without a change.
  auto c = raw(db);
  exec(c, format("UPDATE store_meta SET value = X'{}' WHERE key = 'key_check'", hex));
}

// Writes two upper-case digits per byte, the form SQLite's `hex()` returns, so the result can be
// compared with it directly: 'z' is 0x7A and becomes "7A". The loop variable is unsigned so that a
// byte above 127 cannot give a negative index.
std::string hex_of(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : text) {
    out += digits[ch >> 4];
    out += digits[ch & 15];
  }
  return out;
}

TEST(StoreMarker, ClassificationWithoutAKey) {
  // Two digits for the first byte and 80 for the rest make 41 bytes. The two values differ only in
  // that first byte, 01 or 02, which decides whether the value counts as sealed.
  const std::string version1_41 = "01" + std::string(80, 'A');
  const std::string version2_41 = "02" + std::string(80, 'A');
  struct Case {
    const char* name;
    std::string hex;
    std::string error;  // empty: accepted
  };
  // Without a key nothing can be decrypted, so a sealed marker is known by its shape alone: the
  // filler bytes after 01 were never sealed, and still the answer is that the store is encrypted.
  // A marker of the right length with another ending is malformed, not a newer format.
  const Case cases[] = {
      {"the marker", hex_of(kStoreFormatMarker), ""},
      {"other 22 bytes", hex_of("zuna-rara-store-fmt-v9"),
       "stored value for `key_check` is malformed"},
      {"sealed form", version1_41,
       "this store is encrypted \u2014 open it with its key, not with `open_unencrypted`"},
      {"41 bytes, version 2", version2_41, "stored value for `key_check` is malformed"},
      {"short", "0102030405", "stored value for `key_check` is malformed"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    { must_open(dir.db()); }
    set_marker(dir.db(), k.hex);
    auto store = open_store(dir.db());
    if (k.error.empty()) {
      EXPECT_TRUE(store) << store.error().display();
    } else {
      ASSERT_FALSE(store);
      EXPECT_EQ(store.error().display(), k.error);
    }
    // The check never rewrites an existing marker.
    auto c = raw(dir.db());
    // Holds for refused stores as well: the open must not replace a marker it could not accept,
    // because that would hide what the store really is.
    EXPECT_EQ(query_text(c, "SELECT hex(value) FROM store_meta WHERE key='key_check'"), k.hex);
  }
}

TEST(StoreMarker, KeyedStoreOpensOnlyWithItsKey) {
  TempDir dir;
  std::array<std::byte, 32> bytes{};
  bytes[0] = std::byte{7};
  // Builds a new `StoreKey` from the same bytes for each open, so no open depends on a key object
  // that was handed to an earlier one.
  auto key = [&] { return StoreKey(bytes); };
  {
    auto store = TranscriptStore::open_with_key(dir.db(), key());
    ASSERT_TRUE(store) << store.error().display();
    auto c = raw(dir.db());
    // A keyed store seals the 22 marker bytes, so the stored value is longer by exactly the
    // overhead of the seal.
    EXPECT_EQ(query_int(c, "SELECT length(value) FROM store_meta WHERE key='key_check'"),
              static_cast<std::int64_t>(kStoreFormatMarker.size() + kSealOverhead));
  }
  // The marker written by the first open has to be accepted by the second one with an equal key.
  EXPECT_TRUE(TranscriptStore::open_with_key(dir.db(), key()));

  auto other = TranscriptStore::open_with_key(dir.db(), StoreKey::generate());
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().display(),
            "key does not match this store (wrong key, or an ephemeral key from a previous run)");

  auto plain = open_store(dir.db());
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind, StoreError::Kind::OpenedEncryptedWithoutKey);

  TempDir plain_dir;
  { must_open(plain_dir.db()); }
  // A key given for a plain store is refused, so that a store cannot end up with sealed and
  // unsealed fields side by side.
  auto keyed = TranscriptStore::open_with_key(plain_dir.db(), key());
  ASSERT_FALSE(keyed);
  EXPECT_EQ(keyed.error().display(),
            "this store is unencrypted \u2014 open it with `open_unencrypted`, not with a key");

  // The same 22 bytes that are malformed without a key are a key mismatch with one: they are not
  // the plain marker, and they do not unseal.
  set_marker(plain_dir.db(), hex_of("zuna-rara-store-fmt-v9"));
  auto odd = TranscriptStore::open_with_key(plain_dir.db(), key());
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().kind, StoreError::Kind::KeyMismatch);
}

// A wrong key on a version 1 store stops the open after migration 2 has
// committed and before the pass; the pass is then not owed any more, so the
// right key later opens the store as it is.
TEST(StoreMarker, WrongKeyOnAVersionOneStoreEndsBeforeThePass) {
  TempDir dir;
  std::array<std::byte, 32> bytes{};
  bytes[5] = std::byte{42};
  {
    StoreKey key(bytes);
    // Marker and title are sealed with the real key and the labels the store uses, so the right
    // key can read both later. The title's label contains the meeting id, so it must be the `m` of
    // the row inserted below.
    auto marker = seal_field(&key, "key_check", seal_label::key_check(), kStoreFormatMarker);
    auto title = seal_field(&key, "title", seal_label::title("m"), "Sync !incomplete");
    ASSERT_TRUE(marker && title);
    auto c = raw(dir.db());
    // The version 1 schema is run directly instead of opening the store, which would migrate the
    // file at once.
    exec(c, kSchemaV1);
    auto s = c.prepare("UPDATE store_meta SET value = ?1 WHERE key = 'key_check'");
    s->bind_blob(1, *marker);
    ASSERT_TRUE(s->run());
    auto m = c.prepare("INSERT INTO meetings VALUES ('m', ?1, 1, 2, NULL, 'desktop', 1, 1)");
    m->bind_blob(1, *title);
    ASSERT_TRUE(m->run());
  }
  auto wrong = TranscriptStore::open_with_key(dir.db(), StoreKey::generate());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, StoreError::Kind::KeyMismatch);
  {
    auto c = raw(dir.db());
    // The migration changes only tables and needs no key, so it stays committed although the open
    // was refused.
    EXPECT_EQ(query_int(c, "PRAGMA user_version"), 2);
  }

  auto right = TranscriptStore::open_with_key(dir.db(), StoreKey(bytes));
  ASSERT_TRUE(right) << right.error().display();
  auto rows = right->list_meetings();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  // The title shows that the pass did not run: it would have cut this to "Sync". `complete` could
  // not tell, since it is 0 by default and also what the pass would set for this suffix.
  EXPECT_EQ((*rows)[0].title, "Sync !incomplete");
  EXPECT_FALSE((*rows)[0].complete);
}

}  // namespace
}  // namespace rara::store
