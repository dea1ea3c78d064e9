// Deleting a meeting and making sure its bytes leave the write-ahead log.

#include <string>

#include "core/log.hpp"
#include "store/columns.hpp"
#include "store/transcript_store.hpp"

namespace rara::store {

namespace {

// Runs the truncating checkpoint; gives the residue reason, or nothing when
// the log is empty afterwards.
std::optional<std::string> checkpoint_residue(sqlite::Connection& db) {
  auto stmt = db.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!stmt) return std::move(stmt.error().message);
  auto row = stmt->step();
  if (!row) return std::move(row.error().message);
  if (!*row) return std::string("PRAGMA wal_checkpoint returned no row");
  auto busy = columns::integer(*stmt, 0);
  auto log_pages = columns::integer(*stmt, 1);
  stmt->reset();
  if (!busy) return std::move(busy.error().text);
  if (!log_pages) return std::move(log_pages.error().text);
  if (*busy != 0) return std::string("another connection is still reading the write-ahead log");
  if (*log_pages > 0) {
    return format("the log still holds {} page(s) after a truncating checkpoint", *log_pages);
  }
  return std::nullopt;
}

}  // namespace

Result<bool, StoreError> TranscriptStore::purge_meeting(std::string_view meeting_id) {
  std::uint64_t rows = 0;
  {
    auto stmt = db_.prepare("DELETE FROM meetings WHERE id = ?1");
    if (!stmt) return fail(StoreError::database(std::move(stmt.error())));
    stmt->bind_text(1, meeting_id);
    if (auto r = stmt->run(); !r) return fail(StoreError::database(std::move(r.error())));
    rows = static_cast<std::uint64_t>(db_.changes());
  }

  if (path_) {
    if (auto reason = checkpoint_residue(db_)) {
      log::error(kStoreLogTarget,
                 "store: purged {} row(s) from {} but could NOT truncate its write-ahead log ({}) "
                 "\u2014 what was deleted may still be recoverable from it",
                 rows, *path_, *reason);
      return fail(StoreError::purge_incomplete(rows, std::move(*reason)));
    }
  }

  log::debug(kStoreLogTarget, "store: purged meeting {} ({} rows)", meeting_id, rows);
  return rows != 0;
}

}  // namespace rara::store
