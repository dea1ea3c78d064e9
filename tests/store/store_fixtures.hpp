#pragma once
// Helpers of the store tests: private temporary folders, raw SQL access to
// a database file (for fixtures the store itself would never write), and
// records with sensible defaults.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "store/jobs.hpp"
#include "store/test_records.hpp"
#include "store/sqlite.hpp"
#include "store/transcript_store.hpp"

namespace rara::store::testing {

// A second, independent connection on a database file.
inline sqlite::Connection raw(const fs::path& file) {
  fs::create_directories(file.parent_path());
  auto c = sqlite::Connection::open(file.string());
  if (!c) throw std::runtime_error(c.error().message);
  return std::move(*c);
}

inline void exec(sqlite::Connection& c, const std::string& sql) {
  auto r = c.exec(sql);
  ASSERT_TRUE(r.has_value()) << r.error().message << "\n" << sql;
}

inline std::int64_t query_int(sqlite::Connection& c, const std::string& sql) {
  auto s = c.prepare(sql);
  if (!s) throw std::runtime_error(s.error().message);
  auto row = s->step();
  if (!row || !*row) throw std::runtime_error("no row: " + sql);
  std::int64_t v = s->column_int(0);
  s->reset();
  return v;
}

inline std::string query_text(sqlite::Connection& c, const std::string& sql) {
  auto s = c.prepare(sql);
  if (!s) throw std::runtime_error(s.error().message);
  auto row = s->step();
  if (!row || !*row) throw std::runtime_error("no row: " + sql);
  std::string v(s->column_text(0));
  s->reset();
  return v;
}

// The schema as the first released version wrote it (user_version 1).
inline constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE store_meta (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL);
CREATE TABLE meetings (id TEXT PRIMARY KEY NOT NULL, title BLOB NOT NULL,
  started_at INTEGER NOT NULL, ended_at INTEGER, locale TEXT, source TEXT NOT NULL,
  mic_active INTEGER NOT NULL, system_active INTEGER NOT NULL);
CREATE TABLE segments (meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL,
  channel TEXT NOT NULL, text BLOB NOT NULL, PRIMARY KEY (meeting_id, seq));
CREATE TABLE consent_records (meeting_id TEXT PRIMARY KEY NOT NULL
  REFERENCES meetings(id) ON DELETE CASCADE, announce_version BLOB NOT NULL,
  announce_shown_at_ms INTEGER NOT NULL, acknowledged_at_ms INTEGER NOT NULL,
  objection_raised INTEGER NOT NULL, objection_at_ms INTEGER);
CREATE TABLE push_queue (meeting_id TEXT PRIMARY KEY NOT NULL
  REFERENCES meetings(id) ON DELETE CASCADE, state TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0, last_error BLOB, updated_at INTEGER NOT NULL);
CREATE INDEX idx_meetings_started_at ON meetings(started_at);
CREATE INDEX idx_push_queue_state ON push_queue(state, updated_at);
INSERT INTO store_meta (key, value) VALUES ('key_check', CAST('zuna-rara-store-fmt-v1' AS BLOB));
PRAGMA user_version = 1;
)sql";

// A store as the first released version left it, then `more_sql`.
inline void write_v1_store(const fs::path& file, const std::string& more_sql = "") {
  auto c = raw(file);
  exec(c, kSchemaV1);
  exec(c, more_sql);
}

inline Result<TranscriptStore, StoreError> open_store(const fs::path& file) {
  return TranscriptStore::open_unencrypted(file);
}

inline TranscriptStore must_open(const fs::path& file) {
  auto s = TranscriptStore::open_unencrypted(file);
  if (!s) throw std::runtime_error(s.error().display());
  return std::move(*s);
}

// Whole file content ("" when missing), for looking for leftover text.
inline std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace rara::store::testing
