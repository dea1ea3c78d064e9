#pragma once
// The transcript store: one SQLite connection on "meetings/transcripts.db"
// with the store's optional sealing key.
//
// Only open_unencrypted is used by the program; open_with_key and
// open_in_memory exist so that a keyed store and a store without a file
// behave as designed (tests).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "store/records.hpp"
#include "store/sealing.hpp"
#include "store/sqlite.hpp"
#include "store/store_error.hpp"

namespace rara::store {

inline constexpr std::string_view kStoreLogTarget = "zuna_rara_lib::store::transcript_store";
inline constexpr int kBusyTimeoutMs = 5000;

// One loaded transcript row. start_ms and end_ms carry the stored signed
// values' bits as unsigned numbers.
struct StoredSegment {
  std::int64_t seq = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  SegmentChannel channel = SegmentChannel::Self_;
  std::string text;
  SegmentKind kind = SegmentKind::Speech;
  std::optional<GapReason> reason;
};

// One decoded row of the meeting listing.
struct MeetingListRow {
  std::string id;
  std::string title;  // empty when damaged
  bool damaged = false;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> ended_at;
  std::optional<std::string> locale;
  MeetingSource source = MeetingSource::Desktop;
  bool mic_active = false;
  bool system_active = false;
  bool complete = false;
  std::int64_t segment_count = 0;
  std::optional<PushState> push_state;
  bool has_consent = false;
};

class TranscriptStore {
 public:
  static Result<TranscriptStore, StoreError> open_unencrypted(const std::filesystem::path& path);
  static Result<TranscriptStore, StoreError> open_with_key(const std::filesystem::path& path,
                                                           StoreKey key);
  // A store without a file: no write-ahead log, no checkpoint on purge.
  static Result<TranscriptStore, StoreError> open_in_memory(std::optional<StoreKey> key);

  TranscriptStore(TranscriptStore&&) noexcept = default;
  TranscriptStore& operator=(TranscriptStore&&) noexcept = default;
  TranscriptStore(const TranscriptStore&) = delete;
  TranscriptStore& operator=(const TranscriptStore&) = delete;
  // Members are declared so that the connection closes first, then the key
  // is zeroed, then the path freed.
  ~TranscriptStore() = default;

  // Inserts the meeting row or overwrites every column but the id; the
  // meeting's transcript rows and consent record stay.
  Result<Unit, StoreError> upsert_meeting(const MeetingRecord& record);
  Result<Unit, StoreError> require_meeting(std::string_view meeting_id);

  // The meeting row and its consent record, in one transaction.
  Result<Unit, StoreError> write_meeting_and_consent(const MeetingRecord& meeting,
                                                     std::string_view meeting_id,
                                                     const ConsentRecord& consent);

  // Validates and appends one batch, numbered on from the meeting's highest
  // seq, whole or not at all. Gives the number of rows written.
  Result<std::uint64_t, StoreError> append_rows(std::string_view meeting_id,
                                                const std::vector<SegmentRow>& rows);

  // Ok(existed) when the delete went through and the log is empty (or
  // there is no file); PurgeIncomplete when the log could not be truncated;
  // Database when the delete failed.
  Result<bool, StoreError> purge_meeting(std::string_view meeting_id);

  // The meeting's rows in seq order (the caller sorts by start).
  Result<std::vector<StoredSegment>, StoreError> load_transcript(std::string_view meeting_id);

  // Every meeting, newest first.
  Result<std::vector<MeetingListRow>, StoreError> list_meetings();

  // How long a statement waits for another connection's lock (5000 ms
  // after open).
  Result<Unit, StoreError> set_busy_timeout(std::chrono::milliseconds timeout);

  const std::optional<std::filesystem::path>& path() const { return path_; }
  const StoreKey* key() const { return key_ ? &*key_ : nullptr; }
  sqlite::Connection& connection() { return db_; }

 private:
  TranscriptStore(std::optional<std::filesystem::path> path, std::optional<StoreKey> key,
                  sqlite::Connection db)
      : path_(std::move(path)), key_(std::move(key)), db_(std::move(db)) {}

  static Result<TranscriptStore, StoreError> open(std::optional<std::filesystem::path> path,
                                                  std::optional<StoreKey> key);

  std::optional<std::filesystem::path> path_;
  std::optional<StoreKey> key_;
  sqlite::Connection db_;
};

// The fixed reason a batch row breaks, or nothing when it is acceptable.
std::optional<std::string_view> segment_rule_broken(const SegmentRow& row);

}  // namespace rara::store
