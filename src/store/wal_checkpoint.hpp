#pragma once
// The truncating checkpoint that empties the write-ahead log: the last step
// of a purge, and the first of every open of a store file.

#include <optional>
#include <string>

#include "store/sqlite.hpp"

namespace rara::store {

// Copies the log into the database and truncates it to zero bytes. Gives
// why the log still holds pages afterwards, or nothing when it is empty (a
// database without a log has nothing to empty).
std::optional<std::string> truncate_write_ahead_log(sqlite::Connection& db);

}  // namespace rara::store
