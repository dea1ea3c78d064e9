/*
 * Builds the store's errors and turns them into display text. The factories go through make, which
 * sets the kind and text; those with numbers to carry fill them in afterwards. The kind decides
 * what text means, a message in one case and a field name or id in another, so a factory and its
 * case in display must agree. The database code stays in the error for callers and is not part of
 * the displayed text.
 */
#include "store/store_error.hpp"

#include <utility>

#include "core/format.hpp"

namespace rara::store {

namespace {

// Fields not set here keep their defaults, so a kind without details has empty text and zero
// numbers.
StoreError make(StoreError::Kind kind, std::string text = {}) {
  StoreError e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}

}  // namespace

StoreError StoreError::open(std::string text) { return make(Kind::Open, std::move(text)); }

StoreError StoreError::migration(std::int64_t version, DbError err) {
  // Only the message is moved out of err, so its code can still be read below.
  StoreError e = make(Kind::Migration, std::move(err.message));
  e.version = version;
  e.db_code = err.code;
  return e;
}

// The order of the arguments matters: schema_too_new(3, 2) displays as a store at v3 and a build
// that knows v2.
StoreError StoreError::schema_too_new(std::int64_t found, std::int64_t known) {
  StoreError e = make(Kind::SchemaTooNew);
  e.version = found;
  e.known = known;
  return e;
}

StoreError StoreError::key_provider(std::string text) {
  return make(Kind::KeyProvider, std::move(text));
}
StoreError StoreError::key_mismatch() { return make(Kind::KeyMismatch); }
StoreError StoreError::opened_unencrypted_with_key() {
  return make(Kind::OpenedUnencryptedWithKey);
}
StoreError StoreError::opened_encrypted_without_key() {
  return make(Kind::OpenedEncryptedWithoutKey);
}
StoreError StoreError::decrypt(std::string field) { return make(Kind::Decrypt, std::move(field)); }
StoreError StoreError::encrypt(std::string field) { return make(Kind::Encrypt, std::move(field)); }
StoreError StoreError::malformed(std::string field) {
  return make(Kind::Malformed, std::move(field));
}
StoreError StoreError::not_utf8(std::string field) { return make(Kind::NotUtf8, std::move(field)); }

// The rows are already gone when this error is made, so it carries their number as well as the
// reason. With 1 and "database is locked", the text says that 1 row(s) were deleted and gives the
// lock in parentheses.
StoreError StoreError::purge_incomplete(std::uint64_t rows, std::string reason) {
  StoreError e = make(Kind::PurgeIncomplete, std::move(reason));
  e.rows = rows;
  return e;
}

StoreError StoreError::unknown_meeting(std::string id) {
  return make(Kind::UnknownMeeting, std::move(id));
}
StoreError StoreError::unknown_value(std::string column) {
  return make(Kind::UnknownValue, std::move(column));
}
StoreError StoreError::segment_refused(std::string reason) {
  return make(Kind::SegmentRefused, std::move(reason));
}

StoreError StoreError::database(DbError err) {
  StoreError e = make(Kind::Database, std::move(err.message));
  e.db_code = err.code;
  return e;
}

StoreError StoreError::database(std::string message) {
  return make(Kind::Database, std::move(message));
}

// Each case returns directly and there is no default, so a kind added without a case of its own
// ends at the general text after the switch.
std::string StoreError::display() const {
  switch (kind) {
    case Kind::Open:
      return format("store open failed: {}", text);
    case Kind::Migration:
      return format("schema migration to v{} failed: {}", version, text);
    case Kind::SchemaTooNew:
      return format("store is at schema v{}, this build knows v{} \u2014 refusing to open", version,
                    known);
    case Kind::KeyProvider:
      return format("key provider failed: {}", text);
    case Kind::KeyMismatch:
      return "key does not match this store (wrong key, or an ephemeral key from a previous run)";
    case Kind::OpenedUnencryptedWithKey:
      return "this store is unencrypted \u2014 open it with `open_unencrypted`, not with a key";
    case Kind::OpenedEncryptedWithoutKey:
      return "this store is encrypted \u2014 open it with its key, not with `open_unencrypted`";
    case Kind::Decrypt:
      return format("could not decrypt `{}` (wrong key, tampered row, or a row-swapped ciphertext)",
                    text);
    case Kind::Encrypt:
      return format("could not encrypt `{}`", text);
    case Kind::Malformed:
      return format("stored value for `{}` is malformed", text);
    case Kind::NotUtf8:
      return format("decrypted `{}` is not valid UTF-8", text);
    case Kind::PurgeIncomplete:
      return format(
          "purge incomplete: {} row(s) were deleted, but the write-ahead log still holds their "
          "pages ({}) \u2014 the deleted transcript may still be readable in the `-wal` sidecar "
          "until a checkpoint succeeds",
          rows, text);
    case Kind::UnknownMeeting:
      return format("unknown meeting `{}`", text);
    case Kind::UnknownValue:
      return format("unknown `{}` value in the database", text);
    case Kind::SegmentRefused:
      return format("segment refused: {}", text);
    case Kind::Database:
      return format("database error: {}", text);
  }
  // Reached only when kind holds a number outside the enumerators, which run from 0 (Open) to 15
  // (Database); 16 would end here.
  return "database error: unknown store error";
}

}  // namespace rara::store
