// The display texts of every store error, as the page and the logs show them.

#include <gtest/gtest.h>

#include "store/store_error.hpp"

namespace rara::store {
namespace {

// Each case pairs an error made by one of the factory functions with the exact text it must show.
// Errors that wrap a `DbError` show only its message: `DbError{5, "database is locked"}` becomes
// "database error: database is locked", without the 5. Changing the wording of a listed sentence
// means changing it here too.
TEST(StoreErrorText, EveryKindDisplaysItsSentence) {
  // Arguments land in the text by position: `schema_too_new(7, 2)` names the store's v7 first and
  // this build's v2 second, while `purge_incomplete(0, ...)` puts the row count into the sentence
  // and the reason into the parentheses.
  const std::pair<StoreError, const char*> cases[] = {
      {StoreError::open("could not create /x: Permission denied"),
       "store open failed: could not create /x: Permission denied"},
      {StoreError::migration(2, DbError{1, "duplicate column name: complete"}),
       "schema migration to v2 failed: duplicate column name: complete"},
      {StoreError::schema_too_new(7, 2),
       "store is at schema v7, this build knows v2 \u2014 refusing to open"},
      {StoreError::key_provider("keyring locked"), "key provider failed: keyring locked"},
      {StoreError::key_mismatch(),
       "key does not match this store (wrong key, or an ephemeral key from a previous run)"},
      {StoreError::opened_unencrypted_with_key(),
       "this store is unencrypted \u2014 open it with `open_unencrypted`, not with a key"},
      {StoreError::opened_encrypted_without_key(),
       "this store is encrypted \u2014 open it with its key, not with `open_unencrypted`"},
      {StoreError::decrypt("title"),
       "could not decrypt `title` (wrong key, tampered row, or a row-swapped ciphertext)"},
      {StoreError::encrypt("text"), "could not encrypt `text`"},
      {StoreError::malformed("key_check"), "stored value for `key_check` is malformed"},
      {StoreError::not_utf8("announce_version"), "decrypted `announce_version` is not valid UTF-8"},
      {StoreError::purge_incomplete(0,
                                    "the log still holds 3 page(s) after a truncating checkpoint"),
       "purge incomplete: 0 row(s) were deleted, but the write-ahead log still holds their pages "
       "(the log still holds 3 page(s) after a truncating checkpoint) \u2014 the deleted "
       "transcript may still be readable in the `-wal` sidecar until a checkpoint succeeds"},
      {StoreError::unknown_meeting("rara-1-2"), "unknown meeting `rara-1-2`"},
      {StoreError::unknown_value("gap_reason"), "unknown `gap_reason` value in the database"},
      {StoreError::segment_refused("a gap row must say why the audio is missing"),
       "segment refused: a gap row must say why the audio is missing"},
      {StoreError::database(DbError{5, "database is locked"}),
       "database error: database is locked"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all the texts that differ.
  for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
}

}  // namespace
}  // namespace rara::store
