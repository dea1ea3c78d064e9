#pragma once
// A thin RAII layer over the SQLite C API: one owner per connection and per
// prepared statement, and no raw handle outside this file pair.
//
// A statement is reset as soon as one operation with it is over (its last
// row read, or an error). A statement left mid-step keeps a read snapshot
// open, and a truncating checkpoint on the same connection then fails.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace rara::store::sqlite {

// An error of the database layer: SQLite's extended result code and its
// own message.
struct DbError {
  int code = 0;
  std::string message;
};

// The five storage classes a column value can have.
enum class StorageClass { Integer, Float, Text, Blob, Null };

std::string_view storage_class_name(StorageClass c);

class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  // Binding (indexes count from 1, as in "?1"). A failed bind is reported by
  // the next step(), which then answers the bind error.
  void bind_int(int index, std::int64_t value);
  void bind_text(int index, std::string_view value);
  // An empty span binds a zero-length blob, never NULL.
  void bind_blob(int index, std::span<const std::byte> value);
  void bind_null(int index);
  void bind_optional_int(int index, const std::optional<std::int64_t>& value);
  void bind_optional_text(int index, const std::optional<std::string>& value);

  // One step: true when a row is ready, false when the statement is done.
  // When it is done or failed the statement is reset at once (bindings
  // stay), so the next operation starts clean.
  Result<bool, DbError> step();

  // Runs a statement that yields no row (or whose rows are not needed).
  Result<Unit, DbError> run();

  // Resets the statement and clears its bindings.
  void reset();

  // Column access of the current row (indexes count from 0). Reading never
  // converts: callers check the storage class first.
  StorageClass column_class(int index) const;
  std::int64_t column_int(int index) const;
  std::string_view column_text(int index) const;
  std::span<const std::byte> column_blob(int index) const;
  std::string_view column_name(int index) const;

  bool valid() const { return stmt_ != nullptr; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  DbError bind_error_{};
  bool bind_failed_ = false;
  void note_bind(int rc);
};

class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  ~Connection();

  // Opens read-write, creating the file when missing, URI file names
  // allowed, no SQLite-level mutex, extended result codes on.
  static Result<Connection, DbError> open(const std::string& filename);

  Result<Unit, DbError> set_busy_timeout(int milliseconds);

  // Runs a batch of statements separated by semicolons.
  Result<Unit, DbError> exec(std::string_view sql);

  Result<Statement, DbError> prepare(std::string_view sql);

  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

  // True while no explicit transaction is open.
  bool autocommit() const;

  // Ends an open transaction, ignoring the outcome: used on failure paths,
  // where the first error is the one to report.
  void rollback_quietly();

  // The connection's current error as a DbError.
  DbError last_error() const;

  void close();

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace rara::store::sqlite
