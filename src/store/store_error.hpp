#pragma once
// The error of every store operation, with the display texts callers show
// unchanged (the setup hook keeps one in place of the store; the commands
// answer them to the page).

#include <cstdint>
#include <string>

#include "store/sqlite.hpp"

namespace rara::store {

using sqlite::DbError;

struct StoreError {
  // Declared in the order of their numbers.
  enum class Kind : std::uint8_t {
    Open,
    Migration,
    SchemaTooNew,
    KeyProvider,
    KeyMismatch,
    OpenedUnencryptedWithKey,
    OpenedEncryptedWithoutKey,
    Decrypt,
    Encrypt,
    Malformed,
    NotUtf8,
    PurgeIncomplete,
    UnknownMeeting,
    UnknownValue,
    SegmentRefused,
    Database,
  };

  Kind kind = Kind::Database;
  // Open/KeyProvider: the text; Decrypt/Encrypt/Malformed/NotUtf8: the field
  // name; PurgeIncomplete: the reason; UnknownMeeting: the meeting id;
  // UnknownValue: the column name; SegmentRefused: the fixed reason;
  // Migration/Database: the database layer's message.
  std::string text;
  // Migration: the target version; SchemaTooNew: the version found.
  std::int64_t version = 0;
  // SchemaTooNew: the version this build knows.
  std::int64_t known = 0;
  // PurgeIncomplete: meetings rows the DELETE removed.
  std::uint64_t rows = 0;
  // Migration/Database: the database layer's result code (0 otherwise).
  int db_code = 0;

  static StoreError open(std::string text);
  static StoreError migration(std::int64_t version, DbError err);
  static StoreError schema_too_new(std::int64_t found, std::int64_t known);
  static StoreError key_provider(std::string text);
  static StoreError key_mismatch();
  static StoreError opened_unencrypted_with_key();
  static StoreError opened_encrypted_without_key();
  static StoreError decrypt(std::string field);
  static StoreError encrypt(std::string field);
  static StoreError malformed(std::string field);
  static StoreError not_utf8(std::string field);
  static StoreError purge_incomplete(std::uint64_t rows, std::string reason);
  static StoreError unknown_meeting(std::string id);
  static StoreError unknown_value(std::string column);
  static StoreError segment_refused(std::string reason);
  static StoreError database(DbError err);
  static StoreError database(std::string message);

  // The display text.
  std::string display() const;
};

}  // namespace rara::store
