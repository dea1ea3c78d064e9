#include "store/transcript_store.hpp"

#include "core/log.hpp"
#include "platform/private_files.hpp"
#include "store/columns.hpp"
#include "store/schema.hpp"
#include "store/wal_checkpoint.hpp"

namespace rara::store {

namespace {

// How long the checkpoint at open waits for another connection's read to
// end: long enough for a statement, short enough not to hold up a start.
constexpr int kOpenCheckpointWaitMs = 250;

// A purge cut short (a crash between its delete and its checkpoint) leaves
// the deleted meeting's text in older frames of the write-ahead log, and
// every later run would keep them. The checkpoint writes the newest frames,
// in which secure_delete zeroed what was deleted, into the database and
// truncates the log. A log that another connection still reads stays until
// a later purge or open truncates it; the store opens all the same.
Result<Unit, StoreError> truncate_log_at_open(sqlite::Connection& db,
                                              const std::filesystem::path& path) {
  std::filesystem::path log_file = path;
  log_file += "-wal";
  std::error_code ec;
  const std::uintmax_t held = std::filesystem::file_size(log_file, ec);

  if (auto r = db.set_busy_timeout(kOpenCheckpointWaitMs); !r) {
    return fail(StoreError::database(r.error()));
  }
  std::optional<std::string> residue = truncate_write_ahead_log(db);
  if (auto r = db.set_busy_timeout(kBusyTimeoutMs); !r) {
    return fail(StoreError::database(r.error()));
  }

  if (residue) {
    log::warn(kStoreLogTarget,
              "store: could not truncate the write-ahead log of {} at open ({}) \u2014 what an "
              "earlier purge deleted may still be recoverable from it until a later purge "
              "succeeds",
              path, *residue);
  } else {
    log::debug(kStoreLogTarget,
               "store: checkpointed the write-ahead log of {} at open and truncated it ({} "
               "bytes before)",
               path, ec ? 0 : held);
  }
  return Unit{};
}

}  // namespace

Result<TranscriptStore, StoreError> TranscriptStore::open_unencrypted(
    const std::filesystem::path& path) {
  return open(path, std::nullopt);
}

Result<TranscriptStore, StoreError> TranscriptStore::open_with_key(
    const std::filesystem::path& path, StoreKey key) {
  return open(path, std::move(key));
}

Result<TranscriptStore, StoreError> TranscriptStore::open_in_memory(std::optional<StoreKey> key) {
  return open(std::nullopt, std::move(key));
}

// Every early return below drops the connection and the key with it: the
// connection closes and the key bytes are zeroed before the error leaves.
Result<TranscriptStore, StoreError> TranscriptStore::open(std::optional<std::filesystem::path> path,
                                                          std::optional<StoreKey> key) {
  std::string filename = ":memory:";
  if (path) {
    std::filesystem::path folder = path->parent_path();
    if (!folder.empty()) {
      if (auto ec = platform::create_private_dirs(folder))
        return fail(StoreError::open(format("could not create {}: {}", folder, ec.message())));
    }
    // SQLite gives its journal, log and index files the mode of the
    // database file, so a private database keeps all of them private.
    if (auto ec = platform::create_private_file(*path))
      return fail(StoreError::open(format("could not create {}: {}", *path, ec.message())));
    filename = path->string();
  }

  auto opened = sqlite::Connection::open(filename);
  if (!opened) return fail(StoreError::open(std::move(opened.error().message)));
  sqlite::Connection db = std::move(*opened);

  if (auto r = db.set_busy_timeout(kBusyTimeoutMs); !r)
    return fail(StoreError::database(r.error()));
  if (auto r = db.exec("PRAGMA foreign_keys = ON;"); !r) {
    return fail(StoreError::database(r.error()));
  }
  if (auto r = db.exec("PRAGMA secure_delete = ON;"); !r) {
    return fail(StoreError::database(r.error()));
  }
  if (path) {
    auto mode = db.prepare("PRAGMA journal_mode = WAL");
    if (!mode) return fail(StoreError::database(std::move(mode.error())));
    auto row = mode->step();
    if (!row) return fail(StoreError::database(std::move(row.error())));
    if (!*row) {
      return fail(StoreError::database(std::string("PRAGMA journal_mode returned no row")));
    }
    if (auto text = columns::text(*mode, 0); !text) return fail(std::move(text.error()));
    mode->reset();
    if (auto r = db.exec("PRAGMA synchronous = FULL;"); !r) {
      return fail(StoreError::database(r.error()));
    }
    // Before anything reads what the store holds.
    if (auto r = truncate_log_at_open(db, *path); !r) return fail(std::move(r.error()));
  }

  auto version = read_schema_version(db);
  if (!version) return fail(std::move(version.error()));
  if (*version > kSchemaVersion) {
    return fail(StoreError::schema_too_new(*version, kSchemaVersion));
  }
  if (auto r = run_migrations(db, *version); !r) return fail(std::move(r.error()));

  const StoreKey* key_ptr = key ? &*key : nullptr;
  if (auto r = check_store_key_marker(db, key_ptr); !r) return fail(std::move(r.error()));

  // The pass runs once in the life of a store: at the open that migrates it
  // to version 2. It may fail (that open fails with it) but is not run again,
  // since a row it cannot read would otherwise lock the store for good. A
  // store that still carries an earlier build's marker gets its pass once
  // more, the marker going first so that this attempt is also the last.
  bool run_pass = *version != kSchemaVersion;
  if (!run_pass) {
    auto stale = remove_stale_completeness_marker(db);
    if (!stale) return fail(std::move(stale.error()));
    run_pass = *stale;
  }
  if (run_pass) {
    if (auto r = migrate_completeness_verdicts(db, key_ptr); !r) return fail(std::move(r.error()));
  }

  if (!key) {
    log::warn(kStoreLogTarget,
              "store: opened WITHOUT encryption \u2014 what it holds rests on disk as written");
  }

  auto reclaimed = reclaim_stranded_pushes(db);
  if (!reclaimed) return fail(StoreError::database(std::move(reclaimed.error())));
  if (*reclaimed > 0) {
    log::info(kStoreLogTarget, "store: reclaimed {} push(es) stranded by an earlier crash",
              *reclaimed);
  }

  return TranscriptStore(std::move(path), std::move(key), std::move(db));
}

Result<Unit, StoreError> TranscriptStore::set_busy_timeout(std::chrono::milliseconds timeout) {
  if (auto r = db_.set_busy_timeout(static_cast<int>(timeout.count())); !r) {
    return fail(StoreError::database(r.error()));
  }
  return Unit{};
}

}  // namespace rara::store
