// Deleting a meeting and making sure its bytes leave the write-ahead log.

#include <string>

#include "core/log.hpp"
#include "store/transcript_store.hpp"
#include "store/wal_checkpoint.hpp"

namespace rara::store {

Result<bool, StoreError> TranscriptStore::purge_meeting(std::string_view meeting_id) {
  // id is the primary key, so the delete matches at most one meetings row. The dependent tables
  // declare ON DELETE CASCADE on it.
  std::uint64_t rows = 0;
  {
    auto stmt = db_.prepare("DELETE FROM meetings WHERE id = ?1");
    if (!stmt) return fail(StoreError::database(std::move(stmt.error())));
    stmt->bind_text(1, meeting_id);
    if (auto r = stmt->run(); !r) return fail(StoreError::database(std::move(r.error())));
    rows = static_cast<std::uint64_t>(db_.changes());
  }

  // This runs even when no row matched, so calling again after purge_incomplete tries the
  // truncation again. On that error the deletion itself has already been done. A store without a
  // path skips the step.
  if (path_) {
    if (auto reason = truncate_write_ahead_log(db_)) {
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
