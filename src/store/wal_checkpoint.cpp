#include "store/wal_checkpoint.hpp"

#include "core/format.hpp"
#include "store/columns.hpp"

namespace rara::store {

std::optional<std::string> truncate_write_ahead_log(sqlite::Connection& db) {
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
  // SQLite reports -1 here for a database that is not in WAL mode, which must pass as empty, so
  // only counts above zero are refused.
  if (*log_pages > 0) {
    return format("the log still holds {} page(s) after a truncating checkpoint", *log_pages);
  }
  return std::nullopt;
}

}  // namespace rara::store
