#pragma once
// Schema versions, migrations and the one-time steps of the open sequence.

#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "store/sealing.hpp"
#include "store/sqlite.hpp"
#include "store/store_error.hpp"

namespace rara::store {

inline constexpr std::int64_t kSchemaVersion = 2;

inline constexpr std::string_view kKeyCheckName = "key_check";
// A store_meta row that earlier builds wrote with migration 2 and removed
// only when the completeness pass succeeded, so a pass that failed for good
// kept failing every open. A store that still carries it never had its pass.
inline constexpr std::string_view kStaleCompletenessMarker = "completeness_pass_pending";

// Reads user_version.
Result<std::int64_t, StoreError> read_schema_version(sqlite::Connection& db);

// Applies every migration above `version_at_open`, each in its own
// transaction; a committed migration stays when a later one fails.
Result<Unit, StoreError> run_migrations(sqlite::Connection& db, std::int64_t version_at_open);

// The store-format check; writes the marker when the row is missing.
Result<Unit, StoreError> check_store_key_marker(sqlite::Connection& db, const StoreKey* key);

// Deletes the row above; answers whether there was one.
Result<bool, StoreError> remove_stale_completeness_marker(sqlite::Connection& db);

// Moves the old title-suffix verdict into the `complete` column.
Result<Unit, StoreError> migrate_completeness_verdicts(sqlite::Connection& db, const StoreKey* key);

// Turns in_flight queue rows back into pending; gives the number changed.
Result<std::int64_t, sqlite::DbError> reclaim_stranded_pushes(sqlite::Connection& db);

}  // namespace rara::store
