/*
 * Reads single columns of a statement's current row, testing the storage class before asking for
 * the value, because SQLite's own column getters convert between classes without reporting it. A
 * mismatch becomes a database error naming the column, its index, the class found and the one
 * expected. The optional readers accept NULL as an empty value, while the plain ones refuse it.
 * Text has to pass a second test, for UTF-8, before it is handed out.
 */
#include "store/columns.hpp"

#include "core/format.hpp"
#include "core/unicode.hpp"

namespace rara::store::columns {

namespace {

using sqlite::StorageClass;

StoreError wrong_class(const sqlite::Statement& s, int index, std::string_view expected) {
  return StoreError::database(format("column `{}` (index {}) holds {} where {} was expected",
                                     s.column_name(index), index,
                                     sqlite::storage_class_name(s.column_class(index)), expected));
}

// Expects the caller to have tested for TEXT already. The bytes are copied into an owned string,
// so the result stays usable after the statement steps on, unlike the span from blob.
Result<std::string, StoreError> checked_text(const sqlite::Statement& s, int index) {
  std::string_view value = s.column_text(index);
  if (!unicode::is_valid_utf8(value)) {
    return fail(StoreError::database(format(
        "column `{}` (index {}) holds text that is not valid UTF-8", s.column_name(index), index)));
  }
  return std::string(value);
}

}  // namespace

Result<std::int64_t, StoreError> integer(const sqlite::Statement& s, int index) {
  if (s.column_class(index) != StorageClass::Integer) {
    return fail(wrong_class(s, index, "INTEGER"));
  }
  return s.column_int(index);
}

Result<std::optional<std::int64_t>, StoreError> optional_integer(const sqlite::Statement& s,
                                                                 int index) {
  switch (s.column_class(index)) {
    case StorageClass::Null:
      return std::optional<std::int64_t>();
    case StorageClass::Integer:
      return std::optional<std::int64_t>(s.column_int(index));
    default:
      return fail(wrong_class(s, index, "INTEGER or NULL"));
  }
}

Result<std::string, StoreError> text(const sqlite::Statement& s, int index) {
  if (s.column_class(index) != StorageClass::Text) return fail(wrong_class(s, index, "TEXT"));
  return checked_text(s, index);
}

Result<std::optional<std::string>, StoreError> optional_text(const sqlite::Statement& s,
                                                             int index) {
  switch (s.column_class(index)) {
    case StorageClass::Null:
      return std::optional<std::string>();
    case StorageClass::Text: {
      auto value = checked_text(s, index);
      // The error is wrapped again because the two results hold different value types, so
      // checked_text's result cannot be returned as it is.
      if (!value) return fail(std::move(value.error()));
      return std::optional<std::string>(std::move(*value));
    }
    default:
      return fail(wrong_class(s, index, "TEXT or NULL"));
  }
}

Result<std::span<const std::byte>, StoreError> blob(const sqlite::Statement& s, int index) {
  if (s.column_class(index) != StorageClass::Blob) return fail(wrong_class(s, index, "BLOB"));
  return s.column_blob(index);
}

}  // namespace rara::store::columns
