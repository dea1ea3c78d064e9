#pragma once
// Column readers that check the storage class of every value: a value of
// another class, or TEXT that is not valid UTF-8, is a database error and
// never converted silently.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "store/sqlite.hpp"
#include "store/store_error.hpp"

namespace rara::store::columns {

Result<std::int64_t, StoreError> integer(const sqlite::Statement& s, int index);
Result<std::optional<std::int64_t>, StoreError> optional_integer(const sqlite::Statement& s,
                                                                 int index);
Result<std::string, StoreError> text(const sqlite::Statement& s, int index);
Result<std::optional<std::string>, StoreError> optional_text(const sqlite::Statement& s, int index);
// The span stays valid until the statement steps on or is reset.
Result<std::span<const std::byte>, StoreError> blob(const sqlite::Statement& s, int index);

// The first column of the statement's first row as an integer, nothing when
// there is no row; the statement is reset once its value is read.
inline Result<std::optional<std::int64_t>, StoreError> first_integer(sqlite::Statement& s) {
  auto row = s.step();
  if (!row) return fail(StoreError::database(std::move(row.error())));
  if (!*row) return std::optional<std::int64_t>();
  auto value = integer(s, 0);
  s.reset();
  if (!value) return fail(std::move(value.error()));
  return std::optional<std::int64_t>(*value);
}

// Steps through every row, reading each with read(statement) ->
// Result<Row, StoreError>. The first failing row ends the reading (the rows
// read so far are dropped) and the statement is reset on every path.
// `expected` rows are made room for at once: a list grown step by step takes
// fresh memory from the system on every read of a long list.
template <class Row, class Read>
Result<std::vector<Row>, StoreError> read_all(sqlite::Statement& s, Read read,
                                              std::size_t expected = 0) {
  std::vector<Row> rows;
  rows.reserve(expected);
  while (true) {
    auto more = s.step();
    if (!more) return fail(StoreError::database(std::move(more.error())));
    if (!*more) return rows;
    Result<Row, StoreError> row = read(s);
    if (!row) {
      s.reset();
      return fail(std::move(row.error()));
    }
    rows.push_back(std::move(*row));
  }
}

}  // namespace rara::store::columns
