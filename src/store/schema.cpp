/*
 * Brings an opened database up to the current schema and settles whether it matches the caller's
 * key. read_schema_version supplies the number run_migrations starts from, and the other steps
 * rely on the tables and columns those migrations create. The key check reads or writes a marker
 * in store_meta, while the completeness pass opens and reseals titles with the same key. Each
 * migration, and the writing half of the completeness pass, runs in a transaction that is rolled
 * back on failure.
 */
#include "store/schema.hpp"

#include <array>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "store/columns.hpp"

namespace rara::store {

namespace {

constexpr std::string_view kStoreTarget = "zuna_rara_lib::store::transcript_store";
constexpr std::string_view kSchemaTarget = "zuna_rara_lib::store::schema";

// Titles, segment texts and announce versions are BLOB because they may hold sealed bytes instead
// of text. The cascading references let one delete from meetings take its segments, consent and
// queue rows along.
constexpr std::string_view kMigration1 = R"sql(
CREATE TABLE IF NOT EXISTS store_meta (
    key   TEXT PRIMARY KEY NOT NULL,
    value BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS meetings (
    id            TEXT PRIMARY KEY NOT NULL,
    title         BLOB NOT NULL,
    started_at    INTEGER NOT NULL,
    ended_at      INTEGER,
    locale        TEXT,
    source        TEXT NOT NULL,
    mic_active    INTEGER NOT NULL,
    system_active INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS segments (
    meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    seq        INTEGER NOT NULL,
    start_ms   INTEGER NOT NULL,
    end_ms     INTEGER NOT NULL,
    channel    TEXT NOT NULL,
    text       BLOB NOT NULL,
    PRIMARY KEY (meeting_id, seq)
);
CREATE TABLE IF NOT EXISTS consent_records (
    meeting_id           TEXT PRIMARY KEY NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    announce_version     BLOB NOT NULL,
    announce_shown_at_ms INTEGER NOT NULL,
    acknowledged_at_ms   INTEGER NOT NULL,
    objection_raised     INTEGER NOT NULL,
    objection_at_ms      INTEGER
);
CREATE TABLE IF NOT EXISTS push_queue (
    meeting_id TEXT PRIMARY KEY NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
    state      TEXT NOT NULL,
    attempts   INTEGER NOT NULL DEFAULT 0,
    last_error BLOB,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_meetings_started_at ON meetings(started_at);
CREATE INDEX IF NOT EXISTS idx_push_queue_state ON push_queue(state, updated_at);
)sql";

// Existing rows become incomplete speech rows with a NULL reason. ADD COLUMN has no IF NOT EXISTS
// form, so running this step twice would fail on a duplicate column.
constexpr std::string_view kMigration2 = R"sql(
ALTER TABLE meetings ADD COLUMN complete INTEGER NOT NULL DEFAULT 0;
ALTER TABLE segments ADD COLUMN kind TEXT NOT NULL DEFAULT 'speech';
ALTER TABLE segments ADD COLUMN gap_reason TEXT;
)sql";

// Position i holds the step to version i + 1, so new steps go at the end and the length has to
// agree with kSchemaVersion.
constexpr std::array<std::string_view, 2> kMigrations{kMigration1, kMigration2};

// The leading space belongs to the suffix, so stripping it leaves no trailing blank on the title.
constexpr std::string_view kIncompleteSuffix = " !incomplete";

Result<Unit, StoreError> apply_migration(sqlite::Connection& db, std::int64_t version) {
  // IMMEDIATE takes the write lock at once, so contention with another writer shows up here and
  // not halfway through the step.
  if (auto r = db.exec("BEGIN IMMEDIATE"); !r) return fail(StoreError::database(r.error()));
  auto rollback_with = [&](StoreError e) -> Result<Unit, StoreError> {
    db.rollback_quietly();
    return fail(std::move(e));
  };
  // Versions count from 1 and the array from 0: version 2 runs kMigrations[1].
  if (auto r = db.exec(kMigrations[static_cast<std::size_t>(version - 1)]); !r) {
    return rollback_with(StoreError::migration(version, std::move(r.error())));
  }
  if (auto r = db.exec(format("PRAGMA user_version = {}", version)); !r) {
    return rollback_with(StoreError::migration(version, std::move(r.error())));
  }
  // A COMMIT that fails (a deferred constraint, a full disk) leaves the
  // transaction open; it must not outlive this step.
  if (auto r = db.exec("COMMIT"); !r) return rollback_with(StoreError::database(r.error()));
  log::debug(kSchemaTarget, "store: applied schema migration v{}", version);
  return Unit{};
}

}  // namespace

Result<std::int64_t, StoreError> read_schema_version(sqlite::Connection& db) {
  auto stmt = db.prepare("PRAGMA user_version");
  if (!stmt) return fail(StoreError::database(std::move(stmt.error())));
  auto row = stmt->step();
  if (!row) return fail(StoreError::database(std::move(row.error())));
  if (!*row) return fail(StoreError::database(std::string("PRAGMA user_version returned no row")));
  auto version = columns::integer(*stmt, 0);
  stmt->reset();
  return version;
}

Result<Unit, StoreError> run_migrations(sqlite::Connection& db, std::int64_t version_at_open) {
  for (std::int64_t i = 1; i <= static_cast<std::int64_t>(kMigrations.size()); ++i) {
    // A new database at version 0 gets both steps, one at version 1 gets only the second, and one
    // at 2 or above gets none.
    if (i <= version_at_open) continue;
    if (auto r = apply_migration(db, i); !r) return r;
  }
  return Unit{};
}

// The first call on a store writes the marker, sealed if there is a key and plain if not; later
// calls compare against it. This catches a wrong, missing or unexpected key before it is used on
// meeting data.
Result<Unit, StoreError> check_store_key_marker(sqlite::Connection& db, const StoreKey* key) {
  const std::string label = seal_label::key_check();
  Bytes stored;
  // Tracked apart from the bytes, since an empty stored value is not a missing row: only a missing
  // row gets a new marker.
  bool found = false;
  {
    auto stmt = db.prepare("SELECT value FROM store_meta WHERE key = ?1");
    if (!stmt) return fail(StoreError::database(std::move(stmt.error())));
    stmt->bind_text(1, kKeyCheckName);
    auto row = stmt->step();
    if (!row) return fail(StoreError::database(std::move(row.error())));
    if (*row) {
      auto value = columns::blob(*stmt, 0);
      if (!value) return fail(std::move(value.error()));
      stored.assign(value->begin(), value->end());
      found = true;
      stmt->reset();
    }
  }

  if (!found) {
    auto sealed = seal_field(key, kKeyCheckName, label, kStoreFormatMarker);
    if (!sealed) return fail(std::move(sealed.error()));
    auto stmt = db.prepare("INSERT INTO store_meta (key, value) VALUES (?1, ?2)");
    if (!stmt) return fail(StoreError::database(std::move(stmt.error())));
    stmt->bind_text(1, kKeyCheckName);
    stmt->bind_blob(2, *sealed);
    if (auto r = stmt->run(); !r) return fail(StoreError::database(std::move(r.error())));
    return Unit{};
  }

  const bool is_marker =
      stored.size() == kStoreFormatMarker.size() &&
      std::equal(stored.begin(), stored.end(), as_bytes(kStoreFormatMarker).begin());
  if (key == nullptr) {
    if (is_marker) return Unit{};
    // The value counts as sealed if it has at least 41 bytes and starts with the format version.
    // The length test also guards the access to stored[0].
    if (stored.size() >= kSealOverhead && stored[0] == std::byte{kSealFormatVersion}) {
      return fail(StoreError::opened_encrypted_without_key());
    }
    return fail(StoreError::malformed(std::string(kKeyCheckName)));
  }
  // Tested before opening, so a plain store given a key is reported as such and not as a key
  // mismatch.
  if (is_marker) return fail(StoreError::opened_unencrypted_with_key());
  auto opened = open_sealed_text(key, kKeyCheckName, label, stored);
  // Every failure to open the marker, a malformed value included, is reported as a key mismatch.
  if (!opened || *opened != kStoreFormatMarker) return fail(StoreError::key_mismatch());
  return Unit{};
}

Result<bool, StoreError> remove_stale_completeness_marker(sqlite::Connection& db) {
  auto stmt = db.prepare("DELETE FROM store_meta WHERE key = ?1");
  if (!stmt) return fail(StoreError::database(std::move(stmt.error())));
  stmt->bind_text(1, kStaleCompletenessMarker);
  if (auto r = stmt->run(); !r) return fail(StoreError::database(std::move(r.error())));
  return db.changes() > 0;
}

// Must not be repeated once it has committed. A stripped title no longer carries the suffix, so a
// second pass would take an ended but incomplete meeting for a complete one. A failed write rolls
// the whole pass back, which leaves the suffixes in place for another try.
Result<Unit, StoreError> migrate_completeness_verdicts(sqlite::Connection& db,
                                                       const StoreKey* key) {
  struct Row {
    std::string id;
    Bytes title;
    std::optional<std::int64_t> ended_at;
  };
  // All rows are collected first, so no read cursor is open on meetings while the loop below
  // updates it.
  std::vector<Row> rows;
  {
    auto stmt = db.prepare("SELECT id, title, ended_at FROM meetings");
    if (!stmt) return fail(StoreError::database(std::move(stmt.error())));
    while (true) {
      auto more = stmt->step();
      if (!more) return fail(StoreError::database(std::move(more.error())));
      if (!*more) break;
      auto id = columns::text(*stmt, 0);
      if (!id) return fail(std::move(id.error()));
      auto title = columns::blob(*stmt, 1);
      if (!title) return fail(std::move(title.error()));
      auto ended = columns::optional_integer(*stmt, 2);
      if (!ended) return fail(std::move(ended.error()));
      rows.push_back(Row{std::move(*id), Bytes(title->begin(), title->end()), *ended});
    }
  }
  if (rows.empty()) return Unit{};

  if (auto r = db.exec("BEGIN DEFERRED"); !r) return fail(StoreError::database(r.error()));
  auto rollback_with = [&](StoreError e) -> Result<Unit, StoreError> {
    db.rollback_quietly();
    return fail(std::move(e));
  };

  std::uint64_t moved = 0;
  std::uint64_t unreadable = 0;
  {
    auto strip = db.prepare("UPDATE meetings SET title = ?2, complete = 0 WHERE id = ?1");
    if (!strip) return rollback_with(StoreError::database(std::move(strip.error())));
    auto ended = db.prepare("UPDATE meetings SET complete = 1 WHERE id = ?1");
    if (!ended) return rollback_with(StoreError::database(std::move(ended.error())));

    for (const Row& row : rows) {
      const std::string label = seal_label::title(row.id);
      auto title = open_sealed_text(key, "title", label, row.title);
      // One unreadable title is counted and skipped and does not fail the pass; its title and
      // complete value stay untouched.
      if (!title) {
        ++unreadable;
        continue;
      }
      std::string_view t = *title;
      // "Standup !incomplete" has 19 bytes and the suffix 12, so the first 7, "Standup", are
      // resealed under the same label and complete is set to 0.
      if (t.size() >= kIncompleteSuffix.size() && t.ends_with(kIncompleteSuffix)) {
        ++moved;
        auto sealed =
            seal_field(key, "title", label, t.substr(0, t.size() - kIncompleteSuffix.size()));
        if (!sealed) return rollback_with(std::move(sealed.error()));
        strip->bind_text(1, row.id);
        strip->bind_blob(2, *sealed);
        if (auto r = strip->run(); !r) return rollback_with(StoreError::database(r.error()));
      } else if (row.ended_at) {
        // No suffix and an end time means the meeting finished, so it is marked complete. Without
        // an end time the row is left alone.
        ended->bind_text(1, row.id);
        if (auto r = ended->run(); !r) return rollback_with(StoreError::database(r.error()));
      }
    }
  }
  if (auto r = db.exec("COMMIT"); !r) return rollback_with(StoreError::database(r.error()));

  if (moved != 0 || unreadable != 0) {
    log::info(kStoreTarget,
              "store: moved the completeness verdict of {} meeting(s) into its own column ({} "
              "could not be read and were left as they are)",
              moved, unreadable);
  }
  return Unit{};
}

// Only the state changes; attempts and updated_at keep their values. A second call finds nothing
// left in_flight and gives 0.
Result<std::int64_t, sqlite::DbError> reclaim_stranded_pushes(sqlite::Connection& db) {
  if (auto r = db.exec("UPDATE push_queue SET state = 'pending' WHERE state = 'in_flight'"); !r) {
    return fail(std::move(r.error()));
  }
  return db.changes();
}

}  // namespace rara::store
