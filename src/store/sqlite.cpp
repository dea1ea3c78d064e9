/*
 * Turns SQLite's C calls into Result values and ties each raw handle to one C++ owner. A
 * Connection comes from open, prepare makes a Statement from it, and the caller binds values and
 * then calls step until it answers false, or run once. Columns are read between steps, while the
 * row is current. Binding returns nothing, so its first failure waits in the statement until the
 * next step. A Statement only borrows the connection handle, to read error messages from it.
 */
#include "store/sqlite.hpp"

#include <sqlite3.h>

#include <utility>

namespace rara::store::sqlite {

namespace {

// The message belongs to the connection and the next call on it may replace it, so take the error
// right after the failing call. Without a handle, only the general text for rc is available.
DbError error_of(sqlite3* db, int rc) {
  if (db != nullptr) return DbError{rc, sqlite3_errmsg(db)};
  return DbError{rc, sqlite3_errstr(rc)};
}

}  // namespace

std::string_view storage_class_name(StorageClass c) {
  switch (c) {
    case StorageClass::Integer:
      return "INTEGER";
    case StorageClass::Float:
      return "REAL";
    case StorageClass::Text:
      return "TEXT";
    case StorageClass::Blob:
      return "BLOB";
    case StorageClass::Null:
      return "NULL";
  }
  return "?";
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      bind_error_(std::move(other.bind_error_)),
      bind_failed_(std::exchange(other.bind_failed_, false)) {}

// The old statement is finalized before its pointer is overwritten, or it would leak. Without the
// self check, a self-move would finalize the handle and keep it, and the destructor would finalize
// it again.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = std::move(other.bind_error_);
    bind_failed_ = std::exchange(other.bind_failed_, false);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

// The first failure wins: if index 9 is out of range and the next bind succeeds, the range error
// is still the one reported. Its text is copied now because later calls would overwrite it.
void Statement::note_bind(int rc) {
  if (rc != SQLITE_OK && !bind_failed_) {
    bind_failed_ = true;
    bind_error_ = error_of(db_, rc);
  }
}

void Statement::bind_int(int index, std::int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the caller's buffer may go
// away before step. The explicit length means no terminator is needed.
void Statement::bind_text(int index, std::string_view value) {
  note_bind(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bind_blob(int index, std::span<const std::byte> value) {
  // sqlite3_bind_blob with a null pointer binds NULL; an empty value must
  // stay a zero-length blob.
  if (value.empty()) {
    note_bind(sqlite3_bind_zeroblob(stmt_, index, 0));
  } else {
    note_bind(sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT));
  }
}

void Statement::bind_null(int index) { note_bind(sqlite3_bind_null(stmt_, index)); }

void Statement::bind_optional_int(int index, const std::optional<std::int64_t>& value) {
  if (value) {
    bind_int(index, *value);
  } else {
    bind_null(index);
  }
}

void Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  if (value) {
    bind_text(index, *value);
  } else {
    bind_null(index);
  }
}

Result<bool, DbError> Statement::step() {
  // The statement is not run in this call, and clearing the flag hands the error over just once.
  if (bind_failed_) {
    bind_failed_ = false;
    return fail(std::move(bind_error_));
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt_);
    return false;
  }
  // Copied before the reset, which is another call on the same connection and may change its
  // message.
  DbError err = error_of(db_, rc);
  sqlite3_reset(stmt_);
  return fail(std::move(err));
}

Result<Unit, DbError> Statement::run() {
  auto row = step();
  if (!row) return fail(std::move(row.error()));
  // step has already reset a finished or failed statement; only a waiting row leaves it open. A
  // query with three rows therefore stops after the first.
  if (*row) sqlite3_reset(stmt_);
  return Unit{};
}

// Cleared parameters read as NULL until bound again, and a bind failure not yet reported is
// dropped.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_failed_ = false;
}

// Ask for the class before reading the value: once SQLite has converted a column, its reported
// type is no longer defined.
StorageClass Statement::column_class(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return StorageClass::Integer;
    case SQLITE_FLOAT:
      return StorageClass::Float;
    case SQLITE_TEXT:
      return StorageClass::Text;
    case SQLITE_BLOB:
      return StorageClass::Blob;
    default:
      return StorageClass::Null;
  }
}

std::int64_t Statement::column_int(int index) const { return sqlite3_column_int64(stmt_, index); }

std::string_view Statement::column_text(int index) const {
  // The text is fetched before its length, since fetching may convert the value and change the
  // byte count. The view points into SQLite's memory and ends with the next step, reset or
  // finalize.
  const unsigned char* p = sqlite3_column_text(stmt_, index);
  int n = sqlite3_column_bytes(stmt_, index);
  if (p == nullptr || n <= 0) return {};
  return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)};
}

std::span<const std::byte> Statement::column_blob(int index) const {
  const void* p = sqlite3_column_blob(stmt_, index);
  int n = sqlite3_column_bytes(stmt_, index);
  // SQLite gives a null pointer for a zero-length blob too, so NULL and an empty blob look alike
  // here; column_class tells them apart.
  if (p == nullptr || n <= 0) return {};
  return {static_cast<const std::byte*>(p), static_cast<std::size_t>(n)};
}

std::string_view Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name != nullptr ? std::string_view(name) : std::string_view();
}

// --------------------------------------------------------------- Connection

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  if (db_ != nullptr) {
    // Every statement is owned by a Statement and finalized with it, so a
    // plain close succeeds; the _v2 form keeps the handle safe if not.
    sqlite3_close_v2(db_);
    // Makes a second close, or the destructor after an explicit close, do nothing.
    db_ = nullptr;
  }
}

Result<Connection, DbError> Connection::open(const std::string& filename) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(filename.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still hand out a handle. It holds the message and must be closed, in that
    // order.
    DbError err = error_of(db, rc);
    if (db != nullptr) sqlite3_close_v2(db);
    return fail(std::move(err));
  }
  // Later errors then carry the detailed code, such as 266 (10 + 256, a failed read) instead of
  // the plain I/O error 10.
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Result<Unit, DbError> Connection::set_busy_timeout(int milliseconds) {
  int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc != SQLITE_OK) return fail(error_of(db_, rc));
  return Unit{};
}

Result<Unit, DbError> Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated string, which a view does not promise.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    DbError err{rc, message != nullptr ? std::string(message) : std::string(sqlite3_errstr(rc))};
    sqlite3_free(message);
    return fail(std::move(err));
  }
  return Unit{};
}

Result<Statement, DbError> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so sql needs no terminator. Only its first statement is compiled;
  // batches go through exec.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    DbError err = error_of(db_, rc);
    if (stmt != nullptr) sqlite3_finalize(stmt);
    return fail(std::move(err));
  }
  // SQLite reports success without a statement when the text is blank or only a comment.
  if (stmt == nullptr) return fail(DbError{SQLITE_MISUSE, "empty statement"});
  return Statement(db_, stmt);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

bool Connection::autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

void Connection::rollback_quietly() {
  // SQLite may already have rolled back by itself after a serious error, and a ROLLBACK with no
  // transaction open would only fail.
  if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

DbError Connection::last_error() const { return error_of(db_, sqlite3_errcode(db_)); }

}  // namespace rara::store::sqlite
